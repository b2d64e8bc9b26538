#pragma once
// The main window: the project tab, the aggregation tab with its two lists and the run area, the top
// buttons and the status bar. Handlers call the core (project/, workbooks/, runs/) and keep no logic
// that a test cannot reach without a window.

#include "xlsx/automation.h"
#include "runs/excel_objects.h"
#include "runs/run_context.h"
#include "extras/version_check.h"
#include "core/dialogs.h"
#include "core/run_log.h"
#include "shell/install_layout.h"
#include "shell/gui/collection_passwords.h"
#include "shell/gui/main_form_drops.h"
#include "workbooks/file_lists.h"
#include "workbooks/workbook_actions.h"
#include "shell/gui/submission_status_panel.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace gatherly {

class BlockedCloseWatcher;
class StatusAnnouncer;
class HelpWindow;
class Tf_about;
class ValueFindingsWindow;

struct MainFormServices {
    Dialogs* dialogs = nullptr;
    const Clock* clock = nullptr;
    DesktopOpener* opener = nullptr;
    // The spreadsheet engine; may be null while none is available (runs then refuse to start).
    ExcelAutomation* automation = nullptr;
    // Folder of the executable with a trailing separator; "Example" and "Project" live beside it.
    QString exeFolder;
    // Where settings, examples and projects live; the portable layout of exeFolder when not given.
    std::optional<InstallLayout> layout;
    // Why nothing can be printed (empty: ready); the engine's own check when not given.
    std::function<QString()> printerProblem;
    // The check of the installed version against the published one at start; none when empty.
    std::optional<VersionCheck> versionCheck;
    // Where "암호 기억" keeps the collection's passwords; the desktop's secret store when not given.
    SecretStore* secretStore = nullptr;
};

class Tf_mainform : public QMainWindow {
    Q_OBJECT

public:
    explicit Tf_mainform(const MainFormServices& services, QWidget* parent = nullptr);
    ~Tf_mainform() override;

    // The load button's steps after its dialog (also used for a project named on the command line).
    void loadProjectFile(const QString& path);

    // Everything a run reads and acts through, taken from the controls at click time.
    RunContext makeRunContext();
    SubmissionStatusPanel::Services submissionStatusServices();

    // The settings as the controls hold them now.
    ProjectSettings currentSettings() const;

    // The version check at start found another published version: the program ends without
    // showing the window.
    bool endedAtStart() const { return m_endedAtStart; }

    bool unsavedChanges() const { return m_unsaved; }
    const QString& projectFilePath() const { return m_projectFilePath; }
    const InstallLayout& layout() const { return *m_services.layout; }
    const QString& logFilePath() const { return m_log.logFilePath(); }
    RunLog& runLog() { return m_log; }
    ExcelObjects& excelObjects() { return m_excel; }
    const AggregationList& aggregationList() const { return m_aggregation; }
    // Width a status panel asks for (0 to 3).
    int statusPanelWidth(int panel) const;

    // Workbooks dragged from one of the lists and dropped onto `onto` before `row`: from the data
    // folder onto the aggregation list they are added there (at their sorted place while the list keeps
    // itself sorted), from the aggregation list onto the data-folder list they are taken out of it, and
    // within the aggregation list they move (which ends its sorting). The refusal says why a drop would
    // do nothing (empty when it does something); a refused drop changes nothing and says why in the
    // status bar.
    QString workbookDropRefusal(WorkbookListSide onto, const DraggedWorkbooks& dragged, int row) const;
    bool dropWorkbooks(WorkbookListSide onto, const DraggedWorkbooks& dragged, int row);

    // While a run works: asks whether to stop it (the close box of the main window or the preview);
    // Yes stops it before its next workbook.
    void requestRunStop();
    bool runActive() const { return m_runActive; }
    // A close request came while a dialog of the run blocked the window and waits for the dialog.
    bool closePending() const { return !m_pendingCloseOf.isNull(); }

    // The manual, opened at a topic; the topic of the widget that has the focus (F1, the "?" button).
    void showHelp(const QString& topic);
    void showHelpOver(QWidget* modalDialog, const QString& topic);
    QString helpTopicForFocus() const;
    // F1 in a modal dialog the program shows: the dialog's own topic, else that of the work that
    // showed it (the run, a check, a save), else the window's.
    QString helpTopicForDialog(const QWidget* dialog) const;
    HelpWindow* helpWindowIfShown() const;

    // Shows an error that left a handler in the generic error box; the program goes on.
    void showGenericError(const QString& text);
    // Runs a handler, catching whatever it throws into the generic error box.
    void guarded(const std::function<void()>& handler);

    // Controls, named as the layout names them.
    QToolButton* SpeedButton1 = nullptr; // help
    QToolButton* SpeedButton2 = nullptr; // about box
    QToolButton* SpeedButton3 = nullptr; // exit
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;

