#include "shell/gui/main_form.h"

#include "engine/gui/result_preview.h"
#include "engine/xlsx/print_out.h"
#include "engine/run_driver.h"
#include "extras/gui/about_box.h"
#include "extras/gui/version_check_window.h"
#include "project/method_form.h"
#include "project/project_file.h"
#include "project/project_session.h"
#include "project/save_checks.h"
#include "project/text_trim.h"
#include "shell/ansi_codepage.h"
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

namespace {

const QString kAppTitle = QStringLiteral("Gatherly");

// A status-bar panel that asks for its width but may be squeezed when the window is narrow.
class StatusPanelLabel : public QLabel {
public:
    explicit StatusPanelLabel(int width, Qt::Alignment alignment) : m_width(width)
    {
        setAlignment(alignment | Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
    }
    void setPanelWidth(int width)
    {
        m_width = width;
        updateGeometry();
    }
    int panelWidth() const { return m_width; }
    // The panel is never squeezed below this text (the clock's longest).
    void setWholeText(const QString& text)
    {
        m_wholeWidth = text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text) + 2 * frameWidth() + 2 * margin() + 8;
        updateGeometry();
    }
    QSize sizeHint() const override { return {std::max(m_width, m_wholeWidth), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {m_wholeWidth, QLabel::minimumSizeHint().height()}; }

private:
    int m_width;
    int m_wholeWidth = 0;
};

// The clock's text: the short date and the long time of the user's locale.
QString clockText(const QDateTime& at)
{
    const QLocale locale;
    return locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(at.time(), QLocale::LongFormat);
}

// Gauge1 and Label13, repainted at once so progress shows while a run blocks the window.
class WindowProgress : public ProgressDisplay {
public:
    explicit WindowProgress(Tf_mainform& window) : m_window(window) {}
    void setGauge(int percent) override
    {
        m_window.Gauge1->setValue(percent);
        m_window.Gauge1->repaint();
    }
    void setCounter(const QString& text) override
    {
        m_window.Label13->setText(text);
        m_window.Label13->repaint();
    }

private:
    Tf_mainform& m_window;
};

// List rows a little taller than the font: Korean glyphs fill its whole height and would touch the
// next row.
class SpacedRowsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 4);
    }
};

// The same for the log's lines: the whole text, or only its last line (just appended).
void spaceLogLines(QPlainTextEdit* memo, bool wholeText)
{
    QTextCursor cursor(memo->document());
    if (wholeText) {
        cursor.select(QTextCursor::Document);
    } else {
        cursor.movePosition(QTextCursor::End);
        if (cursor.blockFormat().lineHeightType() == QTextBlockFormat::ProportionalHeight)
            return;
    }
    QTextBlockFormat format;
    format.setLineHeight(130, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

QToolButton* iconButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon, const QString& hint,
                        const QString& text = {})
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(hint);
    b->setStatusTip(hint);
    if (!text.isEmpty()) {
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return b;
}

QLineEdit* edit(QWidget* parent, const QString& name, const QString& hint)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setToolTip(hint);
    e->setStatusTip(hint);
    return e;
}

QLabel* headerPanel(QWidget* parent, const QString& name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMinimumHeight(24);
    return l;
}

// Colours of the method form: the system window background, or the grey of inactive borders.
void paintEdit(QLineEdit* e, bool enabled, int width = -1)
{
    e->setEnabled(enabled);
    QPalette p = e->palette();
    const QColor base = enabled ? QApplication::palette().color(QPalette::Base) : QColor(212, 208, 200);
    p.setColor(QPalette::Active, QPalette::Base, base);
    p.setColor(QPalette::Inactive, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    e->setPalette(p);
    if (width > 0)
        e->setFixedWidth(width);
}

} // namespace

Tf_mainform::Tf_mainform(const MainFormServices& services, QWidget* parent)
    : QMainWindow(parent), m_services(services), m_log(*services.clock)
{
    setObjectName(QStringLiteral("f_mainform"));
    if (!m_services.layout)
        m_services.layout = portableLayout(m_services.exeFolder, QDir::currentPath());
    m_log.setMemoSink([this](const QString& line) {
        memo1->appendPlainText(line);
        spaceLogLines(memo1, false);
    });
    m_progress = std::make_unique<WindowProgress>(*this);
    m_unavailable = std::make_unique<UnavailableAutomation>();

    // Start-up of the window, in order: caption, the folder beside the executable, the open dialog's
    // remembered name cleared, the hint hook, the version check, the project tab.
    setWindowTitle(kAppTitle);
    buildWindow();
    m_openDialogFileName.clear();
    versionCheckAtStart();
    showProjectTabSilently();
}

Tf_mainform::~Tf_mainform() = default;

// ---------------------------------------------------------------------------------------------------
// Building the window

