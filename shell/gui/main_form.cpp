// The main window's frame: the buttons above the tabs, the tab rules, the status bar and its clock,
// hints, the generic error box, closing and shutdown, the version check and the about box. The
// project tab and the aggregation tab are built and handled in main_form_project_tab.cpp and
// main_form_aggregation_tab.cpp.

#include "shell/gui/main_form.h"
#include "shell/gui/blocked_close.h"
#include "shell/gui/form_widgets.h"
#include "shell/gui/main_form_drops.h"
#include "shell/gui/status_announcer.h"
#include "shell/gui/window_progress.h"

#include "shell/gui/result_preview.h"
#include "xlsx/print_out.h"
#include "runs/run_driver.h"
#include "extras/gui/about_box.h"
#include "extras/gui/help_window.h"
#include "extras/gui/version_check_window.h"
#include "project/method_form.h"
#include "project/project_file.h"
#include "project/project_session.h"
#include "project/save_checks.h"
#include "project/text_trim.h"
#include "core/ansi_codepage.h"
#include "shell/unavailable_automation.h"
#include "workbooks/form_compare.h"
#include "workbooks/sheet_check.h"

#include <QAbstractButton>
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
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

// F1 in a modal dialog: the window's own F1 is blocked while a modal dialog is up, so the key is taken
// on its way to the dialog and opens the manual over it.
class ModalDialogHelpKey : public QObject {
public:
    explicit ModalDialogHelpKey(Tf_mainform& window) : QObject(&window), m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || !watched->isWidgetType())
            return false;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || static_cast<QWidget*>(watched)->window() != modal)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the key comes as a key press, to this filter
            return true;
        }
        m_window.guarded([&] { m_window.showHelpOver(modal, m_window.helpTopicForDialog(modal)); });
        return true;
    }

private:
    Tf_mainform& m_window;
};

} // namespace

