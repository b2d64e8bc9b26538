// The main window's project tab ("프로젝트"): the project's fields and method form, loading, saving
// and the new project, the data folder picker, the log shown from the project's log file.

#include "shell/gui/main_form.h"
#include "shell/gui/form_widgets.h"

#include "shell/gui/result_preview.h"
#include "xlsx/print_out.h"
#include "runs/run_driver.h"
#include "extras/gui/about_box.h"
#include "extras/gui/version_check_window.h"
#include "project/listing_choice.h"
#include "project/method_form.h"
#include "project/project_file.h"
#include "project/project_session.h"
#include "project/recent_projects.h"
#include "project/save_checks.h"
#include "project/text_trim.h"
#include "core/ansi_codepage.h"
#include "shell/unavailable_automation.h"
#include "workbooks/form_compare.h"
#include "workbooks/sheet_check.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace gatherly {

// ---------------------------------------------------------------------------------------------------
// Building the tab

QWidget* Tf_mainform::buildProjectTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet1"));
    auto* outer = new QVBoxLayout(tab);

    auto* buttons = new QHBoxLayout;
    SpeedButton4 = widgets::iconButton(tab, QStringLiteral("SpeedButton4"), QStyle::SP_DialogOpenButton,
                                       QStringLiteral("기존 프로젝트 환경설정 파일을 불러옵니다. (Ctrl+O)"),
                                       QStringLiteral("불러오기"));
    SpeedButton5 =
        widgets::iconButton(tab, QStringLiteral("SpeedButton5"), QStyle::SP_FileIcon,
                            QStringLiteral("새로운 프로젝트 환경 설정 파일을 만들기 위해서 입력된 값을 초기화 합니다."),
                            QStringLiteral("새 프로젝트"));
    SpeedButton29 = widgets::iconButton(
        tab, QStringLiteral("SpeedButton29"), QStyle::SP_DialogSaveButton,
        QStringLiteral("프로젝트 환경 설정을 사용자가 지정한 파일로 저장합니다. (Ctrl+S)"), QStringLiteral("저장"));
    // The arrow beside the load button lists the recent projects. A button of its own rather than a
    // split load button: a screen reader can only open the menu of a split button, never press it.
    recentProjectsMenu = new QMenu(SpeedButton4);
    recentProjectsMenu->setObjectName(QStringLiteral("recentProjectsMenu"));
    recentProjectsButton = new QToolButton(tab);
    recentProjectsButton->setObjectName(QStringLiteral("recentProjectsButton"));
    recentProjectsButton->setAutoRaise(true);
    recentProjectsButton->setArrowType(Qt::DownArrow);
    recentProjectsButton->setMenu(recentProjectsMenu);
    recentProjectsButton->setPopupMode(QToolButton::InstantPopup);
    recentProjectsButton->setToolTip(QStringLiteral("최근에 열거나 저장한 프로젝트를 불러옵니다."));
    recentProjectsButton->setStatusTip(recentProjectsButton->toolTip());
    recentProjectsButton->setAccessibleName(QStringLiteral("최근 프로젝트"));
    recentProjectsButton->setAccessibleDescription(recentProjectsButton->toolTip());
    connect(recentProjectsMenu, &QMenu::aboutToShow, this, [this] { fillRecentProjectsMenu(); });
    buttons->addWidget(SpeedButton4);
    buttons->addWidget(recentProjectsButton);
    buttons->addWidget(SpeedButton5);
    buttons->addWidget(SpeedButton29);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(9);
    // Labels stand level with their field's text line, also where a note sits under the field.
    const int fieldHeight = QLineEdit().sizeHint().height();
    int row = 0;
    // A field's label is its buddy, and its text the name a screen reader says for the field.
    auto label = [&](const QString& text, QWidget* field = nullptr) {
        auto* l = new QLabel(text, tab);
        l->setMinimumHeight(fieldHeight);
        grid->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignTop);
        if (field) {
            l->setBuddy(field);
            field->setAccessibleName(text);
        }
    };

    e_project = widgets::edit(tab, QStringLiteral("e_project"), QStringLiteral("프로젝트명(업무명)을 입력합니다."));
    label(QStringLiteral("프로젝트명"), e_project);
    e_project->setFixedWidth(400);
    grid->addWidget(e_project, row++, 1, Qt::AlignLeft);

    auto* folderRow = new QHBoxLayout;
    SpeedButton16 = widgets::iconButton(tab, QStringLiteral("SpeedButton16"), QStyle::SP_DirOpenIcon,
                                        QStringLiteral("취합할 엑셀파일이 위치한 폴더를 지정합니다."));
    e_datafolder = widgets::edit(
        tab, QStringLiteral("e_datafolder"),
        QStringLiteral(
            "왼쪽의 이미지를 클릭하여 취합할 엑셀파일이 있는 폴더를 지정하면 여기에 폴더 위치가  표시됩니다."));
    e_datafolder->setReadOnly(true);
    label(QStringLiteral("취합할 엑셀파일이 있는 폴더"), e_datafolder);
    SpeedButton16->setAccessibleName(QStringLiteral("취합할 폴더 선택"));
    e_datafolder->setFixedWidth(590);
    folderRow->addWidget(SpeedButton16);
    folderRow->addWidget(e_datafolder);
    folderRow->addStretch(1);
    grid->addLayout(folderRow, row++, 1, 1, 2);

    e_datacount = widgets::edit(tab, QStringLiteral("e_datacount"), QString());
    e_datacount->setVisible(false);

    rg_sheet = new QGroupBox(tab);
    label(QStringLiteral("취합방법"), rg_sheet);
    rg_sheet->setObjectName(QStringLiteral("rg_sheet"));
    rg_sheet->setToolTip(QStringLiteral("다섯가지의 취합방법 중 하나를 고르세요."));
    rg_sheet->setStatusTip(rg_sheet->toolTip());
    auto* methods = new QVBoxLayout(rg_sheet);
    rg_sheetButtons = new QButtonGroup(rg_sheet);
    const QString methodTexts[5] = {
        QStringLiteral("A) 자료를 아래로 추가(범위가 일정한 경우)"),
        QStringLiteral("B) 자료를 아래로 추가(범위가 일정하지 않는 경우)"),
        QStringLiteral("C) 자료를 시트별로 오른쪽으로 추가(합산할 경우 합산할 범위 입력)"),
        QStringLiteral("D) 자료 추가 없이 합산된 결과만 표시(합산할 범위 반드시 입력)"),
        QStringLiteral("E) 필요한 셀의 값만 가져오기(예:A7, B5:F10, P10 두개 이상은 쉽표로 구분)"),
    };
    for (int i = 0; i < 5; ++i) {
        auto* radio = new QRadioButton(methodTexts[i], rg_sheet);
        radio->setObjectName(QStringLiteral("rg_sheet_%1").arg(i));
        rg_sheetButtons->addButton(radio, i);
        radio->installEventFilter(this);
        methods->addWidget(radio);
    }
    rg_sheetButtons->button(0)->setChecked(true);
    grid->addWidget(rg_sheet, row++, 1, 1, 2);

    rg_cell = new QGroupBox(tab);
    rg_cell->setObjectName(QStringLiteral("rg_cell"));
    auto* modes = new QVBoxLayout(rg_cell);
    rg_cellButtons = new QButtonGroup(rg_cell);
    const QString modeTexts[2] = {QStringLiteral("a) 취합할 자료의 범위가 일정함"),
                                  QStringLiteral("b) 취합할 자료의 범위가 일정하지 않음(합계 산출하지 않음)")};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(modeTexts[i], rg_cell);
        rg_cellButtons->addButton(radio, i);
        modes->addWidget(radio);
    }
    rg_cellButtons->button(0)->setChecked(true);
    rg_cell->setVisible(false);

    e_sheet = widgets::edit(tab, QStringLiteral("e_sheet"),
                            QStringLiteral("엑셀파일마다 똑같은 이름으로 된 시트명을 입력하세요"));
    label(QStringLiteral("취합할 시트명"), e_sheet);
    e_sheet->setFixedWidth(191);
    grid->addWidget(e_sheet, row++, 1, Qt::AlignLeft);

    e_title = widgets::edit(tab, QStringLiteral("e_title"),
                            QStringLiteral("엑셀서식에서 위쪽 제목이 들어가는 셀범위를 반드시 입력 (예) A1:P6"));
    label(QStringLiteral("타이틀 셀 범위"), e_title);
    e_title->setFixedWidth(191);
    e_title->setText(QStringLiteral("A1:"));
    e_title->setInputMethodHints(Qt::ImhPreferLatin);
    // The title's note stands right beside its field.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(e_title);
    auto* titleNote = new QLabel(QStringLiteral("서식에서 위쪽 제목이 들어가는 셀범위를 입력 (예) A1:P6"), tab);
    titleNote->setObjectName(QStringLiteral("e_titleNote"));
    titleRow->addWidget(titleNote);
    titleRow->addStretch(1);
    grid->addLayout(titleRow, row++, 1, 1, 2);

    // A range field with its example note right under it, so the note reads as the field's own.
    auto fieldWithNote = [&](QLineEdit* field, const QString& text) {
        auto* box = new QVBoxLayout;
        box->setSpacing(1);
        box->addWidget(field, 0, Qt::AlignLeft);
        auto* n = new QLabel(text, tab);
        n->setObjectName(field->objectName() + QStringLiteral("Note"));
        n->setForegroundRole(QPalette::PlaceholderText);
        box->addWidget(n, 0, Qt::AlignLeft);
        grid->addLayout(box, row, 1, 1, 2);
        ++row;
    };

    // The two range fields take cell references: Latin input, whatever the keyboard's mode.
    const auto rangeField = [&](const QString& caption, const QString& name, const QString& hint, const QString& note) {
        QLineEdit* e = widgets::edit(tab, name, hint);
        label(caption, e);
        e->setInputMethodHints(Qt::ImhPreferLatin);
        fieldWithNote(e, note);
        return e;
    };
    e_range =
        rangeField(QStringLiteral("취합할 자료의 셀 범위"), QStringLiteral("e_range"),
                   QStringLiteral("자료를 입력하는 범위 지정 (예) A7:P10,  범위가 일정하지 않을 경우 (예) A7:all"),
                   QStringLiteral("(예) A) A7:P10   B) A7:ALL   E) A7, B5:F10, P10"));
    e_comrange =
        rangeField(QStringLiteral("합산할 셀 범위"), QStringLiteral("e_comrange"),
                   QStringLiteral("자료 입력 범위중 합산할 범위 (예) C7:P10, 자료범위가 일정할 경우 반드시 입력"),
                   QStringLiteral("(예) A) 공백 또는 A7:P10  C) 공백 또는 B5:F10   D) A7, B5:F10, P10"));

    e_excelfile = widgets::edit(tab, QStringLiteral("e_excelfile"), QString());
    e_excelfile->setVisible(false);
    e_excelsheet = widgets::edit(tab, QStringLiteral("e_excelsheet"), QString());
    e_excelsheet->setVisible(false);

    auto* completeRow = new QHBoxLayout;
    SpeedButton26 = widgets::iconButton(tab, QStringLiteral("SpeedButton26"), QStyle::SP_DirOpenIcon,
                                        QStringLiteral("취합완료된 엑셀파일을 선택합니다."));
    e_completefile =
        widgets::edit(tab, QStringLiteral("e_completefile"), QStringLiteral("취합내역이 작성될 시트명을 입력합니다."));
    e_completefile->setFixedWidth(560);
    label(QStringLiteral("프로젝트 취합 완료 파일 등록"), e_completefile);
    SpeedButton26->setAccessibleName(QStringLiteral("완료 파일 선택"));
    SpeedButton27 = widgets::iconButton(tab, QStringLiteral("SpeedButton27"), QStyle::SP_FileDialogContentsView,
                                        QStringLiteral("엑셀파일을 오픈합니다."));
    SpeedButton27->setAccessibleName(QStringLiteral("완료 파일 열기"));
    completeRow->addWidget(SpeedButton26);
    completeRow->addWidget(e_completefile);
    completeRow->addWidget(SpeedButton27);
    completeRow->addStretch(1);
    grid->addLayout(completeRow, row++, 1, 1, 2);

    grid->setColumnStretch(2, 1);
    outer->addLayout(grid);
    outer->addStretch(1);
    applyMethodForm();
    return tab;
}