void Tf_mainform::buildWindow()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 2, 4, 2);

    auto* topBar = new QHBoxLayout;
    topBar->addStretch(1);
    SpeedButton1 = iconButton(central, QStringLiteral("SpeedButton1"), QStyle::SP_MessageBoxQuestion,
                              QStringLiteral("홈페이지로 접속하여 도움말을 보여줍니다. "));
    SpeedButton2 = iconButton(central, QStringLiteral("SpeedButton2"), QStyle::SP_MessageBoxInformation,
                              QStringLiteral("프로그램 정보를 보여줍니다."));
    SpeedButton3 = iconButton(central, QStringLiteral("SpeedButton3"), QStyle::SP_DialogCloseButton,
                              QStringLiteral("프로그램을 종료합니다."));
    topBar->addWidget(SpeedButton1);
    topBar->addWidget(SpeedButton2);
    topBar->addWidget(SpeedButton3);
    column->addLayout(topBar);

    buildActions();

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    QFont tabFont = font();
    tabFont.setBold(true);
    tabFont.setPixelSize(16);
    PageControl1->tabBar()->setFont(tabFont);
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 120px; min-height: 30px; }"));
    TabSheet1 = buildProjectTab();
    TabSheet2 = buildAggregationTab();
    PageControl1->addTab(TabSheet1, QStringLiteral("프로젝트"));
    PageControl1->addTab(TabSheet2, QStringLiteral("시트취합"));
    column->addWidget(PageControl1, 1);
    setCentralWidget(central);

    buildStatusBar();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    Timer1->start();

    connectHandlers();

    // Start: the save button enabled and panel 1 empty, so a fresh project counts as unsaved.
    SpeedButton29->setEnabled(true);
    StatusPanel[1]->clear();
    m_unsaved = true;

    // 1130 x 706, centred; on a smaller screen (1,024 x 768) as large as the screen leaves room for.
    QSize size(1130, 706);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Room for the window manager's frame and title bar.
        size = size.boundedTo(available.size() - QSize(8, 36)).expandedTo(minimumSizeHint());
        resize(size);
        move(available.center() - rect().center());
    } else {
        resize(size);
    }
}

void Tf_mainform::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    const Qt::Alignment align[4] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new StatusPanelLabel(m_panelWidth[i], align[i]);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanel[i] = panel;
        bar->addWidget(panel);
    }
    // The clock keeps its whole text: its longest (a two-digit month, day and hour).
    const QDateTime longest(QDate(2000, 12, 28), QTime(22, 58, 58));
    static_cast<StatusPanelLabel*>(StatusPanel[2])->setWholeText(clockText(longest));
}

QWidget* Tf_mainform::buildProjectTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet1"));
    auto* outer = new QVBoxLayout(tab);

    auto* buttons = new QHBoxLayout;
    SpeedButton4 = iconButton(tab, QStringLiteral("SpeedButton4"), QStyle::SP_DialogOpenButton,
                              QStringLiteral("기존 프로젝트 환경설정 파일을 불러옵니다."), QStringLiteral("불러오기"));
    SpeedButton5 =
        iconButton(tab, QStringLiteral("SpeedButton5"), QStyle::SP_FileIcon,
                   QStringLiteral("새로운 프로젝트 환경 설정 파일을 만들기 위해서 입력된 값을 초기화 합니다."),
                   QStringLiteral("새 프로젝트"));
    SpeedButton29 =
        iconButton(tab, QStringLiteral("SpeedButton29"), QStyle::SP_DialogSaveButton,
                   QStringLiteral("프로젝트 환경 설정을 사용자가 지정한 파일로 저장합니다."), QStringLiteral("저장"));
    buttons->addWidget(SpeedButton4);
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
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, tab);
        l->setMinimumHeight(fieldHeight);
        grid->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignTop);
    };

    label(QStringLiteral("프로젝트명"));
    e_project = edit(tab, QStringLiteral("e_project"), QStringLiteral("프로젝트명(업무명)을 입력합니다."));
    e_project->setFixedWidth(400);
    grid->addWidget(e_project, row++, 1, Qt::AlignLeft);

    label(QStringLiteral("취합할 엑셀파일이 있는 폴더"));
    auto* folderRow = new QHBoxLayout;
    SpeedButton16 = iconButton(tab, QStringLiteral("SpeedButton16"), QStyle::SP_DirOpenIcon,
                               QStringLiteral("취합할 엑셀파일이 위치한 폴더를 지정합니다."));
    e_datafolder =
        edit(tab, QStringLiteral("e_datafolder"),
             QStringLiteral(
                 "왼쪽의 이미지를 클릭하여 취합할 엑셀파일이 있는 폴더를 지정하면 여기에 폴더 위치가  표시됩니다."));
    e_datafolder->setReadOnly(true);
    e_datafolder->setFixedWidth(590);
    folderRow->addWidget(SpeedButton16);
    folderRow->addWidget(e_datafolder);
    folderRow->addStretch(1);
    grid->addLayout(folderRow, row++, 1, 1, 2);

    e_datacount = edit(tab, QStringLiteral("e_datacount"), QString());
    e_datacount->setVisible(false);

    label(QStringLiteral("취합방법"));
    rg_sheet = new QGroupBox(tab);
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

    label(QStringLiteral("취합할 시트명"));
    e_sheet =
        edit(tab, QStringLiteral("e_sheet"), QStringLiteral("엑셀파일마다 똑같은 이름으로 된 시트명을 입력하세요"));
    e_sheet->setFixedWidth(191);
    grid->addWidget(e_sheet, row++, 1, Qt::AlignLeft);

    label(QStringLiteral("타이틀 셀 범위"));
    e_title = edit(tab, QStringLiteral("e_title"),
                   QStringLiteral("엑셀서식에서 위쪽 제목이 들어가는 셀범위를 반드시 입력 (예) A1:P6"));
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

    label(QStringLiteral("취합할 자료의 셀 범위"));
    e_range = edit(tab, QStringLiteral("e_range"),
                   QStringLiteral("자료를 입력하는 범위 지정 (예) A7:P10,  범위가 일정하지 않을 경우 (예) A7:all"));
    e_range->setInputMethodHints(Qt::ImhPreferLatin);
    fieldWithNote(e_range, QStringLiteral("(예) A) A7:P10   B) A7:ALL   E) A7, B5:F10, P10"));

    label(QStringLiteral("합산할 셀 범위"));
    e_comrange = edit(tab, QStringLiteral("e_comrange"),
                      QStringLiteral("자료 입력 범위중 합산할 범위 (예) C7:P10, 자료범위가 일정할 경우 반드시 입력"));
    e_comrange->setInputMethodHints(Qt::ImhPreferLatin);
    fieldWithNote(e_comrange, QStringLiteral("(예) A) 공백 또는 A7:P10  C) 공백 또는 B5:F10   D) A7, B5:F10, P10"));

    e_excelfile = edit(tab, QStringLiteral("e_excelfile"), QString());
    e_excelfile->setVisible(false);
    e_excelsheet = edit(tab, QStringLiteral("e_excelsheet"), QString());
    e_excelsheet->setVisible(false);

    label(QStringLiteral("프로젝트 취합 완료 파일 등록"));
    auto* completeRow = new QHBoxLayout;
    SpeedButton26 = iconButton(tab, QStringLiteral("SpeedButton26"), QStyle::SP_DirOpenIcon,
                               QStringLiteral("취합완료된 엑셀파일을 선택합니다."));
    e_completefile =
        edit(tab, QStringLiteral("e_completefile"), QStringLiteral("취합내역이 작성될 시트명을 입력합니다."));
    e_completefile->setFixedWidth(560);
    SpeedButton27 = iconButton(tab, QStringLiteral("SpeedButton27"), QStyle::SP_FileDialogContentsView,
                               QStringLiteral("엑셀파일을 오픈합니다."));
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