Tf_mainform::Tf_mainform(const MainFormServices& services, QWidget* parent)
    : QMainWindow(parent), m_services(services), m_log(*services.clock)
{
    setObjectName(QStringLiteral("f_mainform"));
    if (!m_services.layout)
        m_services.layout = portableLayout(m_services.exeFolder, QDir::currentPath());
    m_log.setMemoSink([this](const QString& line) {
        // The view follows the newest line unless the user scrolled up to read an older one. The
        // line pitch is set after the append and grows the text: the scroll comes after it.
        QScrollBar* bar = memo1->verticalScrollBar();
        const bool following = bar->value() >= bar->maximum();
        memo1->appendPlainText(line);
        widgets::spaceLogLines(memo1, false);
        if (following)
            bar->setValue(bar->maximum());
    });
    m_unavailable = std::make_unique<UnavailableAutomation>();
    m_collectionPasswords = std::make_unique<CollectionPasswords>(
        m_services.automation, m_services.secretStore,
        [this](const QString& notice) { m_services.dialogs->message(notice, MessageIcon::Warning); });

    // Start-up of the window, in order: caption, the folder beside the executable, the open dialog's
    // remembered name cleared, the hint hook, the version check, the project tab.
    setWindowTitle(widgets::kAppTitle);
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
    SpeedButton1 = widgets::iconButton(central, QStringLiteral("SpeedButton1"), QStyle::SP_MessageBoxQuestion,
                                       QStringLiteral("도움말을 보여줍니다. (F1)"));
    SpeedButton2 = widgets::iconButton(central, QStringLiteral("SpeedButton2"), QStyle::SP_MessageBoxInformation,
                                       QStringLiteral("프로그램 정보를 보여줍니다."));
    SpeedButton3 = widgets::iconButton(central, QStringLiteral("SpeedButton3"), QStyle::SP_DialogCloseButton,
                                       QStringLiteral("프로그램을 종료합니다."));
    SpeedButton1->setAccessibleName(QStringLiteral("도움말"));
    SpeedButton2->setAccessibleName(QStringLiteral("프로그램 정보"));
    SpeedButton3->setAccessibleName(QStringLiteral("프로그램 종료"));
    topBar->addWidget(SpeedButton1);
    topBar->addWidget(SpeedButton2);
    topBar->addWidget(SpeedButton3);
    column->addLayout(topBar);

    buildActions();

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setAccessibleName(QStringLiteral("작업 탭"));
    PageControl1->tabBar()->setAccessibleName(QStringLiteral("작업 탭"));
    QFont tabFont = font();
    tabFont.setBold(true);
    tabFont.setPixelSize(16);
    PageControl1->tabBar()->setFont(tabFont);
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 120px; min-height: 30px; }"));
    TabSheet1 = buildProjectTab();
    TabSheet2 = buildAggregationTab();
    m_progress = std::make_unique<WindowProgress>(Gauge1, Label13, runTimeLabel, *m_services.clock);
    TabSheet1->setProperty(kHelpTopicProperty, help_topic::kProject);
    TabSheet2->setProperty(kHelpTopicProperty, help_topic::kAggregation);
    rg_sheet->setProperty(kHelpTopicProperty, help_topic::kMethods);
    for (QWidget* range :
         {static_cast<QWidget*>(e_title), static_cast<QWidget*>(e_range), static_cast<QWidget*>(e_comrange)})
        range->setProperty(kHelpTopicProperty, help_topic::kRanges);
    SpeedButton17->setProperty(kHelpTopicProperty, help_topic::kSheetCheck);
    formCompareButton->setProperty(kHelpTopicProperty, help_topic::kFormCompare);
    valueCheckButton->setProperty(kHelpTopicProperty, help_topic::kValueCheck);
    SpeedButton15->setProperty(kHelpTopicProperty, help_topic::kRun);
    memo1->setProperty(kHelpTopicProperty, help_topic::kLogCodes);

    // F1 opens the manual at the topic of what has the focus, from any window of the program that
    // takes input (the preview among them).
    auto* helpAction = new QAction(QStringLiteral("도움말"), this);
    helpAction->setObjectName(QStringLiteral("a_help"));
    helpAction->setShortcut(QKeySequence::HelpContents);
    helpAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(helpAction, &QAction::triggered, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    addAction(helpAction);
    // Ctrl+S and Ctrl+O on the project tab, where the save and load buttons are (a save also empties
    // the aggregation list, which the aggregation tab's keys must not do unseen).
    const auto projectKey = [this](const QString& name, QKeySequence::StandardKey key, QToolButton* button) {
        auto* a = new QAction(TabSheet1);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        TabSheet1->addAction(a);
        connect(a, &QAction::triggered, button, &QToolButton::click);
    };
    projectKey(QStringLiteral("a_saveKey"), QKeySequence::Save, SpeedButton29);
    projectKey(QStringLiteral("a_loadKey"), QKeySequence::Open, SpeedButton4);
    // An icon button that has the keyboard focus shows it: the style draws no focus frame on a
    // flat tool button.
    setStyleSheet(QStringLiteral("QToolButton:focus { border: 2px solid palette(highlight); border-radius: 3px; }"));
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
    installFileDrops(*this, *m_services.dialogs);
    new ModalDialogHelpKey(*this);
    // The close box, the window manager's close or Alt+F4 while a dialog of a run (the save dialog at
    // its end among them) is up: Qt drops it, so it is remembered here and acted on after the dialog.
    m_blockedClose = std::make_unique<BlockedCloseWatcher>([this](QWidget* window) {
        if (m_inRun && !m_shutDown &&
            (window == this || window == findChild<ResultPreviewWindow*>(QStringLiteral("ResultPreviewWindow"))))
            m_pendingCloseOf = window;
    });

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
    statusAnnouncer = new StatusAnnouncer(bar);
    bar->addWidget(statusAnnouncer);
    noticeHold = new QTimer(this);
    noticeHold->setObjectName(QStringLiteral("noticeHold"));
    noticeHold->setSingleShot(true);
    noticeHold->setInterval(kNoticeHoldMs);
}