// ---------------------------------------------------------------------------------------------------
// Project tab

ProjectSettings Tf_mainform::currentSettings() const
{
    ProjectSettings s;
    s.projectName = e_project->text();
    s.dataFolder = e_datafolder->text();
    s.fileCount = e_datacount->text();
    s.method = static_cast<AggregationMethod>(m_method);
    s.rangeMode = std::max(0, rg_cellButtons->checkedId());
    s.sheetName = e_sheet->text();
    s.titleRange = e_title->text();
    s.dataRange = e_range->text();
    s.sumRange = e_comrange->text();
    s.existingResultFile = e_excelfile->text();
    s.resultSheetName = e_excelsheet->text();
    s.completedFile = e_completefile->text();
    return s;
}

void Tf_mainform::setUnsaved(bool unsaved)
{
    m_unsaved = unsaved;
    SpeedButton29->setEnabled(unsaved);
    StatusPanel[1]->setText(unsaved ? QStringLiteral("*") : QString());
}

void Tf_mainform::setMethodIndex(int index)
{
    // Checking the button runs the method click (form, unsaved, D notice) when the index changes.
    if (QAbstractButton* b = rg_sheetButtons->button(index))
        b->setChecked(true);
}

void Tf_mainform::applyMethodForm()
{
    const MethodForm f = methodForm(static_cast<AggregationMethod>(m_method));
    widgets::paintEdit(e_title, f.titleEnabled);
    widgets::paintEdit(e_range, f.dataEnabled, f.dataWidth);
    widgets::paintEdit(e_comrange, f.sumEnabled, f.sumWidth);
}