void Tf_mainform::buildActions()
{
    auto make = [this](const QString& name, const QString& text, const QString& hint, QStyle::StandardPixmap icon,
                       QKeySequence key = {}) {
        auto* a = new QAction(style()->standardIcon(icon), text, this);
        a->setObjectName(name);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        addAction(a); // shortcuts work wherever the focus is in the window, on either tab
        return a;
    };
    a_renew = make(QStringLiteral("a_renew"), QStringLiteral("새로고침"),
                   QStringLiteral("파일리스트를 새로고침합니다."), QStyle::SP_BrowserReload, QKeySequence(Qt::Key_F5));
    a_excel =
        make(QStringLiteral("a_excel"), QStringLiteral("엑셀파일오픈"), QStringLiteral("선택한 엑셀파일을 오픈합니다."),
             QStyle::SP_DialogOpenButton, QKeySequence(Qt::Key_F6));
    a_sheetprint = make(QStringLiteral("a_sheetprint"), QStringLiteral("시트출력"),
                        QStringLiteral("선택된 엑셀파일의 작업대상Sheet를 인쇄합니다."),
                        QStyle::SP_FileDialogDetailedView, QKeySequence(Qt::Key_F7));
    a_delete = make(QStringLiteral("a_delete"), QStringLiteral("엑셀파일삭제"),
                    QStringLiteral("선택된 엑셀파일을 삭제합니다."), QStyle::SP_TrashIcon, QKeySequence(Qt::Key_F8));
    a_rename = make(QStringLiteral("a_rename"), QStringLiteral("파일명변경"),
                    QStringLiteral("선택한 엑셀파일의 파일명을 변경합니다."), QStyle::SP_FileLinkIcon,
                    QKeySequence(Qt::Key_F9));
    a_sort = make(QStringLiteral("a_sort"), QStringLiteral("소트"),
                  QStringLiteral("파일이름순으로 소트 합니다. 또는 해제합니다."), QStyle::SP_FileDialogListView);
    a_excel1 = make(QStringLiteral("a_excel1"), QStringLiteral("엑셀파일오픈"),
                    QStringLiteral("선택한 엑셀파일을 오픈합니다."), QStyle::SP_DialogOpenButton);
    a_sheetprint1 =
        make(QStringLiteral("a_sheetprint1"), QStringLiteral("시트출력"),
             QStringLiteral("선택된 엑셀파일의 작업대상Sheet를 인쇄합니다."), QStyle::SP_FileDialogDetailedView);
    a_up = make(QStringLiteral("a_up"), QStringLiteral("위로이동"),
                QStringLiteral("선택한 엑셀파일 위치를 위로 이동합니다."), QStyle::SP_ArrowUp);
    a_down = make(QStringLiteral("a_down"), QStringLiteral("아래로이동"),
                  QStringLiteral("선택한 엑셀파일 위치를 아래로 이동합니다."), QStyle::SP_ArrowDown);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({a_renew, a_excel, a_sheetprint, a_delete, a_rename});
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addActions({a_sort, a_excel1, a_sheetprint1, a_up, a_down});
}