    QToolButton* SpeedButton4 = nullptr;  // load
    QToolButton* SpeedButton5 = nullptr;  // new
    QToolButton* SpeedButton29 = nullptr; // save
    QLineEdit* e_project = nullptr;
    QToolButton* SpeedButton16 = nullptr; // data folder
    QLineEdit* e_datafolder = nullptr;
    QLineEdit* e_datacount = nullptr; // hidden legacy count
    QGroupBox* rg_sheet = nullptr;
    QButtonGroup* rg_sheetButtons = nullptr;
    QGroupBox* rg_cell = nullptr; // hidden legacy mode
    QButtonGroup* rg_cellButtons = nullptr;
    QLineEdit* e_sheet = nullptr;
    QLineEdit* e_title = nullptr;
    QLineEdit* e_range = nullptr;
    QLineEdit* e_comrange = nullptr;
    QLineEdit* e_excelfile = nullptr;     // hidden
    QLineEdit* e_excelsheet = nullptr;    // hidden
    QToolButton* SpeedButton26 = nullptr; // register the completed workbook
    QLineEdit* e_completefile = nullptr;
    QToolButton* SpeedButton27 = nullptr; // open it

    QLabel* Panel9 = nullptr;
    QListWidget* FileListBox1 = nullptr;
    QToolButton* SpeedButton19 = nullptr; // a_renew
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
    QToolButton* SpeedButton8 = nullptr;
    QToolButton* SpeedButton9 = nullptr;
    QLabel* Panel10 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QToolButton* SpeedButton17 = nullptr;      // sheet check
    QToolButton* formCompareButton = nullptr;  // form comparison, beside the sheet check
    QToolButton* valueCheckButton = nullptr;   // value check, beside the form comparison
    QToolButton* SpeedButton15 = nullptr;      // run
    QToolButton* lastResultButton = nullptr;   // opens the project's last result
    QToolButton* resultFolderButton = nullptr; // opens the folder of the last result
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* subfoldersCheck = nullptr; // "하위 폴더 포함": the data-folder list takes in subfolders
    QToolButton* SpeedButton21 = nullptr; // clear log
    QToolButton* passwordsButton = nullptr; // the collection's passwords
    QLabel* Label13 = nullptr;
    QLabel* runTimeLabel = nullptr; // elapsed time and the estimate of the time left, beside the count
    QProgressBar* Gauge1 = nullptr;
    QPlainTextEdit* memo1 = nullptr;

    QAction* a_renew = nullptr;
    QAction* a_excel = nullptr;
    QAction* a_sheetprint = nullptr;
    QAction* a_delete = nullptr;
    QAction* a_rename = nullptr;
    QAction* a_sort = nullptr;
    QAction* a_excel1 = nullptr;
    QAction* a_sheetprint1 = nullptr;
    QAction* a_up = nullptr;
    QAction* a_down = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QMenu* recentProjectsMenu = nullptr; // beside the load button: the last projects loaded or saved
    QToolButton* recentProjectsButton = nullptr;

    QLabel* StatusPanel[4] = {};
    QTimer* Timer1 = nullptr;