void Tf_mainform::titleCompletion()
{
    if (const std::optional<QString> data = completedDataRange(currentSettings())) {
        e_range->setText(*data);
        e_range->deselect();
        e_range->end(false);
        // Tabbing into the field would select its whole text, and the next key would replace it.
        m_cursorToRangeEnd = true;
    }
}

void Tf_mainform::applySettings(const ProjectSettings& s)
{
    e_project->setText(s.projectName);
    e_datafolder->setText(s.dataFolder);
    e_datacount->setText(s.fileCount);
    setMethodIndex(static_cast<int>(s.method));
    if (QAbstractButton* b = rg_cellButtons->button(s.rangeMode))
        b->setChecked(true);
    e_sheet->setText(s.sheetName);
    e_title->setText(s.titleRange);
    e_range->setText(s.dataRange);
    e_comrange->setText(s.sumRange);
    e_excelfile->setText(s.existingResultFile);
    e_excelsheet->setText(s.resultSheetName);
    e_completefile->setText(s.completedFile);
}

void Tf_mainform::setCaptionWithProject(const QString& projectName)
{
    setWindowTitle(widgets::kAppTitle + QStringLiteral(" - [") + projectName + QStringLiteral("]"));
}

void Tf_mainform::showLogInMemo(const QString& text)
{
    memo1->setPlainText(splitLines(text).join(QLatin1Char('\n')));
    widgets::spaceLogLines(memo1, true);
    memo1->moveCursor(QTextCursor::End);
}