QWidget* Tf_mainform::buildAggregationTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet2"));
    auto* outer = new QHBoxLayout(tab);
    auto* splitter = new QSplitter(Qt::Horizontal, tab);
    outer->addWidget(splitter);

    auto actionButton = [](QWidget* parent, QAction* action, const QString& name) {
        auto* b = new QToolButton(parent);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setDefaultAction(action);
        return b;
    };

    // Left: the data-folder list, its panel and its buttons.
    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("DataFolderSide"));
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    Panel9 = headerPanel(left, QStringLiteral("Panel9"), dataFolderCaptionAtStart());
    leftColumn->addWidget(Panel9);
    auto* leftButtons = new QHBoxLayout;
    SpeedButton19 = actionButton(left, a_renew, QStringLiteral("SpeedButton19"));
    leftButtons->addWidget(SpeedButton19);
    leftButtons->addWidget(actionButton(left, a_excel, QStringLiteral("a_excelButton")));
    leftButtons->addWidget(actionButton(left, a_sheetprint, QStringLiteral("a_sheetprintButton")));
    leftButtons->addWidget(actionButton(left, a_delete, QStringLiteral("a_deleteButton")));
    leftButtons->addWidget(actionButton(left, a_rename, QStringLiteral("a_renameButton")));
    leftButtons->addStretch(1);
    leftColumn->addLayout(leftButtons);
    FileListBox1 = new QListWidget(left);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileListBox1->setItemDelegate(new SpacedRowsDelegate(FileListBox1));
    leftColumn->addWidget(FileListBox1, 1);

    // Middle: the four move buttons.
    auto* middle = new QWidget(splitter);
    auto* middleColumn = new QVBoxLayout(middle);
    middleColumn->addStretch(1);
    SpeedButton6 = iconButton(middle, QStringLiteral("SpeedButton6"), QStyle::SP_MediaSeekForward,
                              QStringLiteral("전체목록이 취합할 파일로 이동됩니다."));
    SpeedButton7 = iconButton(middle, QStringLiteral("SpeedButton7"), QStyle::SP_ArrowRight,
                              QStringLiteral("선택한 것만 취합할 파일로 이동합니다."));
    SpeedButton8 = iconButton(middle, QStringLiteral("SpeedButton8"), QStyle::SP_ArrowLeft,
                              QStringLiteral("선택한 것만 취합할 파일에서 제외시킵니다."));
    SpeedButton9 = iconButton(middle, QStringLiteral("SpeedButton9"), QStyle::SP_MediaSeekBackward,
                              QStringLiteral("전체 취합할 파일을 제외시킵니다."));
    for (QToolButton* b : {SpeedButton6, SpeedButton7, SpeedButton8, SpeedButton9})
        middleColumn->addWidget(b);
    middleColumn->addStretch(1);

    // The aggregation list, its panel and its buttons.
    auto* listSide = new QWidget(splitter);
    listSide->setObjectName(QStringLiteral("AggregationSide"));
    auto* listColumn = new QVBoxLayout(listSide);
    listColumn->setContentsMargins(0, 0, 0, 0);
    Panel10 = headerPanel(listSide, QStringLiteral("Panel10"), aggregationCaptionAtStart());
    listColumn->addWidget(Panel10);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(actionButton(listSide, a_sort, QStringLiteral("a_sortButton")));
    listButtons->addWidget(actionButton(listSide, a_excel1, QStringLiteral("a_excel1Button")));
    listButtons->addWidget(actionButton(listSide, a_sheetprint1, QStringLiteral("a_sheetprint1Button")));
    listButtons->addWidget(actionButton(listSide, a_up, QStringLiteral("a_upButton")));
    listButtons->addWidget(actionButton(listSide, a_down, QStringLiteral("a_downButton")));
    listButtons->addStretch(1);
    listColumn->addLayout(listButtons);
    ListBox1 = new QListWidget(listSide);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setItemDelegate(new SpacedRowsDelegate(ListBox1));
    listColumn->addWidget(ListBox1, 1);

    // Right: sheet check, run, options, log.
    auto* right = new QWidget(splitter);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    auto* runRow = new QHBoxLayout;
    SpeedButton17 = iconButton(right, QStringLiteral("SpeedButton17"), QStyle::SP_DialogApplyButton,
                               QStringLiteral("취합할 엑셀파일의 시트가 동일한 이름으로 되어 있는지 검사합니다."),
                               QStringLiteral(" 시트검사"));
    SpeedButton15 = iconButton(right, QStringLiteral("SpeedButton15"), QStyle::SP_MediaPlay, QString(),
                               QStringLiteral(" 프로젝트 실행"));
    formCompareButton = iconButton(
        right, QStringLiteral("formCompareButton"), QStyle::SP_FileDialogContentsView,
        QStringLiteral("취합할 엑셀파일의 서식(제목, 병합, 수식, 자료 행, 열 너비, 행 높이)이 첫 번째 파일과 같은지 "
                       "비교합니다."),
        QStringLiteral("서식비교"));
    runRow->addWidget(SpeedButton17);
    runRow->addWidget(formCompareButton);
    runRow->addWidget(SpeedButton15);
    runRow->addStretch(1);
    rightColumn->addLayout(runRow);
    auto* optionRow = new QHBoxLayout;
    CheckBox1 = new QCheckBox(QStringLiteral("취합과정 보기"), right);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(false);
    CheckBox2 = new QCheckBox(QStringLiteral("시트검사후 오류파일 자동제외"), right);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setChecked(true);
    SpeedButton21 = iconButton(right, QStringLiteral("SpeedButton21"), QStyle::SP_DialogResetButton,
                               QStringLiteral("로그 화면 내용을 지웁니다."), QStringLiteral("로그 지우기"));
    optionRow->addWidget(CheckBox1);
    optionRow->addWidget(CheckBox2);
    optionRow->addStretch(1);
    optionRow->addWidget(SpeedButton21);
    rightColumn->addLayout(optionRow);
    auto* progressRow = new QHBoxLayout;
    Label13 = new QLabel(right);
    Label13->setObjectName(QStringLiteral("Label13"));
    Label13->setMinimumWidth(70);
    Gauge1 = new QProgressBar(right);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    progressRow->addWidget(Label13);
    progressRow->addWidget(Gauge1, 1);
    rightColumn->addLayout(progressRow);
    memo1 = new QPlainTextEdit(right);
    memo1->setObjectName(QStringLiteral("memo1"));
    memo1->setReadOnly(true);
    memo1->setUndoRedoEnabled(false);
    memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setToolTip(QStringLiteral("취합내역을 표시하고 Log파일에 저장합니다."));
    memo1->setStatusTip(memo1->toolTip());
    rightColumn->addWidget(memo1, 1);

    splitter->addWidget(left);
    splitter->addWidget(middle);
    splitter->addWidget(listSide);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 2);
    splitter->setStretchFactor(3, 4);

    for (QWidget* w : {static_cast<QWidget*>(left), static_cast<QWidget*>(Panel9), static_cast<QWidget*>(FileListBox1)})
        w->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QWidget* w :
         {static_cast<QWidget*>(listSide), static_cast<QWidget*>(Panel10), static_cast<QWidget*>(ListBox1)})
        w->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QWidget* w : {static_cast<QWidget*>(left), static_cast<QWidget*>(Panel9), static_cast<QWidget*>(FileListBox1)})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { PopupMenu1->popup(w->mapToGlobal(at)); });
    for (QWidget* w :
         {static_cast<QWidget*>(listSide), static_cast<QWidget*>(Panel10), static_cast<QWidget*>(ListBox1)})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { PopupMenu2->popup(w->mapToGlobal(at)); });
    return tab;
}