void Tf_mainform::connectHandlers()
{
    connectAggregationHandlers();
    handle(SpeedButton1, &QToolButton::clicked, &Tf_mainform::SpeedButton1Click);
    handle(SpeedButton2, &QToolButton::clicked, &Tf_mainform::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &QWidget::close);
    handle(SpeedButton4, &QToolButton::clicked, &Tf_mainform::SpeedButton4Click, help_topic::kProject);
    handle(SpeedButton5, &QToolButton::clicked, &Tf_mainform::SpeedButton5Click, help_topic::kProject);
    handle(SpeedButton29, &QToolButton::clicked, &Tf_mainform::SpeedButton29Click, help_topic::kProject);
    handle(SpeedButton16, &QToolButton::clicked, &Tf_mainform::SpeedButton16Click, help_topic::kProject);
    handle(SpeedButton26, &QToolButton::clicked, &Tf_mainform::SpeedButton26Click, help_topic::kProject);
    handle(SpeedButton27, &QToolButton::clicked, &Tf_mainform::SpeedButton27Click);
    handle(SpeedButton21, &QToolButton::clicked, &Tf_mainform::SpeedButton21Click);
    handle(passwordsButton, &QToolButton::clicked, &Tf_mainform::editCollectionPasswords);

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

void Tf_mainform::DisplayHint(const QString& hint)
{
    if (noticeHold->isActive())
        return;
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    setStatusPanelText(bar >= 0 ? hint.mid(bar + 1) : hint);
}

void Tf_mainform::setStatusPanelText(const QString& text)
{
    // A text longer than the panel is cut at its edge: the pointer on the panel shows it whole.
    StatusPanel[0]->setText(text);
    StatusPanel[0]->setToolTip(text);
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
    // Tab into the method group lands on the checked method, and Tab from it leaves the group, as in
    // a radio group of any desktop; the arrow keys move among the methods.
    if ((e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) && !m_movingMethodFocus && rg_sheetButtons &&
        rg_sheetButtons->buttons().contains(qobject_cast<QAbstractButton*>(watched))) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        const bool byTab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        QAbstractButton* checked = rg_sheetButtons->checkedButton();
        if (e->type() == QEvent::FocusOut) {
            m_leavingMethods = byTab && watched == checked;
        } else if (byTab && checked && watched != checked) {
            const bool leaving = m_leavingMethods;
            const bool forward = reason == Qt::TabFocusReason;
            QTimer::singleShot(0, this, [this, checked, leaving, forward, reason] {
                m_movingMethodFocus = true;
                if (!leaving) {
                    checked->setFocus(reason);
                } else {
                    const QList<QAbstractButton*> methods = rg_sheetButtons->buttons();
                    for (int i = 0; i < methods.size() &&
                                    methods.contains(qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
                         ++i)
                        focusNextPrevChild(forward);
                }
                m_movingMethodFocus = false;
                m_leavingMethods = false;
            });
        }
    }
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
    showDataFolderOnTab(s.dataFolder);
    const QString result = QDir(s.dataFolder).filePath(QStringLiteral("Result"));
    if (!QFileInfo(result).isDir() && !QDir().mkpath(result))
        throw IoError(QStringLiteral("Result 폴더를 만들수 없습니다!"));
}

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

QString Tf_mainform::helpTopicForFocus() const
{
    // The "?" button takes no focus: the widget that had it still names the topic. Without one on
    // this window's current tab, the tab itself does.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() != this && focus->window() != m_help)
        return helpTopicOf(focus);
    // The window's own focus child, also while another program's window is the active one.
    focus = focusWidget();
    if (focus && PageControl1->currentWidget()->isAncestorOf(focus))
        return helpTopicOf(focus);
    return helpTopicOf(PageControl1->currentWidget());
}

HelpWindow& Tf_mainform::helpWindow()
{
    if (!m_help)
        m_help = new HelpWindow(*m_services.opener, *m_services.dialogs,
                                helpPageUrl(readVersionSettings(layout().settingsFile).webSite), this);
    return *m_help;
}

void Tf_mainform::showHelp(const QString& topic)
{
    helpWindow().showTopic(topic);
}

HelpWindow* Tf_mainform::helpWindowIfShown() const
{
    return m_help.data();
}

void Tf_mainform::showHelpOver(QWidget* modalDialog, const QString& topic)
{
    helpWindow().showTopicOver(modalDialog, topic);
}

QString Tf_mainform::helpTopicForDialog(const QWidget* dialog) const
{
    const QVariant own = dialog ? dialog->property(kHelpTopicProperty) : QVariant();
    if (own.isValid() && !own.toString().isEmpty())
        return own.toString();
    if (!m_workTopic.isEmpty())
        return m_workTopic;
    return helpTopicForFocus();
}

void Tf_mainform::SpeedButton1Click()
{
    // F1 within the manual itself leaves it where the reader is.
    if (m_help && m_help->isVisible() && QApplication::activeWindow() == m_help) {
        m_help->raise();
        return;
    }
    showHelp(helpTopicForFocus());
}

void Tf_mainform::SpeedButton2Click()
{
    if (!f_about) {
        f_about = new Tf_about(*m_services.clock, *m_services.opener,
                               readVersionSettings(layout().settingsFile).webSite, this);
        f_about->setDialogs(m_services.dialogs);
    }
    f_about->fillNotice();
    f_about->exec();
}

} // namespace gatherly