QString Tf_mainform::recentProjectsFile() const
{
    return projectFolder() + QStringLiteral("/.recent-projects");
}

void Tf_mainform::fillRecentProjectsMenu()
{
    recentProjectsMenu->clear();
    const QStringList recent = readRecentProjects(recentProjectsFile());
    if (recent.isEmpty()) {
        recentProjectsMenu->addAction(QStringLiteral("최근 프로젝트가 없습니다."))->setEnabled(false);
        return;
    }
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent.at(i);
        // The first nine get a digit to choose them with the keyboard.
        const QString number = i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QStringLiteral("1&0 ");
        QAction* a = recentProjectsMenu->addAction(number + QFileInfo(path).completeBaseName());
        a->setToolTip(path);
        a->setStatusTip(path);
        connect(a, &QAction::triggered, this, [this, path] { guarded([this, path] { loadRecentProject(path); }); });
    }
}

void Tf_mainform::loadRecentProject(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        removeRecentProject(recentProjectsFile(), path);
        m_services.dialogs->message(path + QStringLiteral(" 파일이 없습니다. 최근 프로젝트 목록에서 뺍니다."),
                                    MessageIcon::Warning);
        return;
    }
    m_openDialogFileName = path;
    loadProjectFile(path);
}

QString Tf_mainform::projectFolder() const
{
    return projectFolderOf(layout());
}