void Tf_mainform::connectHandlers()
{
    auto on = [this](auto* sender, auto signal, void (Tf_mainform::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(SpeedButton1, &QToolButton::clicked, &Tf_mainform::SpeedButton1Click);
    on(SpeedButton2, &QToolButton::clicked, &Tf_mainform::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &QWidget::close);
    on(SpeedButton4, &QToolButton::clicked, &Tf_mainform::SpeedButton4Click);
    on(SpeedButton5, &QToolButton::clicked, &Tf_mainform::SpeedButton5Click);
    on(SpeedButton29, &QToolButton::clicked, &Tf_mainform::SpeedButton29Click);
    on(SpeedButton16, &QToolButton::clicked, &Tf_mainform::SpeedButton16Click);
    on(SpeedButton26, &QToolButton::clicked, &Tf_mainform::SpeedButton26Click);
    on(SpeedButton27, &QToolButton::clicked, &Tf_mainform::SpeedButton27Click);
    on(SpeedButton21, &QToolButton::clicked, &Tf_mainform::SpeedButton21Click);
    on(SpeedButton6, &QToolButton::clicked, &Tf_mainform::SpeedButton6Click);
    on(SpeedButton7, &QToolButton::clicked, &Tf_mainform::SpeedButton7Click);
    on(SpeedButton8, &QToolButton::clicked, &Tf_mainform::SpeedButton8Click);
    on(SpeedButton9, &QToolButton::clicked, &Tf_mainform::SpeedButton9Click);
    on(SpeedButton17, &QToolButton::clicked, &Tf_mainform::SpeedButton17Click);
    on(formCompareButton, &QToolButton::clicked, &Tf_mainform::formCompareButtonClick);
    connect(SpeedButton15, &QToolButton::clicked, this, [this] { guarded([this] { runFromButton(); }); });
    on(a_renew, &QAction::triggered, &Tf_mainform::a_renewExecute);
    on(a_sort, &QAction::triggered, &Tf_mainform::a_sortExecute);
    on(a_up, &QAction::triggered, &Tf_mainform::a_upExecute);
    on(a_down, &QAction::triggered, &Tf_mainform::a_downExecute);
    on(a_excel, &QAction::triggered, &Tf_mainform::a_excelExecute);
    on(a_excel1, &QAction::triggered, &Tf_mainform::a_excel1Execute);
    on(a_sheetprint, &QAction::triggered, &Tf_mainform::a_sheetprintExecute);
    on(a_sheetprint1, &QAction::triggered, &Tf_mainform::a_sheetprint1Execute);
    on(a_delete, &QAction::triggered, &Tf_mainform::a_deleteExecute);
    on(a_rename, &QAction::triggered, &Tf_mainform::a_renameExecute);
    connect(FileListBox1, &QListWidget::itemDoubleClicked, a_excel, &QAction::trigger);
    connect(ListBox1, &QListWidget::itemDoubleClicked, a_excel1, &QAction::trigger);

    for (QLineEdit* e : {e_project, e_datafolder, e_datacount, e_sheet, e_title, e_range, e_comrange, e_excelfile,
                         e_excelsheet, e_completefile})
        connect(e, &QLineEdit::textChanged, this, [this] { setUnsaved(true); });
    connect(rg_sheetButtons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked || id == m_method)
            return;
        guarded([this, id] {
            m_method = id;
            applyMethodForm();
            setUnsaved(true);
            const QString notice = methodForm(static_cast<AggregationMethod>(id)).notice;
            if (!notice.isEmpty())
                m_services.dialogs->message(notice);
        });
    });
    e_title->installEventFilter(this);
    e_range->installEventFilter(this);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!m_silentTabSwitch)
            guarded([this] { PageControl1Change(); });
    });
}

// ---------------------------------------------------------------------------------------------------
// Program-wide behaviour: errors, hints, clock, resize, close

void Tf_mainform::showGenericError(const QString& text)
{
    m_services.dialogs->message(text, MessageIcon::Error, kAppTitle);
}

void Tf_mainform::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const IoError& error) {
        showGenericError(error.message());
    } catch (const AutomationError& error) {
        showGenericError(error.message());
    } catch (const std::exception& error) {
        showGenericError(QString::fromUtf8(error.what()));
    }
}

void Tf_mainform::DisplayHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    StatusPanel[0]->setText(bar >= 0 ? hint.mid(bar + 1) : hint);
}

