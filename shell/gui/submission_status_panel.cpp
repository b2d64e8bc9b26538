#include "shell/gui/submission_status_panel.h"

#include "core/io_error.h"
#include "extras/gui/help_window.h"
#include "shell/gui/form_widgets.h"
#include "workbooks/file_lists.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace gatherly {

namespace {

const QString kNoRoster = QStringLiteral("제출 명단: (없음)");

enum Column { StateColumn, InstitutionColumn, FileColumn, HowColumn };

QTreeWidgetItem* row(QTreeWidget* view, const QStringList& texts)
{
    auto* item = new QTreeWidgetItem(view, texts);
    for (int c = 0; c < texts.size(); ++c)
        item->setToolTip(c, texts.at(c));
    return item;
}

// Waits out a long read with the busy pointer.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

SubmissionStatusPanel::SubmissionStatusPanel(QWidget* parent, Services services)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("submissionStatusPanel"));
    setAccessibleName(QStringLiteral("제출 현황"));
    // F1 here opens the manual at the roster's section.
    setProperty(kHelpTopicProperty, QStringLiteral("roster"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* rosterRow = new QHBoxLayout;
    m_rosterLabel = new QLabel(kNoRoster, this);
    m_rosterLabel->setObjectName(QStringLiteral("rosterLabel"));
    m_rosterLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_rosterLabel->setMinimumWidth(60);
    m_rosterLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_chooseButton = widgets::iconButton(this, QStringLiteral("rosterChooseButton"), QStyle::SP_DialogOpenButton,
                                         QStringLiteral("제출할 기관의 명단(.xlsx, .csv, .txt)을 고릅니다."),
                                         QStringLiteral("명단"));
    m_clearButton = widgets::iconButton(this, QStringLiteral("rosterClearButton"), QStyle::SP_DialogDiscardButton,
                                        QStringLiteral("이 프로젝트의 제출 명단을 뺍니다(명단 파일은 그대로 둡니다)."));
    m_clearButton->setAccessibleName(QStringLiteral("명단 빼기"));
    auto* cellLabel = new QLabel(QStringLiteral("식별셀"), this);
    m_identityCell =
        widgets::edit(this, QStringLiteral("identityCellEdit"),
                      QStringLiteral("서식에서 기관명을 적는 셀(예: C3). 비워 두면 파일명으로만 맞춥니다."));
    m_identityCell->setAccessibleName(QStringLiteral("식별셀"));
    m_identityCell->setMaximumWidth(56);
    cellLabel->setBuddy(m_identityCell);
    m_refreshButton = widgets::iconButton(this, QStringLiteral("rosterRefreshButton"), QStyle::SP_BrowserReload,
                                          QStringLiteral("명단과 데이터 폴더를 다시 읽어 제출 현황을 봅니다."),
                                          QStringLiteral("현황"));
    rosterRow->addWidget(m_rosterLabel, 1);
    rosterRow->addWidget(m_chooseButton);
    rosterRow->addWidget(m_clearButton);
    rosterRow->addWidget(cellLabel);
    rosterRow->addWidget(m_identityCell);
    rosterRow->addWidget(m_refreshButton);
    column->addLayout(rosterRow);

    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("rosterCounts"));
    m_counts->setAccessibleName(QStringLiteral("제출 현황 개수"));
    m_counts->setWordWrap(true);
    column->addWidget(m_counts);

    m_view = new QTreeWidget(this);
    m_view->setObjectName(QStringLiteral("rosterStatusView"));
    m_view->setAccessibleName(QStringLiteral("기관별 제출 현황"));
    m_view->setHeaderLabels(
        {QStringLiteral("상태"), QStringLiteral("기관"), QStringLiteral("파일"), QStringLiteral("맞춘 방법")});
    m_view->setRootIsDecorated(true);
    m_view->setUniformRowHeights(true);
    m_view->setItemDelegate(new widgets::SpacedRowsDelegate(m_view));
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->header()->setStretchLastSection(true);
    m_view->setColumnWidth(StateColumn, 64);
    m_view->setColumnWidth(InstitutionColumn, 110);
    m_view->setColumnWidth(FileColumn, 170);
    column->addWidget(m_view, 1);

    auto* buttonRow = new QHBoxLayout;
    m_fillButton = widgets::iconButton(
        this, QStringLiteral("rosterFillButton"), QStyle::SP_ArrowRight,
        QStringLiteral("기관마다 고른 파일(중복이면 가장 새 파일)로 취합할 파일 목록을 명단 순서대로 채웁니다."),
        QStringLiteral("취합 목록 채우기"));
    m_copyButton = widgets::iconButton(this, QStringLiteral("rosterCopyMissingButton"), QStyle::SP_FileIcon,
                                       QStringLiteral("미제출 기관 이름을 글로 복사합니다(독촉 메시지용)."),
                                       QStringLiteral("미제출 복사"));
    m_saveButton = widgets::iconButton(this, QStringLiteral("rosterSaveMissingButton"), QStyle::SP_DialogSaveButton,
                                       QStringLiteral("미제출 기관 목록을 엑셀파일(.xlsx)로 저장합니다."),
                                       QStringLiteral("미제출 저장"));
    buttonRow->addWidget(m_fillButton);
    buttonRow->addWidget(m_copyButton);
    buttonRow->addWidget(m_saveButton);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    for (QToolButton* button : {m_chooseButton, m_refreshButton, m_fillButton, m_copyButton, m_saveButton})
        button->setAccessibleName(button->text());

    connect(m_chooseButton, &QToolButton::clicked, this, [this] { chooseRoster(); });
    connect(m_clearButton, &QToolButton::clicked, this, [this] { clearRoster(); });
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { refresh(); });
    connect(m_identityCell, &QLineEdit::editingFinished, this, [this] { identityCellEdited(); });
    connect(m_fillButton, &QToolButton::clicked, this, [this] { fillList(); });
    connect(m_copyButton, &QToolButton::clicked, this, [this] { copyMissing(); });
    connect(m_saveButton, &QToolButton::clicked, this, [this] { saveMissing(); });
    setButtonsEnabled();
}

void SubmissionStatusPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncWithProject();
}

void SubmissionStatusPanel::syncWithProject()
{
    const QString project = m_services.projectFilePath();
    if (project == m_projectFile)
        return;
    m_projectFile = project;
    m_settings = {};
    m_roster.reset();
    m_status.reset();
    m_view->clear();
    m_counts->clear();
    if (!project.isEmpty()) {
        try {
            if (const std::optional<RosterSettings> settings = loadRosterSettings(project))
                m_settings = *settings;
        } catch (const IoError& error) {
            m_services.dialogs->message(error.message(), MessageIcon::Error);
        }
    }
    m_identityCell->setText(m_settings.identityCell);
    m_rosterLabel->setText(m_settings.rosterFile.isEmpty()
                               ? kNoRoster
                               : QStringLiteral("제출 명단: ") + QFileInfo(m_settings.rosterFile).fileName());
    m_rosterLabel->setToolTip(resolveRosterFile(project, m_settings.rosterFile));
    setButtonsEnabled();
}

bool SubmissionStatusPanel::loadRoster()
{
    m_roster.reset();
    if (m_settings.rosterFile.isEmpty())
        return false;
    ExcelAutomation* automation = m_services.automation();
    if (!automation)
        return false;
    const RosterRead read = readRoster(resolveRosterFile(m_projectFile, m_settings.rosterFile), *automation);
    if (!read.ok) {
        m_services.dialogs->message(read.error, MessageIcon::Error);
        return false;
    }
    m_roster = read.roster;
    return true;
}

void SubmissionStatusPanel::refresh()
{
    syncWithProject();
    m_status.reset();
    m_view->clear();
    m_counts->clear();
    if (m_projectFile.isEmpty()) {
        m_services.dialogs->message(QStringLiteral("프로젝트를 먼저 저장하십시오. 제출 명단은 프로젝트 옆에 둡니다."),
                                    MessageIcon::Warning);
        return;
    }
    if (m_settings.rosterFile.isEmpty()) {
        m_services.dialogs->message(QStringLiteral("제출 명단이 없습니다. [명단] 단추로 명단 파일을 고르십시오."),
                                    MessageIcon::Warning);
        setButtonsEnabled();
        return;
    }
    const BusyCursor busy;
    if (!loadRoster()) {
        setButtonsEnabled();
        return;
    }
    QStringList names;
    try {
        names = listDataFolderWorkbooks(m_services.dataFolder());
    } catch (const IoError& error) {
        m_services.dialogs->message(error.message(), MessageIcon::Error);
        setButtonsEnabled();
        return;
    }
    m_status = collectSubmissionStatus(*m_roster, m_services.dataFolder(), names, m_services.sheetName(),
                                       m_settings.identityCell, *m_services.automation());
    showStatus();
}