void Tf_mainform::SpeedButton4Click()
{
    FileDialogOptions options;
    options.title = QStringLiteral("프로젝트 불러오기");
    options.filters = {QStringLiteral("Gatherly File (*.gly)")};
    // The folder of the last project, where the next one most likely is.
    options.initialFolder = projectFolder();
    const QStringList recent = readRecentProjects(recentProjectsFile());
    if (!recent.isEmpty() && QFileInfo(QFileInfo(recent.first()).absolutePath()).isDir())
        options.initialFolder = QFileInfo(recent.first()).absolutePath();
    const std::optional<QString> chosen = m_services.dialogs->openFile(options);
    if (!chosen)
        return;
    m_openDialogFileName = *chosen;
    loadProjectFile(*chosen);
}

bool Tf_mainform::typedFieldsWouldBeLost() const
{
    // A fresh start counts as unsaved with nothing typed: only fields that differ from what the last
    // load, save or new project left are the user's own work.
    return m_unsaved && currentSettings() != m_settingsOnRecord;
}

void Tf_mainform::loadProjectFile(const QString& path)
{
    // Every route of a load (the button, the recent menu, a drop, a hand-over) asks as a new project
    // asks before typed fields are thrown away.
    if (typedFieldsWouldBeLost() &&
        !m_services.dialogs->askYesNo(QStringLiteral("저장하지 않은 프로젝트 내용이 있습니다. 저장하지 않고 "
                                                     "다음 프로젝트를 불러올까요?\n") +
                                      path))
        return;
    const ProjectFileResult read = readProjectFile(path, currentSettings());
    // The fields read before a failing line keep their new values, as the file is read line by line.
    applySettings(read.settings);
    m_settingsOnRecord = read.settings;
    if (!read.ok)
        throw IoError(read.error);

    setCaptionWithProject(read.settings.projectName);
    setUnsaved(false);
    m_projectFilePath = path;
    showSubfoldersChoice(path);
    m_collectionPasswords->setProject(path);
    addRecentProject(recentProjectsFile(), path);
    m_log.setLogFilePath(logFilePathFor(path));
    showLogInMemo(attachLogOnLoad(m_log.logFilePath()));
    m_aggregation.clear();
    syncListBox1(-1);
    setAggregationCaption(aggregationCaptionWithCount(0));
    // The data-folder list belongs to the project it was read for: the loaded project's folder is
    // read now if the aggregation tab shows (as entering it reads it, the result folder made), else
    // when the tab is entered. F6 to F9 never act on the previous project's workbooks meanwhile.
    FileListBox1->clear();
    setDataFolderListFolder(QString());
    setDataFolderCaption(dataFolderCaptionAtStart());
    if (PageControl1->currentWidget() == TabSheet2)
        PageControl1Change();
}