bool Tf_mainform::event(QEvent* e)
{
    // Hints go to panel 0 only, never over the whole status bar.
    if (e->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

bool Tf_mainform::eventFilter(QObject* watched, QEvent* e)
{
    // Leaving the field means the focus went to another control of the window. A message box or a
    // popup taking the focus, or another program becoming active, does not leave it: otherwise a save
    // refused with the focus in e_title would fill the data range behind its message box.
    if (watched == e_title && e->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            guarded([this] { titleCompletion(); });
    }
    // The completed range ("A7:") is to be typed on, not replaced: the cursor goes to its end.
    if (watched == e_range && e->type() == QEvent::FocusIn && m_cursorToRangeEnd) {
        m_cursorToRangeEnd = false;
        e_range->event(e);
        e_range->deselect();
        e_range->end(false);
        return true;
    }
    if (watched == e_range && e->type() == QEvent::FocusOut)
        m_cursorToRangeEnd = false;
    return QMainWindow::eventFilter(watched, e);
}

void Tf_mainform::Timer1Timer()
{
    StatusPanel[2]->setText(clockText(m_services.clock->now()));
}

int Tf_mainform::statusPanelWidth(int panel) const
{
    return static_cast<StatusPanelLabel*>(StatusPanel[panel])->panelWidth();
}

void Tf_mainform::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    const int w = frameGeometry().width();
    const int widths[3] = {int(0.7 * w), int(0.1 * w), int(0.2 * w)};
    for (int i = 0; i < 3; ++i)
        static_cast<StatusPanelLabel*>(StatusPanel[i])->setPanelWidth(widths[i]);
}

void Tf_mainform::closeEvent(QCloseEvent* e)
{
    if (m_shutDown) {
        e->accept();
        return;
    }
    // A run holds its instances until it ends: the close box asks whether to stop it instead.
    if (m_runActive) {
        e->ignore();
        requestRunStop();
        return;
    }
    bool yes = false;
    guarded([&] { yes = m_services.dialogs->askYesNo(QStringLiteral("프로그램을 종료할까요?")); });
    if (!yes) {
        e->ignore();
        return;
    }
    shutdown();
    e->accept();
}

void Tf_mainform::requestRunStop()
{
    if (!m_runActive || m_stopAsked)
        return;
    guarded([this] {
        m_stopAsked = m_services.dialogs->askYesNo(
            QStringLiteral("취합을 실행하고 있습니다. 취합을 중지할까요?\n중지하면 결과를 저장하지 않습니다."));
    });
}

void Tf_mainform::shutdown()
{
    m_shutDown = true;
    Timer1->stop();
    // With alerts on the engine may ask about unsaved changes in what it still holds. A failure is
    // shown and the program still ends.
    guarded([this] { quitWithAlerts(m_excel.ResultApp); });
    guarded([this] { quitWithAlerts(m_excel.SourceApp); });
    m_excel = ExcelObjects{};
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
    paintEdit(e_title, f.titleEnabled);
    paintEdit(e_range, f.dataEnabled, f.dataWidth);
    paintEdit(e_comrange, f.sumEnabled, f.sumWidth);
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
    setWindowTitle(kAppTitle + QStringLiteral(" - [") + projectName + QStringLiteral("]"));
}

void Tf_mainform::showLogInMemo(const QString& text)
{
    memo1->setPlainText(splitLines(text).join(QLatin1Char('\n')));
    spaceLogLines(memo1, true);
    memo1->moveCursor(QTextCursor::End);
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
    options.initialFolder = projectFolder();
    const std::optional<QString> chosen = m_services.dialogs->openFile(options);
    if (!chosen)
        return;
    m_openDialogFileName = *chosen;
    loadProjectFile(*chosen);
}

void Tf_mainform::loadProjectFile(const QString& path)
{
    const ProjectFileResult read = readProjectFile(path, currentSettings());
    // The fields read before a failing line keep their new values, as the file is read line by line.
    applySettings(read.settings);
    if (!read.ok)
        throw IoError(read.error);

    setCaptionWithProject(read.settings.projectName);
    setUnsaved(false);
    m_projectFilePath = path;
    m_log.setLogFilePath(logFilePathFor(path));
    showLogInMemo(attachLogOnLoad(m_log.logFilePath()));
    m_aggregation.clear();
    syncListBox1(-1);
    Panel10->setText(aggregationCaptionWithCount(0));
}

void Tf_mainform::SpeedButton5Click()
{
    if (m_unsaved && !m_services.dialogs->askYesNo(QStringLiteral("새로운 프로젝트를 설정하시겠습니까?")))
        return;
    applySettings(ProjectSettings{});
    setUnsaved(true);
    setWindowTitle(kAppTitle);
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
    options.confirmOverwrite = true;
    std::optional<QString> chosen = m_services.dialogs->saveFile(options);
    if (!chosen)
        return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".gly");
    m_lastSaveFileName = path;

    writeProjectFile(path, s);
    StatusPanel[0]->setText(s.projectName + QStringLiteral(".gly 파일로 프로젝트가 저장되었습니다."));
    setCaptionWithProject(s.projectName);
    m_projectFilePath = path;
    m_log.setLogFilePath(logFilePathFor(path));
    const QString logText = recordProjectSave(m_log.logFilePath(), s.projectName, *m_services.clock);
    setUnsaved(false);
    showLogInMemo(logText);
    m_aggregation.clear();
    syncListBox1(-1);
    Panel10->setText(aggregationCaptionAtStart());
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

// ---------------------------------------------------------------------------------------------------
// Tabs

void Tf_mainform::showProjectTabSilently()
{
    m_silentTabSwitch = true;
    PageControl1->setCurrentWidget(TabSheet1);
    m_silentTabSwitch = false;
}

void Tf_mainform::PageControl1Change()
{
    if (PageControl1->currentWidget() != TabSheet2)
        return;
    const ProjectSettings s = currentSettings();
    if (s.method == AggregationMethod::D) {
        m_services.dialogs->message(QStringLiteral("취합방법 \"D\"는 프로그램 수정중입니다."));
        return showProjectTabSilently();
    }
    if (m_unsaved) {
        m_services.dialogs->message(QStringLiteral("프로젝트 환경을 저장하십시오!"));
        return showProjectTabSilently();
    }
    if (isBlank(s.dataFolder)) {
        m_services.dialogs->message(QStringLiteral("취합할 엑셀파일이 있는 폴더가 지정되어 있지 않습니다!"));
        return;
    }
    if (!QFileInfo(s.dataFolder).isDir()) {
        m_services.dialogs->message(
            QStringLiteral("취합할 엑셀파일이 있는 폴더가 잘못 지정되어 있습니다! 폴더위치를 확인하십시오!"));
        return showProjectTabSilently();
    }
    Gauge1->setValue(0);
    setDataFolderListFolder(s.dataFolder);
    refillDataFolderList(listDataFolderWorkbooks(m_dataFolderListFolder));
    Panel9->setText(dataFolderCaptionOnTabEntry(FileListBox1->count()));
    const QString result = QDir(s.dataFolder).filePath(QStringLiteral("Result"));
    if (!QFileInfo(result).isDir() && !QDir().mkpath(result))
        throw IoError(QStringLiteral("Result 폴더를 만들수 없습니다!"));
}

// ---------------------------------------------------------------------------------------------------
// The two lists

void Tf_mainform::setDataFolderListFolder(const QString& folder)
{
    m_dataFolderListFolder = folder;
}

void Tf_mainform::refillDataFolderList(const QStringList& names)
{
    FileListBox1->clear();
    FileListBox1->addItems(names);
}

QStringList Tf_mainform::selectedDataFolderNames() const
{
    QStringList names;
    for (int i = 0; i < FileListBox1->count(); ++i)
        if (FileListBox1->item(i)->isSelected())
            names << FileListBox1->item(i)->text();
    return names;
}

QString Tf_mainform::currentDataFolderFile() const
{
    const QListWidgetItem* item = FileListBox1->currentItem();
    if (!item || !item->isSelected())
        return {};
    return QDir(m_dataFolderListFolder).filePath(item->text());
}

void Tf_mainform::syncListBox1(int currentRow)
{
    QStringList selected;
    for (const QListWidgetItem* item : ListBox1->selectedItems())
        selected << item->text();
    const QSignalBlocker block(ListBox1);
    ListBox1->clear();
    ListBox1->addItems(m_aggregation.names());
    for (int i = 0; i < ListBox1->count(); ++i)
        if (selected.contains(ListBox1->item(i)->text()))
            ListBox1->item(i)->setSelected(true);
    if (currentRow >= 0 && currentRow < ListBox1->count())
        ListBox1->setCurrentRow(currentRow, QItemSelectionModel::NoUpdate);
}

void Tf_mainform::SpeedButton6Click()
{
    QStringList all;
    for (int i = 0; i < FileListBox1->count(); ++i)
        all << FileListBox1->item(i)->text();
    m_aggregation.moveAll(all);
    syncListBox1(0);
    Panel10->setText(aggregationCaptionWithCount(m_aggregation.count()));
}

void Tf_mainform::SpeedButton7Click()
{
    m_aggregation.moveSelected(selectedDataFolderNames());
    syncListBox1(ListBox1->currentRow());
    Panel10->setText(aggregationCaptionWithCount(m_aggregation.count()));
}

void Tf_mainform::SpeedButton8Click()
{
    QList<int> selected;
    for (int i = 0; i < ListBox1->count(); ++i)
        if (ListBox1->item(i)->isSelected())
            selected << i;
    m_aggregation.removeAt(selected);
    ListBox1->clearSelection();
    syncListBox1(0);
    Panel10->setText(aggregationCaptionWithCount(m_aggregation.count()));
}

void Tf_mainform::SpeedButton9Click()
{
    m_aggregation.clear();
    syncListBox1(-1);
    Panel10->setText(aggregationCaptionWithCount(0));
}

void Tf_mainform::a_renewExecute()
{
    const QString folder = e_datafolder->text();
    const QString target = folder.isEmpty() ? m_dataFolderListFolder : folder;
    // A folder that no longer exists: the error box, and the list keeps what it showed.
    const QStringList names = listDataFolderWorkbooks(target);
    setDataFolderListFolder(target);
    refillDataFolderList(names);
    Panel9->setText(dataFolderCaptionAfterRefresh(FileListBox1->count()));
}

void Tf_mainform::a_sortExecute()
{
    m_aggregation.toggleSort();
    syncListBox1(ListBox1->currentRow());
}

void Tf_mainform::a_upExecute()
{
    syncListBox1(m_aggregation.up(ListBox1->currentRow()));
}

void Tf_mainform::a_downExecute()
{
    syncListBox1(m_aggregation.down(ListBox1->currentRow()));
}

// ---------------------------------------------------------------------------------------------------
// Runs

void Tf_mainform::runFromButton()
{
    RunContext context = makeRunContext();
    m_runActive = true;
    m_stopAsked = false;
    try {
        SpeedButton15Click(context);
    } catch (...) {
        m_runActive = false;
        throw;
    }
    m_runActive = false;
}

QRect Tf_mainform::runAreaOnScreen() const
{
    QRect area;
    for (const QWidget* w : {static_cast<const QWidget*>(Label13), static_cast<const QWidget*>(Gauge1),
                             static_cast<const QWidget*>(memo1)})
        area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return area;
}

RunContext Tf_mainform::makeRunContext()
{
    RunContext c;
    c.settings = currentSettings();
    c.aggregationList = m_aggregation.names();
    c.showProcess = CheckBox1->isChecked();
    c.protectedPaths = {m_projectFilePath, m_log.logFilePath()};
    c.log = &m_log;
    c.dialogs = m_services.dialogs;
    c.clock = m_services.clock;
    c.progress = m_progress.get();
    c.automation = m_services.automation ? m_services.automation : m_unavailable.get();
    c.objects = &m_excel;
    c.bringToFront = [this] {
        raise();
        activateWindow();
    };
    c.refreshDataFolderList = [this] { guarded([this] { a_renewExecute(); }); };
    c.opener = m_services.opener;
    // "취합과정 보기": one preview window, made on first use, shows the result sheet as it grows.
    auto* preview = findChild<ResultPreviewWindow*>(QStringLiteral("ResultPreviewWindow"));
    if (!preview) {
        preview = new ResultPreviewWindow(this);
        preview->setCloseRequestHandler([this] { requestRunStop(); });
    }
    preview->setPlacement(frameGeometry(), runAreaOnScreen());
    attachResultPreview(c, *preview);
    // Before each workbook the window takes what arrived meanwhile, apart from clicks and keys (a
    // second run must not start inside this one): it repaints, and a close request asks whether to
    // stop the run.
    c.stopRequested = [this] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return m_stopAsked;
    };
    return c;
}

