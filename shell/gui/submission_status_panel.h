#pragma once
// The status view of the aggregation tab ("제출 현황"): the project's roster and identity cell, one
// row per institution (제출, 미제출, 중복 with the files left out) and per file outside the roster
// or ambiguous, the counts in one line, and the buttons that fill the aggregation list with the
// chosen files in roster order, copy the missing institutions as text and save them as a workbook.
// The roster's choice is kept in the project's side file (NAME.roster), never in the project file.

#include "core/dialogs.h"
#include "xlsx/automation.h"
#include "workbooks/submission_status.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QTreeWidget;

namespace gatherly {

class SubmissionStatusPanel : public QWidget {
    Q_OBJECT
public:
    struct Services {
        Dialogs* dialogs = nullptr;
        std::function<ExcelAutomation*()> automation;
        std::function<QString()> projectFilePath; // empty while the project is not saved
        std::function<QString()> dataFolder;
        std::function<QString()> sheetName;
        // Replaces the aggregation list by these names, in this order.
        std::function<void(const QStringList&)> fillAggregationList;
    };

    SubmissionStatusPanel(QWidget* parent, Services services);

    // Reads the roster and the data folder again and shows the status.
    void refresh();

    // Before a run over `list`: without a roster, nothing. With one, asks first when two files of one
    // institution are listed (false: the user chose not to run) and gives the log lines naming what
    // the run takes for each institution. Throws nothing; a roster that cannot be read is said in a
    // message box and the run goes on without its lines.
    bool prepareRun(const QStringList& list, QStringList& rosterLines);

    // What the view shows; empty before the first refresh or without a roster.
    const std::optional<SubmissionStatus>& status() const { return m_status; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncWithProject();
    bool loadRoster();
    void chooseRoster();
    void clearRoster();
    void identityCellEdited();
    void saveSettings();
    void showStatus();
    void fillList();
    void copyMissing();
    void saveMissing();
    void setButtonsEnabled();

    Services m_services;
    QString m_projectFile; // the project the controls were read for
    RosterSettings m_settings;
    std::optional<Roster> m_roster;
    std::optional<SubmissionStatus> m_status;

    QLabel* m_rosterLabel = nullptr;
    QLineEdit* m_identityCell = nullptr;
    QToolButton* m_chooseButton = nullptr;
    QToolButton* m_clearButton = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QLabel* m_counts = nullptr;
    QTreeWidget* m_view = nullptr;
    QToolButton* m_fillButton = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_saveButton = nullptr;
};

} // namespace gatherly