void Tf_mainform::SpeedButton5Click()
{
    if (m_unsaved && !m_services.dialogs->askYesNo(QStringLiteral("새로운 프로젝트를 설정하시겠습니까?")))
        return;
    applySettings(ProjectSettings{});
    m_settingsOnRecord = ProjectSettings{};
    setUnsaved(true);
    setWindowTitle(widgets::kAppTitle);
    m_openDialogFileName.clear();
}

void Tf_mainform::SpeedButton29Click()
{
    const ProjectSettings s = currentSettings();
    const SaveCheckResult checks = checkProjectForSave(s);
    for (const SaveCheckMessage& m : checks.messages)
        m_services.dialogs->message(m.text, m.icon);
    if (checks.refused) {
        if (checks.focusDataRange)
            e_range->setFocus();
        return;
    }

    FileDialogOptions options;
    options.title = QStringLiteral("프로젝트 환경 저장");
    options.filters = {QStringLiteral("Gatherly File(*.gly)")};
    options.defaultSuffix = QStringLiteral("gly");
    options.initialFolder = projectFolder();
    options.fileName = !m_openDialogFileName.isEmpty() ? m_openDialogFileName : m_lastSaveFileName;
    // A project never saved is offered under its own name (without what a file name cannot hold).
    if (options.fileName.isEmpty()) {
        QString name = s.projectName.trimmed();
        name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
        options.fileName = name + QStringLiteral(".gly");
    }
    options.confirmOverwrite = true;
    std::optional<QString> chosen = m_services.dialogs->saveFile(options);
    if (!chosen)
        return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".gly");
    m_lastSaveFileName = path;

    writeProjectFile(path, s);
    addRecentProject(recentProjectsFile(), path);
    // The file actually written, which need not bear the project's name.
    showStatusNotice(QFileInfo(path).fileName() + QStringLiteral(" 파일로 프로젝트가 저장되었습니다."));
    setCaptionWithProject(s.projectName);
    m_projectFilePath = path;
    // A project saved under a new name keeps the choice the box shows.
    if (const QString why = writeSubfoldersChoice(path, subfoldersCheck->isChecked()); !why.isEmpty())
        m_services.dialogs->message(listingChoicePath(path) + QStringLiteral(" 파일을 쓸 수 없습니다: ") + why,
                                    MessageIcon::Warning);
    m_collectionPasswords->renameProject(path);
    m_log.setLogFilePath(logFilePathFor(path));
    const QString logText = recordProjectSave(m_log.logFilePath(), s.projectName, *m_services.clock);
    setUnsaved(false);
    m_settingsOnRecord = s;
    showLogInMemo(logText);
    m_aggregation.clear();
    syncListBox1(-1);
    setAggregationCaption(aggregationCaptionAtStart());
}

void Tf_mainform::SpeedButton16Click()
{
    const std::optional<QString> folder =
        m_services.dialogs->pickFolder(QStringLiteral("취합할 엑셀파일이 위치한 폴더를 선택하세요"), layout().examples);
    if (folder)
        e_datafolder->setText(*folder);
}

void Tf_mainform::SpeedButton26Click()
{
    FileDialogOptions options;
    options.title = QStringLiteral("프로젝트 완료 파일 등록");
    options.filters = {QStringLiteral("Excel 통합문서(*.xlsx)"), QStringLiteral("Excel 97 ~ 2003 통합문서(*.xls)")};
    options.initialFolder = e_datafolder->text() + QStringLiteral("/Result");
    const std::optional<QString> chosen = m_services.dialogs->openFile(options);
    e_completefile->setText(chosen.value_or(QString()));
}

void Tf_mainform::SpeedButton21Click()
{
    if (memo1->document()->isEmpty())
        return;
    const bool alsoFile = m_services.dialogs->askOkCancel(
        m_log.logFilePath() + QStringLiteral(" 로그파일 내용까지 삭제할까요?"), QStringLiteral("로그삭제 여부"));
    memo1->clear();
    if (alsoFile)
        m_log.truncate();
}

} // namespace gatherly