// ---------------------------------------------------------------------------------------------------
// Form comparison

void Tf_mainform::formCompareButtonClick()
{
    FormCompareContext c;
    c.settings = currentSettings();
    c.aggregationList = m_aggregation.names();
    c.log = &m_log;
    c.dialogs = m_services.dialogs;
    c.progress = m_progress.get();
    c.automation = m_services.automation ? m_services.automation : m_unavailable.get();
    const FormCompareOutcome outcome = compareForms(c);
    if (!outcome.compared)
        return;
    // The differing workbooks are selected for the user to look at; none is taken out of the list.
    ListBox1->clearSelection();
    for (const int index : outcome.differingEntries)
        if (QListWidgetItem* item = ListBox1->item(index))
            item->setSelected(true);
}

// ---------------------------------------------------------------------------------------------------
// Workbook actions and the sheet check

WorkbookActionContext Tf_mainform::makeWorkbookActionContext()
{
    WorkbookActionContext c;
    c.dataFolder = e_datafolder->text();
    c.sheetName = e_sheet->text();
    c.dialogs = m_services.dialogs;
    c.log = &m_log;
    c.automation = m_services.automation ? m_services.automation : m_unavailable.get();
    c.objects = &m_excel;
    c.opener = m_services.opener;
    c.printerProblem = m_services.printerProblem ? m_services.printerProblem : [] { return xlsx::printerProblem(); };
    return c;
}