void SubmissionStatusPanel::showStatus()
{
    m_view->clear();
    const SubmissionStatus& status = *m_status;
    QString counts = status.countsLine();
    if (!m_roster->notes.isEmpty())
        counts += QStringLiteral(" (명단: ") + m_roster->notes.join(QStringLiteral(" ")) + QLatin1Char(')');
    m_counts->setText(counts);
    const QColor missingColour = palette().color(QPalette::Disabled, QPalette::Text);
    for (const InstitutionStatus& institution : status.institutions) {
        const QString name = m_roster->entries.at(institution.entry).name;
        QTreeWidgetItem* item =
            row(m_view, {submissionStateText(institution.state), name, institution.chosen, institution.how});
        if (institution.state == SubmissionState::Missing)
            item->setForeground(StateColumn, missingColour);
        for (const QString& other : institution.others) {
            const bool same = institution.sameContent.contains(other);
            auto* child = new QTreeWidgetItem(
                item,
                {QString(), name, other, same ? QStringLiteral("제외: 같은 내용") : QStringLiteral("제외: 이전 파일")});
            child->setToolTip(FileColumn, other);
        }
        if (!institution.others.isEmpty())
            item->setExpanded(true);
    }
    for (const UnmatchedReturn& unmatched : status.unmatched)
        row(m_view, {unmatched.ambiguous ? QStringLiteral("모호") : QStringLiteral("명단 외"),
                     unmatched.candidates.join(QStringLiteral(", ")), unmatched.name, unmatched.how});
    setButtonsEnabled();
}

void SubmissionStatusPanel::chooseRoster()
{
    syncWithProject();
    if (m_projectFile.isEmpty()) {
        m_services.dialogs->message(QStringLiteral("프로젝트를 먼저 저장하십시오. 제출 명단은 프로젝트 옆에 둡니다."),
                                    MessageIcon::Warning);
        return;
    }
    FileDialogOptions options;
    options.title = QStringLiteral("제출 명단 선택");
    options.initialFolder = QFileInfo(m_projectFile).absolutePath();
    options.filters = {QStringLiteral("제출 명단 (*.xlsx *.csv *.txt)"), QStringLiteral("모든 파일 (*)")};
    const std::optional<QString> chosen = m_services.dialogs->openFile(options);
    if (!chosen)
        return;
    m_settings.rosterFile = *chosen;
    saveSettings();
    m_rosterLabel->setText(QStringLiteral("제출 명단: ") + QFileInfo(*chosen).fileName());
    m_rosterLabel->setToolTip(*chosen);
    refresh();
}

void SubmissionStatusPanel::clearRoster()
{
    syncWithProject();
    if (m_settings.rosterFile.isEmpty()) {
        m_services.dialogs->message(QStringLiteral("이 프로젝트에는 제출 명단이 없습니다."), MessageIcon::Information);
        return;
    }
    if (!m_services.dialogs->askYesNo(
            QStringLiteral("이 프로젝트에서 제출 명단을 뺄까요? 명단 파일은 지우지 않습니다.")))
        return;
    m_settings = {};
    saveSettings();
    m_identityCell->clear();
    m_roster.reset();
    m_status.reset();
    m_view->clear();
    m_counts->clear();
    m_rosterLabel->setText(kNoRoster);
    m_rosterLabel->setToolTip(QString());
    setButtonsEnabled();
}

void SubmissionStatusPanel::identityCellEdited()
{
    syncWithProject();
    const QString typed = m_identityCell->text().trimmed();
    const QString cell = normalizedIdentityCell(typed);
    if (!typed.isEmpty() && cell.isEmpty()) {
        m_services.dialogs->message(typed + QStringLiteral(": 식별셀에는 C3처럼 셀 하나의 주소를 적으십시오."),
                                    MessageIcon::Warning);
        m_identityCell->setText(m_settings.identityCell);
        return;
    }
    m_identityCell->setText(cell);
    if (cell == m_settings.identityCell)
        return;
    m_settings.identityCell = cell;
    if (!m_settings.rosterFile.isEmpty())
        saveSettings();
}