    // Handlers, named after their control and event.
    void SpeedButton1Click();  // help page
    void SpeedButton2Click();  // about box
    void SpeedButton4Click();  // load
    void SpeedButton5Click();  // new
    void SpeedButton29Click(); // save
    void SpeedButton16Click(); // data folder
    void SpeedButton26Click(); // register completed workbook
    void SpeedButton21Click(); // clear log
    void editCollectionPasswords(); // "취합 암호"
    void SpeedButton6Click();  // move all
    void SpeedButton7Click();  // move selected
    void SpeedButton8Click();  // remove selected
    void SpeedButton9Click();  // remove all
    void a_renewExecute();
    void a_sortExecute();
    void a_upExecute();
    void a_downExecute();
    // Workbook actions and the sheet check.
    void a_excelExecute();
    void a_excel1Execute();
    void a_sheetprintExecute();
    void a_sheetprint1Execute();
    void a_deleteExecute();
    void a_renameExecute();
    void SpeedButton27Click(); // open the completed workbook
    void lastResultButtonClick();
    void resultFolderButtonClick();
    void SpeedButton17Click(); // sheet check
    void Timer1Timer();
    // Compares the form of every listed workbook with the first one's; selects those that differ.
    void formCompareButtonClick();
    // Finds the cells that hold no number where the first workbook has one; selects their workbooks.
    void valueCheckButtonClick();
    void PageControl1Change();
    // The status bar's hint: the part after "|" when the hint has one. Hints wait while a notice
    // is held.
    void DisplayHint(const QString& hint);
    // A notice in the status bar that the hints of the controls under the mouse leave in place for a
    // few seconds (kNoticeHoldMs).
    void showStatusNotice(const QString& text);
    void setStatusPanelText(const QString& text);
    static constexpr int kNoticeHoldMs = 4000;
    QTimer* noticeHold = nullptr;
    // Tells a screen reader what the status bar's notices say.
    StatusAnnouncer* statusAnnouncer = nullptr;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    QWidget* buildProjectTab();
    QWidget* buildAggregationTab();
    void buildActions();
    void buildStatusBar();
    void connectHandlers();
    void connectAggregationHandlers();
    // Connects a control's signal to a handler that runs guarded, as work of the manual's topic (its
    // dialogs open the manual there by F1; without a topic, at the window's).
    template <typename Sender, typename Signal>
    void handle(Sender* sender, Signal signal, void (Tf_mainform::*handler)(), const QString& topic = {})
    {
        connect(sender, signal, this, [this, handler, topic] {
            asWorkOf(topic, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        });
    }

    void setUnsaved(bool unsaved);
    void setMethodIndex(int index);
    void applyMethodForm();
    void titleCompletion();
    void applySettings(const ProjectSettings& s);
    void setCaptionWithProject(const QString& projectName);
    void showLogInMemo(const QString& text);
    // Runs a handler as work of the manual's topic, which F1 in its dialogs opens.
    void asWorkOf(const QString& topic, const std::function<void()>& handler);
    void showProjectTabSilently();
    void setDataFolderListFolder(const QString& folder);
    // The captions above the lists; each list takes its caption (with the count) as its accessible
    // name.
    void setDataFolderCaption(const QString& caption);
    void setAggregationCaption(const QString& caption);
    // Unsaved fields that differ from what the last load, save or new project left.
    bool typedFieldsWouldBeLost() const;
    void refillDataFolderList(const QStringList& names);
    void showDataFolderOnTab(const QString& folder);
    // The data folder's workbooks as the list shows them (archives' entries; subfolders when the box
    // is ticked); what was left out is logged once per folder and line.
    QStringList listDataFolderOnTab(const QString& folder);
    void subfoldersToggled();
    // The project's subfolders choice shown in the box, without listing again.
    void showSubfoldersChoice(const QString& projectPath);
    void syncListBox1(int currentRow);
    // After the aggregation list changed: the view, its caption and the sort toggle follow it; the
    // given entries are selected (none: the selection is cleared).
    void aggregationListChanged(const QList<int>& selectEntries, int currentRow);
    QStringList selectedDataFolderNames() const;
    QString currentDataFolderFile() const;
    void shutdown();
    void runFromButton();
    void explainRunFailure(const RunContext::Failure& failure);
    // A saved result becomes the project's completed workbook, in the saved project file too.
    void registerLastResult(const QString& path);
    QRect runAreaOnScreen() const;
    QString projectFolder() const;
    // The file of the recent projects: in the project folder, hidden.
    QString recentProjectsFile() const;
    void fillRecentProjectsMenu();
    void loadRecentProject(const QString& path);

    WorkbookActionContext makeWorkbookActionContext();
    QStringList selectedAggregationNames() const;
    // After a delete or rename: the data-folder list read again, both lists' captions.
    void rereadListsAfterFileChange();
    // compareversion at start; may end the program (endedAtStart).
    void versionCheckAtStart();

    MainFormServices m_services;
    RunLog m_log;
    ExcelObjects m_excel;
    AggregationList m_aggregation;
    QSet<QString> m_listingNotesLogged;
    std::unique_ptr<ProgressDisplay> m_progress;
    std::unique_ptr<ExcelAutomation> m_unavailable; // stands in while no engine was given
    std::unique_ptr<CollectionPasswords> m_collectionPasswords;

    HelpWindow& helpWindow();

    Tf_about* f_about = nullptr; // made when first shown
    QPointer<HelpWindow> m_help; // made when first shown
    QPointer<ValueFindingsWindow> m_valueFindings; // made when the value check first finds something
    bool m_endedAtStart = false;
    bool m_unsaved = true;
    int m_method = 0;
    bool m_silentTabSwitch = false;
    bool m_closeConfirmed = false;
    bool m_shutDown = false;
    bool m_runActive = false;
    bool m_stopAsked = false;
    // From the run button's click to the end of what the run shows afterwards.
    bool m_inRun = false;
    // The window (this one or the preview) a close request came to while a dialog of the run was up:
    // acted on once the dialog is gone.
    QPointer<QWidget> m_pendingCloseOf;
    std::unique_ptr<BlockedCloseWatcher> m_blockedClose;
    bool m_cursorToRangeEnd = false;  // the completed data range gets the cursor at its end
    bool m_leavingMethods = false;    // Tab left the checked method: the other methods are passed over
    bool m_movingMethodFocus = false; // the focus is being moved past or into the method group
    QString m_projectFilePath;
    // The settings as the last load, save or new project left them (the defaults at start).
    ProjectSettings m_settingsOnRecord;
    QString m_openDialogFileName; // the project file last loaded; cleared by a new project
    QString m_lastSaveFileName;   // the name chosen at the last save since start
    QString m_dataFolderListFolder;
    QString m_workTopic; // the manual's topic of the work under way (F1 in its dialogs)
    int m_panelWidth[4] = {800, 50, 50, 50};
};

} // namespace gatherly