QStringList Tf_mainform::selectedAggregationNames() const
{
    QStringList names;
    for (int i = 0; i < ListBox1->count(); ++i)
        if (ListBox1->item(i)->isSelected())
            names << ListBox1->item(i)->text();
    return names;
}

void Tf_mainform::rereadListsAfterFileChange()
{
    refillDataFolderList(listDataFolderWorkbooks(m_dataFolderListFolder));
    Panel9->setText(dataFolderCaptionAfterRefresh(FileListBox1->count()));
    syncListBox1(ListBox1->currentRow());
    Panel10->setText(aggregationCaptionWithCount(m_aggregation.count()));
}

void Tf_mainform::a_excelExecute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    openFromDataFolder(c, currentDataFolderFile());
}

void Tf_mainform::a_excel1Execute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    openFromAggregationList(c, m_aggregation.names(), ListBox1->currentRow());
}

void Tf_mainform::SpeedButton27Click()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    openCompletedFile(c, e_completefile->text());
}

void Tf_mainform::a_sheetprintExecute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    printFromDataFolder(c, currentDataFolderFile(), selectedDataFolderNames());
}

void Tf_mainform::a_sheetprint1Execute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    printFromAggregationList(c, m_aggregation.names(), selectedAggregationNames());
}

void Tf_mainform::a_deleteExecute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    if (deleteFromDataFolder(c, currentDataFolderFile(), selectedDataFolderNames(), m_aggregation))
        rereadListsAfterFileChange();
}

void Tf_mainform::a_renameExecute()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    if (renameInDataFolder(c, currentDataFolderFile(), m_aggregation))
        rereadListsAfterFileChange();
}

void Tf_mainform::SpeedButton17Click()
{
    SheetCheckContext c;
    c.entries = m_aggregation.names();
    c.dataFolder = e_datafolder->text();
    c.sheetName = e_sheet->text();
    c.removeFailing = CheckBox2->isChecked();
    c.log = &m_log;
    c.dialogs = m_services.dialogs;
    c.progress = m_progress.get();
    c.automation = m_services.automation ? m_services.automation : m_unavailable.get();
    c.setSelected = [this](int index, bool selected) {
        if (QListWidgetItem* item = ListBox1->item(index))
            item->setSelected(selected);
    };
    c.removeSelected = [this] { SpeedButton8Click(); };
    gatherly::SpeedButton17Click(c);
}

// ---------------------------------------------------------------------------------------------------
// Arriving with their own changes

// ---------------------------------------------------------------------------------------------------
// Version check, about box, help

void Tf_mainform::versionCheckAtStart()
{
    if (!m_services.versionCheck)
        return;
    const auto bringToFront = [this] {
        raise();
        activateWindow();
    };
    // A version file that cannot be read goes to the generic error box; start-up goes on.
    guarded([&] {
        m_endedAtStart =
            !compareversionWithWaitBox(*m_services.versionCheck, *m_services.dialogs, *m_services.opener, bringToFront);
    });
}

void Tf_mainform::SpeedButton1Click()
{
    m_services.opener->open(helpPageUrl(readVersionSettings(layout().settingsFile).webSite).toString());
}

void Tf_mainform::SpeedButton2Click()
{
    if (!f_about)
        f_about = new Tf_about(*m_services.clock, *m_services.opener,
                               readVersionSettings(layout().settingsFile).webSite, this);
    f_about->fillNotice();
    f_about->exec();
}

} // namespace gatherly