void SubmissionStatusPanel::saveSettings()
{
    if (m_projectFile.isEmpty())
        return;
    try {
        saveRosterSettings(m_projectFile, m_settings);
    } catch (const IoError& error) {
        m_services.dialogs->message(error.message(), MessageIcon::Error);
    }
}

void SubmissionStatusPanel::fillList()
{
    if (!m_status)
        return;
    const QStringList chosen = m_status->chosenFiles();
    if (chosen.isEmpty()) {
        m_services.dialogs->message(QStringLiteral("제출한 기관이 없어 채울 파일이 없습니다."),
                                    MessageIcon::Information);
        return;
    }
    m_services.fillAggregationList(chosen);
}

void SubmissionStatusPanel::copyMissing()
{
    if (!m_status || !m_roster)
        return;
    if (m_status->missing == 0) {
        m_services.dialogs->message(QStringLiteral("미제출 기관이 없습니다."), MessageIcon::Information);
        return;
    }
    QGuiApplication::clipboard()->setText(missingAsText(*m_roster, *m_status));
    m_counts->setText(m_status->countsLine() +
                      QStringLiteral(" · 미제출 %1곳을 복사하였습니다.").arg(m_status->missing));
}

void SubmissionStatusPanel::saveMissing()
{
    if (!m_status || !m_roster)
        return;
    if (m_status->missing == 0) {
        m_services.dialogs->message(QStringLiteral("미제출 기관이 없습니다."), MessageIcon::Information);
        return;
    }
    FileDialogOptions options;
    options.title = QStringLiteral("미제출 목록 저장");
    options.initialFolder = QFileInfo(m_projectFile).absolutePath();
    options.fileName = QFileInfo(m_projectFile).completeBaseName() + QStringLiteral("_미제출.xlsx");
    options.defaultSuffix = QStringLiteral("xlsx");
    options.filters = {QStringLiteral("Excel 통합문서 (*.xlsx)")};
    const std::optional<QString> path = m_services.dialogs->saveFile(options);
    if (!path)
        return;
    try {
        saveMissingWorkbook(*m_roster, *m_status, *path, *m_services.automation());
        m_counts->setText(m_status->countsLine() + QStringLiteral(" · ") + QFileInfo(*path).fileName() +
                          QStringLiteral("으로 저장하였습니다."));
    } catch (const AutomationError& error) {
        m_services.dialogs->message(*path + QStringLiteral(": 저장하지 못했습니다. ") + error.message(),
                                    MessageIcon::Error);
    }
}

bool SubmissionStatusPanel::prepareRun(const QStringList& list, QStringList& rosterLines)
{
    rosterLines.clear();
    syncWithProject();
    if (m_settings.rosterFile.isEmpty() || list.isEmpty())
        return true;
    if (!loadRoster())
        return true;
    QStringList names;
    try {
        names = listDataFolderWorkbooks(m_services.dataFolder());
    } catch (const IoError&) {
        names = list;
    }
    for (const QString& name : list)
        if (!names.contains(name))
            names << name;
    {
        const BusyCursor busy;
        m_status = collectSubmissionStatus(*m_roster, m_services.dataFolder(), names, m_services.sheetName(),
                                           m_settings.identityCell, *m_services.automation());
    }
    showStatus();
    const auto twice = institutionsListedTwice(*m_roster, *m_status, list);
    if (!twice.isEmpty()) {
        QString text = QStringLiteral("취합할 파일 목록에 한 기관의 파일이 둘 이상 있습니다:\n");
        for (const auto& [institution, files] : twice)
            text += QStringLiteral("\n") + institution + QStringLiteral(": ") + files.join(QStringLiteral(", "));
        text += QStringLiteral("\n\n모두 취합하면 그 기관의 값이 두 번 더해집니다. 그대로 실행할까요?");
        if (!m_services.dialogs->askYesNo(text))
            return false;
    }
    rosterLines = runLogLines(*m_roster, *m_status, list);
    return true;
}

void SubmissionStatusPanel::setButtonsEnabled()
{
    const bool hasStatus = m_status.has_value();
    m_fillButton->setEnabled(hasStatus && m_status->submitted > 0);
    m_copyButton->setEnabled(hasStatus && m_status->missing > 0);
    m_saveButton->setEnabled(hasStatus && m_status->missing > 0);
    m_clearButton->setEnabled(!m_settings.rosterFile.isEmpty());
}

} // namespace gatherly
