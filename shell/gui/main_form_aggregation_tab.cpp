// The main window's aggregation tab ("시트취합"): the data-folder list and the aggregation list with
// their actions and menus, and the run buttons; the checks and the workbook actions (open, print,
// trash, rename) are in main_form_checks.cpp.

#include "shell/gui/main_form.h"
#include "shell/gui/submission_status_panel.h"
#include "shell/gui/form_compare_results.h"
#include "shell/gui/form_widgets.h"
#include "shell/gui/run_summary.h"

#include "shell/gui/result_preview.h"
#include "shell/gui/run_event_pump.h"
#include "shell/gui/value_findings.h"
#include "xlsx/print_out.h"
#include "runs/run_driver.h"
#include "runs/source_conversion.h"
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
#include "workbooks/value_check.h"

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
#include <QPainter>
#include <QStyledItemDelegate>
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
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace gatherly {

namespace {

// The mark after an .xls or .ods entry: it is read through a copy that LibreOffice converts first.
const QString kConversionMark = QStringLiteral("변환 필요");

// Paints the entry as usual, then the mark in the theme's muted text colour after its name; the
// item's text stays the file name.
class ConversionMarkDelegate : public widgets::SpacedRowsDelegate {
public:
    using SpacedRowsDelegate::SpacedRowsDelegate;
    // Two cases by the entry's text alone: an entry that needs no conversion is painted by the
    // base item painting and nothing more. A marked entry is painted from a copy of the option
    // with a shortened name, and the mark is then drawn beside it with the same painter.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The display text is the file name as the list holds it, and needsConversion decides from
        // it whether the mark is drawn.
        const QString name = index.data(Qt::DisplayRole).toString();
        if (!needsConversion(name))
            return QStyledItemDelegate::paint(painter, option, index);
        // In a narrow list the name gives way in its middle, so the mark stays in view whole.
        QStyleOptionViewItem shown(option);
        // The copy is filled from the index first, so shown.text holds the full name before it may
        // be shortened.
        initStyleOption(&shown, index);
        const QFontMetrics metrics(option.font);
        const QString mark = QStringLiteral("(") + kConversionMark + QLatin1Char(')');
        // The room for the name is the row width less the mark and five average characters. For
        // example, with a 300-pixel row, a 60-pixel mark and 7-pixel characters, the room is 300 -
        // 60 - 35 = 205, so a 250-pixel name is shortened in its middle to 205 pixels.
        const int room = option.rect.width() - metrics.horizontalAdvance(mark) - 5 * metrics.averageCharWidth();
        if (metrics.horizontalAdvance(name) > room)
            shown.text = metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0));
        // The item is drawn with the list's own style when the option names a widget, otherwise
        // with the application's style.
        const QStyle* style = shown.widget ? shown.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, shown.widget);
        // The mark starts three average characters after the shown (possibly shortened) name,
        // measured from the row's left edge. Of the five characters kept free at 457, three are
        // this gap and two are slack at the right.
        QRect area =
            option.rect.adjusted(metrics.horizontalAdvance(shown.text) + 3 * metrics.averageCharWidth(), 0, 0, 0);
        // Saving and restoring the painter keeps the mark's pen from carrying over into the next
        // items painted with the same painter.
        painter->save();
        // On a selected row the mark takes the highlighted-text colour so it stays readable on the
        // highlight; otherwise it takes the placeholder colour, the theme's muted text.
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::PlaceholderText));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, mark);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base size hint already includes the spaced rows. Only marked entries widen it, by "
        // (mark)" and three average characters, which matches the gap that paint leaves before the
        // mark.
        QSize size = SpacedRowsDelegate::sizeHint(option, index);
        if (needsConversion(index.data(Qt::DisplayRole).toString()))
            size.rwidth() +=
                QFontMetrics(option.font).horizontalAdvance(QStringLiteral(" (") + kConversionMark + QLatin1Char(')')) +
                3 * QFontMetrics(option.font).averageCharWidth();
        return size;
    }
};

// Marks the .xls and .ods entries of a list: the painted mark, and a tooltip that says why.
void markConversions(QListWidget* list)
{
    // Every item that needs conversion gets the tooltip; the others are left as they are. The
    // lists are cleared and refilled before each call here, so their items are fresh.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (needsConversion(item->text()))
            item->setToolTip(QStringLiteral("변환 필요: 읽기 전에 LibreOffice로 .xlsx 사본을 만듭니다(원본은 그대로)"));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Building the tab

void Tf_mainform::buildActions()
{
    // Each action is owned by the window. Its icon comes from the glyph helper for the pixmaps it
    // draws, and from the style's standard icons for all others.
    auto make = [this](const QString& name, const QString& text, const QString& hint, QStyle::StandardPixmap icon,
                       QKeySequence key = {}) {
        auto* a = new QAction(widgets::isGlyph(icon) ? widgets::glyphIcon(style(), icon, palette())
                                                     : style()->standardIcon(icon),
                              text, this);
        a->setObjectName(name);
        // The tooltip names the key, so the shortcut can be learnt from the mouse.
        a->setToolTip(key.isEmpty()
                          ? hint
                          : hint + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')'));
        // The status tip keeps the hint without the key, so the status bar shows the plain hint.
        a->setStatusTip(hint);
        if (!key.isEmpty()) {
            // WindowShortcut lets the key act anywhere in this window; keys are given only to the
            // data-folder side's actions.
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        // Adding the action to the window is what makes its shortcut live even though the action's
        // buttons sit on the aggregation tab.
        addAction(a); // shortcuts work wherever the focus is in the window, on either tab
        return a;
    };
    // F5 to F9 belong to the data-folder list's actions. The aggregation list's actions (sort,
    // open, print, up, down) have no keys, so the two open and print pairs never clash.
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
    // The sort action's checked state is never left to the action itself. a_sortExecute and
    // aggregationListChanged set it from m_aggregation.sorting() after each change.
    a_sort = make(QStringLiteral("a_sort"), QStringLiteral("소트"),
                  QStringLiteral("파일이름순으로 소트 합니다. 또는 해제합니다."), QStyle::SP_FileDialogListView);
    // Pressed while the list keeps itself sorted.
    a_sort->setCheckable(true);
    a_excel1 = make(QStringLiteral("a_excel1"), QStringLiteral("엑셀파일오픈"),
                    QStringLiteral("선택한 엑셀파일을 오픈합니다."), QStyle::SP_DialogOpenButton);
    a_sheetprint1 =
        make(QStringLiteral("a_sheetprint1"), QStringLiteral("시트출력"),
             QStringLiteral("선택된 엑셀파일의 작업대상Sheet를 인쇄합니다."), QStyle::SP_FileDialogDetailedView);
    a_up = make(QStringLiteral("a_up"), QStringLiteral("위로이동"),
                QStringLiteral("선택한 엑셀파일 위치를 위로 이동합니다."), QStyle::SP_ArrowUp);
    a_down = make(QStringLiteral("a_down"), QStringLiteral("아래로이동"),
                  QStringLiteral("선택한 엑셀파일 위치를 아래로 이동합니다."), QStyle::SP_ArrowDown);

    // PopupMenu1 serves the data-folder side and PopupMenu2 the aggregation side; the end of
    // buildAggregationTab wires each to its side's widgets.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({a_renew, a_excel, a_sheetprint, a_delete, a_rename});
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addActions({a_sort, a_excel1, a_sheetprint1, a_up, a_down});
}

// The actions must already exist (buildActions), because the tab's buttons take them as their
// default actions. The tab is split into four panes: the data-folder list, the move buttons, the
// aggregation list, and the run area.
QWidget* Tf_mainform::buildAggregationTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet2"));
    auto* outer = new QHBoxLayout(tab);
    auto* splitter = new QSplitter(Qt::Horizontal, tab);
    outer->addWidget(splitter);

    // With setDefaultAction the button follows the action's icon, text, tooltip and enabled state,
    // and clicking it triggers the action and so its handler.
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
    // The caption set here is replaced with the counted caption whenever the list is refilled
    // (setDataFolderCaption).
    Panel9 = widgets::headerPanel(left, QStringLiteral("Panel9"), dataFolderCaptionAtStart());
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
    subfoldersCheck = new QCheckBox(QStringLiteral("하위 폴더 포함"), left);
    subfoldersCheck->setObjectName(QStringLiteral("subfoldersCheck"));
    subfoldersCheck->setAccessibleName(QStringLiteral("하위 폴더 포함"));
    subfoldersCheck->setToolTip(
        QStringLiteral("데이터 폴더의 하위 폴더(Result 폴더와 숨은 폴더 제외)에 있는 통합문서도 목록에 넣습니다"));
    leftColumn->addWidget(subfoldersCheck);
    // The side given here is what the drop callbacks below capture as `onto`.
    auto* dataList = new WorkbookListWidget(WorkbookListSide::DataFolder, left);
    FileListBox1 = dataList;
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileListBox1->setItemDelegate(new ConversionMarkDelegate(FileListBox1));
    // The list's accessible name starts as the panel's caption and is kept equal to it by
    // setDataFolderCaption.
    FileListBox1->setAccessibleName(Panel9->text());
    leftColumn->addWidget(FileListBox1, 1);

    // Middle: the four move buttons.
    auto* middle = new QWidget(splitter);
    auto* middleColumn = new QVBoxLayout(middle);
    middleColumn->addStretch(1);
    // The button field is a reference to the member pointer, so the loop below assigns
    // SpeedButton6 to SpeedButton9 themselves even through the const array.
    const struct {
        QToolButton*& button;
        const char* name;
        QStyle::StandardPixmap icon;
        QString hint;
        QString accessibleName; // the arrow says it to the eye; this says it to a screen reader
    } moves[] = {
        {SpeedButton6, "SpeedButton6", QStyle::SP_MediaSeekForward,
         QStringLiteral("전체목록이 취합할 파일로 이동됩니다."), QStringLiteral("전체 이동")},
        {SpeedButton7, "SpeedButton7", QStyle::SP_ArrowRight, QStringLiteral("선택한 것만 취합할 파일로 이동합니다."),
         QStringLiteral("선택한 파일 이동")},
        {SpeedButton8, "SpeedButton8", QStyle::SP_ArrowLeft,
         QStringLiteral("선택한 것만 취합할 파일에서 제외시킵니다. (Delete)"), QStringLiteral("선택한 파일 제외")},
        {SpeedButton9, "SpeedButton9", QStyle::SP_MediaSeekBackward, QStringLiteral("전체 취합할 파일을 제외시킵니다."),
         QStringLiteral("전체 제외")},
    };
    for (const auto& move : moves) {
        // Each move button is made with its icon and hint, and the accessible name adds in words
        // what the arrow shows.
        move.button = widgets::iconButton(middle, QString::fromLatin1(move.name), move.icon, move.hint);
        move.button->setAccessibleName(move.accessibleName);
        middleColumn->addWidget(move.button);
    }
    middleColumn->addStretch(1);

    // The aggregation list, its panel and its buttons.
    auto* listSide = new QWidget(splitter);
    listSide->setObjectName(QStringLiteral("AggregationSide"));
    auto* listColumn = new QVBoxLayout(listSide);
    listColumn->setContentsMargins(0, 0, 0, 0);
    Panel10 = widgets::headerPanel(listSide, QStringLiteral("Panel10"), aggregationCaptionAtStart());
    listColumn->addWidget(Panel10);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(actionButton(listSide, a_sort, QStringLiteral("a_sortButton")));
    listButtons->addWidget(actionButton(listSide, a_excel1, QStringLiteral("a_excel1Button")));
    listButtons->addWidget(actionButton(listSide, a_sheetprint1, QStringLiteral("a_sheetprint1Button")));
    listButtons->addWidget(actionButton(listSide, a_up, QStringLiteral("a_upButton")));
    listButtons->addWidget(actionButton(listSide, a_down, QStringLiteral("a_downButton")));
    listButtons->addStretch(1);
    listColumn->addLayout(listButtons);
    auto* aggregationList = new WorkbookListWidget(WorkbookListSide::Aggregation, listSide);
    ListBox1 = aggregationList;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setItemDelegate(new ConversionMarkDelegate(ListBox1));
    ListBox1->setAccessibleName(Panel10->text());
    listColumn->addWidget(ListBox1, 1);
    // Both lists get the same three callbacks, told apart only by the side each was made with.
    for (WorkbookListWidget* list : {dataList, aggregationList}) {
        const WorkbookListSide onto = list->side();
        // The refusal callback asks the window whether a drop would do anything, without changing
        // either list.
        list->refusal = [this, onto](const DraggedWorkbooks& dragged, int row) {
            return workbookDropRefusal(onto, dragged, row);
        };
        // The drop runs guarded: an exception goes to the generic error box and the drop reports
        // false, as `done` stays false.
        list->drop = [this, onto](const DraggedWorkbooks& dragged, int row) {
            bool done = false;
            guarded([&] { done = dropWorkbooks(onto, dragged, row); });
            return done;
        };
        // An empty refusal means the drop does something, so nothing is shown.
        list->showRefusal = [this](const QString& why) {
            if (!why.isEmpty())
                showStatusNotice(why);
        };
    }
    // Delete in the aggregation list takes the selected entries out of it (the files stay).
    auto* removeKey = new QAction(ListBox1);
    removeKey->setShortcut(QKeySequence::Delete);
    removeKey->setShortcutContext(Qt::WidgetShortcut);
    ListBox1->addAction(removeKey);
    connect(removeKey, &QAction::triggered, this, [this] { guarded([this] { SpeedButton8Click(); }); });

    // Right: sheet check, run, options, log.
    auto* right = new QWidget(splitter);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    auto* runRow = new QHBoxLayout;
    SpeedButton17 =
        widgets::iconButton(right, QStringLiteral("SpeedButton17"), QStyle::SP_DialogApplyButton,
                            QStringLiteral("취합할 엑셀파일의 시트가 동일한 이름으로 되어 있는지 검사합니다."),
                            QStringLiteral(" 시트검사"));
    // The run button gets no hint of its own, only its caption.
    SpeedButton15 = widgets::iconButton(right, QStringLiteral("SpeedButton15"), QStyle::SP_MediaPlay, QString(),
                                        QStringLiteral(" 프로젝트 실행"));
    formCompareButton = widgets::iconButton(
        right, QStringLiteral("formCompareButton"), QStyle::SP_FileDialogContentsView,
        QStringLiteral("취합할 엑셀파일의 서식(제목, 병합, 수식, 자료 행, 열 너비, 행 높이)이 첫 번째 파일과 같은지 "
                       "비교합니다."),
        QStringLiteral("서식비교"));
    // The row's order is the order of addWidget, not of creation: sheet check, form comparison,
    // value check, run, and then the two result buttons.
    runRow->addWidget(SpeedButton17);
    valueCheckButton = widgets::iconButton(
        right, QStringLiteral("valueCheckButton"), QStyle::SP_MessageBoxWarning,
        QStringLiteral("대부분의 파일에 숫자가 있는 자리에 숫자가 아닌 값(글자로 된 숫자, 빈 글자, 오류값, 값이 "
                       "없는 수식)이 있는지 검사합니다."),
        QStringLiteral("값검사"));
    runRow->addWidget(formCompareButton);
    runRow->addWidget(valueCheckButton);
    runRow->addWidget(SpeedButton15);
    lastResultButton =
        widgets::iconButton(right, QStringLiteral("lastResultButton"), QStyle::SP_DialogOpenButton,
                            QStringLiteral("이 프로젝트의 마지막 결과 파일을 엽니다."), QStringLiteral("결과 열기"));
    resultFolderButton = widgets::iconButton(right, QStringLiteral("resultFolderButton"), QStyle::SP_DirOpenIcon,
                                             QStringLiteral("이 프로젝트의 마지막 결과 파일이 있는 폴더를 엽니다."),
                                             QStringLiteral("결과 폴더"));
    runRow->addWidget(lastResultButton);
    runRow->addWidget(resultFolderButton);
    runRow->addStretch(1);
    rightColumn->addLayout(runRow);
    auto* optionRow = new QHBoxLayout;
    // Unchecked at start. makeRunContext reads the box at each click as showProcess.
    CheckBox1 = new QCheckBox(QStringLiteral("취합과정 보기"), right);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(false);
    CheckBox2 = new QCheckBox(QStringLiteral("시트검사후 오류파일 자동제외"), right);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setChecked(true);
    SpeedButton21 = widgets::iconButton(right, QStringLiteral("SpeedButton21"), QStyle::SP_DialogResetButton,
                                        QStringLiteral("로그 화면 내용을 지웁니다."), QStringLiteral("로그 지우기"));
    passwordsButton = widgets::iconButton(
        right, QStringLiteral("passwordsButton"), QStyle::SP_DialogSaveButton,
        QStringLiteral("암호로 보호된 통합 문서를 열 암호와 결과 파일 암호를 정합니다."), QStringLiteral("취합 암호"));
    // The button carries the passwords topic under kHelpTopicProperty.
    passwordsButton->setProperty(kHelpTopicProperty, help_topic::kPasswords);
    optionRow->addWidget(CheckBox1);
    optionRow->addWidget(CheckBox2);
    optionRow->addWidget(passwordsButton);
    optionRow->addStretch(1);
    optionRow->addWidget(SpeedButton21);
    rightColumn->addLayout(optionRow);
    auto* progressRow = new QHBoxLayout;
    Label13 = new QLabel(right);
    Label13->setObjectName(QStringLiteral("Label13"));
    Label13->setMinimumWidth(70);
    Gauge1 = new QProgressBar(right);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    // The gauge runs from 0 to 100.
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->setAccessibleName(QStringLiteral("진행률"));
    progressRow->addWidget(Label13);
    runTimeLabel = new QLabel(right);
    runTimeLabel->setObjectName(QStringLiteral("runTimeLabel"));
    progressRow->addWidget(runTimeLabel);
    progressRow->addWidget(Gauge1, 1);
    rightColumn->addLayout(progressRow);
    memo1 = new QPlainTextEdit(right);
    memo1->setObjectName(QStringLiteral("memo1"));
    // The log is read-only and keeps no undo history, so appended lines do not pile up undo steps.
    memo1->setReadOnly(true);
    memo1->setUndoRedoEnabled(false);
    // A log line reads whole: a long one wraps at the view's edge rather than running off sideways.
    memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping follows the view's width. A scroll bar that is always present keeps that width
    // fixed, so lines are not wrapped again when the log grows past one screen.
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setToolTip(QStringLiteral("취합내역을 표시하고 Log파일에 저장합니다."));
    memo1->setStatusTip(memo1->toolTip());
    memo1->setAccessibleName(QStringLiteral("취합 로그"));
    memo1->setAccessibleDescription(memo1->toolTip());
    // The log shares its place with the status of the returns against the project's roster.
    auto* logTabs = new QTabWidget(right);
    logTabs->setObjectName(QStringLiteral("logTabs"));
    logTabs->setAccessibleName(QStringLiteral("로그와 제출 현황"));
    logTabs->tabBar()->setAccessibleName(QStringLiteral("로그와 제출 현황"));
    logTabs->addTab(memo1, QStringLiteral("로그"));
    // The status panel is a child of the run area. Its services are lambdas that read the window
    // when called, and runFromButton finds the panel again with findChild.
    logTabs->addTab(new SubmissionStatusPanel(right, submissionStatusServices()), QStringLiteral("제출 현황"));
    rightColumn->addWidget(logTabs, 1);

    splitter->addWidget(left);
    splitter->addWidget(middle);
    splitter->addWidget(listSide);
    splitter->addWidget(right);
    // The stretch factors 2, 0, 2, 4 share out extra width. For example, 80 more pixels go roughly
    // 20 to each list, 40 to the run area and none to the move buttons.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 2);
    splitter->setStretchFactor(3, 4);

    // A right click on a side's container, its caption panel or its list raises that side's menu,
    // not the default one.
    for (QWidget* w : {static_cast<QWidget*>(left), static_cast<QWidget*>(Panel9), static_cast<QWidget*>(FileListBox1)})
        w->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QWidget* w :
         {static_cast<QWidget*>(listSide), static_cast<QWidget*>(Panel10), static_cast<QWidget*>(ListBox1)})
        w->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click point arrives in the clicked widget's own coordinates, so it is mapped through
    // that same widget to place the menu under the mouse.
    for (QWidget* w : {static_cast<QWidget*>(left), static_cast<QWidget*>(Panel9), static_cast<QWidget*>(FileListBox1)})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { PopupMenu1->popup(w->mapToGlobal(at)); });
    for (QWidget* w :
         {static_cast<QWidget*>(listSide), static_cast<QWidget*>(Panel10), static_cast<QWidget*>(ListBox1)})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { PopupMenu2->popup(w->mapToGlobal(at)); });
    return tab;
}

// ---------------------------------------------------------------------------------------------------
// The two lists

void Tf_mainform::setDataFolderListFolder(const QString& folder)
{
    // The folder recorded here is the one the list's names belong to. currentDataFolderFile builds
    // paths against it, and a_renewExecute falls back to it when the field is empty.
    m_dataFolderListFolder = folder;
}

void Tf_mainform::setDataFolderCaption(const QString& caption)
{
    // The panel's text and the list's accessible name change together, so a screen reader hears
    // the count that is shown.
    Panel9->setText(caption);
    FileListBox1->setAccessibleName(caption);
}

void Tf_mainform::setAggregationCaption(const QString& caption)
{
    Panel10->setText(caption);
    ListBox1->setAccessibleName(caption);
}

void Tf_mainform::refillDataFolderList(const QStringList& names)
{
    // Clearing drops the old items and their tooltips; the new items are marked again.
    FileListBox1->clear();
    FileListBox1->addItems(names);
    markConversions(FileListBox1);
}

// The names come in the list's order, whatever order they were selected in.
QStringList Tf_mainform::selectedDataFolderNames() const
{
    QStringList names;
    for (int i = 0; i < FileListBox1->count(); ++i)
        if (FileListBox1->item(i)->isSelected())
            names << FileListBox1->item(i)->text();
    return names;
}

// This needs an item that is both current and selected; otherwise the result is empty, so a
// current row left over after a deselection opens nothing.
QString Tf_mainform::currentDataFolderFile() const
{
    const QListWidgetItem* item = FileListBox1->currentItem();
    if (!item || !item->isSelected())
        return {};
    return QDir(m_dataFolderListFolder).filePath(item->text());
}

// The view is rebuilt from m_aggregation, which holds the order. The selection is carried over by
// name, and the signal blocker keeps the clearing and reselecting from reaching any handler of the
// list's signals.
void Tf_mainform::syncListBox1(int currentRow)
{
    QStringList selected;
    for (const QListWidgetItem* item : ListBox1->selectedItems())
        selected << item->text();
    const QSignalBlocker block(ListBox1);
    ListBox1->clear();
    ListBox1->addItems(m_aggregation.names());
    markConversions(ListBox1);
    for (int i = 0; i < ListBox1->count(); ++i)
        if (selected.contains(ListBox1->item(i)->text()))
            ListBox1->item(i)->setSelected(true);
    // A row out of range, such as the -1 from SpeedButton9Click, leaves no current row. NoUpdate
    // sets the current row without touching the selection just restored.
    if (currentRow >= 0 && currentRow < ListBox1->count())
        ListBox1->setCurrentRow(currentRow, QItemSelectionModel::NoUpdate);
}

void Tf_mainform::aggregationListChanged(const QList<int>& selectEntries, int currentRow)
{
    // syncListBox1 reselects what was selected by name. Clearing first means only the given
    // entries end up selected.
    ListBox1->clearSelection();
    syncListBox1(currentRow);
    // item() returns null for an entry out of range, so such an entry is passed over rather than
    // dereferenced.
    for (const int entry : selectEntries)
        if (QListWidgetItem* item = ListBox1->item(entry))
            item->setSelected(true);
    setAggregationCaption(aggregationCaptionWithCount(m_aggregation.count()));
    // The sort toggle is set from the list itself, so it stays right whichever change turned
    // sorting off.
    a_sort->setChecked(m_aggregation.sorting());
}

namespace {

// The dragged names that still stand at their rows in `names` (the list may have changed since).
bool draggedFrom(const QStringList& names, const DraggedWorkbooks& dragged)
{
    // rows and names are read as parallel lists. For example, a drag of row 2 named "a.xlsx" fails
    // once a refresh has put "b.xlsx" at row 2 or left fewer than three rows. An empty drag
    // passes.
    for (qsizetype i = 0; i < dragged.rows.size(); ++i)
        if (dragged.rows.at(i) < 0 || dragged.rows.at(i) >= names.size() ||
            names.at(dragged.rows.at(i)) != dragged.names.at(i))
            return false;
    return true;
}

} // namespace

// The refusals are checked in order: first a running run, then a drop onto the list it came from
// (for the data folder), and then stale rows. Each refusal is a sentence for the status bar, and
// an empty string lets the drop go ahead.
QString Tf_mainform::workbookDropRefusal(WorkbookListSide onto, const DraggedWorkbooks& dragged, int row) const
{
    if (m_runActive)
        return QStringLiteral("취합을 실행하는 동안에는 목록을 바꿀 수 없습니다.");
    if (dragged.from == WorkbookListSide::DataFolder) {
        if (onto == WorkbookListSide::DataFolder)
            return QStringLiteral("통합문서를 취합할 파일 목록으로 끌어다 놓으십시오.");
        QStringList shown;
        for (int i = 0; i < FileListBox1->count(); ++i)
            shown << FileListBox1->item(i)->text();
        if (!draggedFrom(shown, dragged))
            return QStringLiteral("Data폴더 목록이 바뀌었습니다. 다시 끌어다 놓으십시오.");
        // The trial works on a copy, so finding out whether anything would be added leaves the
        // real list untouched. An empty result from insertAt means every dragged name is already
        // there.
        AggregationList trial = m_aggregation;
        if (trial.insertAt(dragged.names, row).isEmpty())
            return dragged.names.size() == 1
                       ? QStringLiteral("%1은(는) 이미 취합할 파일 목록에 있습니다.").arg(dragged.names.first())
                       : QStringLiteral("끌어 온 통합문서는 모두 이미 취합할 파일 목록에 있습니다.");
        return {};
    }
    if (!draggedFrom(m_aggregation.names(), dragged))
        return QStringLiteral("취합할 파일 목록이 바뀌었습니다. 다시 끌어다 놓으십시오.");
    // A drag from the aggregation list onto the data folder is a removal, which always does
    // something once its rows are known to be current.
    if (onto == WorkbookListSide::DataFolder)
        return {};
    AggregationList trial = m_aggregation;
    trial.moveRows(dragged.rows, row);
    // A move that leaves the names in the same order, such as dropping a row onto its own place,
    // is refused.
    if (trial.names() == m_aggregation.names())
        return QStringLiteral("그 자리에 놓으면 순서가 바뀌지 않습니다.");
    return {};
}

bool Tf_mainform::dropWorkbooks(WorkbookListSide onto, const DraggedWorkbooks& dragged, int row)
{
    // The refusal is asked again at the drop, so the drop acts on the lists as they are now and
    // not only as they were while dragging.
    const QString refusal = workbookDropRefusal(onto, dragged, row);
    if (!refusal.isEmpty()) {
        showStatusNotice(refusal);
        return false;
    }
    if (dragged.from == WorkbookListSide::DataFolder) {
        // As the move button adds the selected names, at the drop's place.
        const QList<int> added = m_aggregation.insertAt(dragged.names, row);
        aggregationListChanged(added, added.first());
        // For example, 5 dragged names of which 2 were already listed give 3 added and 2 skipped,
        // and the notice names both counts.
        const qsizetype skipped = dragged.names.size() - added.size();
        showStatusNotice(skipped == 0 ? QStringLiteral("%1개를 취합할 파일 목록에 넣었습니다.").arg(added.size())
                                      : QStringLiteral("%1개를 취합할 파일 목록에 넣었습니다. %2개는 이미 있습니다.")
                                            .arg(added.size())
                                            .arg(skipped));
    } else if (onto == WorkbookListSide::DataFolder) {
        // As the remove button takes the selected entries out.
        m_aggregation.removeAt(dragged.rows);
        aggregationListChanged({}, 0);
        showStatusNotice(QStringLiteral("%1개를 취합할 파일 목록에서 뺐습니다.").arg(dragged.rows.size()));
    } else {
        // An order set by hand is the user's: a list that kept itself sorted stops doing so.
        const bool wasSorting = m_aggregation.sorting();
        if (wasSorting)
            m_aggregation.toggleSort();
        const QList<int> moved = m_aggregation.moveRows(dragged.rows, row);
        aggregationListChanged(moved, moved.first());
        if (wasSorting)
            showStatusNotice(QStringLiteral("순서를 직접 바꾸어 파일이름순 소트를 해제하였습니다."));
    }
    return true;
}

// Every name the data-folder list shows, in its order, goes to the aggregation list. Row 0 becomes
// current and the selection is carried over by name.
void Tf_mainform::SpeedButton6Click()
{
    QStringList all;
    for (int i = 0; i < FileListBox1->count(); ++i)
        all << FileListBox1->item(i)->text();
    m_aggregation.moveAll(all);
    syncListBox1(0);
    setAggregationCaption(aggregationCaptionWithCount(m_aggregation.count()));
}

// Only the selected data-folder names are taken. The aggregation list keeps its current row, and
// the caption is recounted.
void Tf_mainform::SpeedButton7Click()
{
    m_aggregation.moveSelected(selectedDataFolderNames());
    syncListBox1(ListBox1->currentRow());
    setAggregationCaption(aggregationCaptionWithCount(m_aggregation.count()));
}

// The selected rows are collected as indices, in list order, and removed. No entry stays selected,
// and row 0 becomes current.
void Tf_mainform::SpeedButton8Click()
{
    QList<int> selected;
    for (int i = 0; i < ListBox1->count(); ++i)
        if (ListBox1->item(i)->isSelected())
            selected << i;
    m_aggregation.removeAt(selected);
    aggregationListChanged({}, 0);
}

void Tf_mainform::SpeedButton9Click()
{
    // After clearing, -1 leaves no current row, because there are no rows.
    m_aggregation.clear();
    aggregationListChanged({}, -1);
}

void Tf_mainform::a_renewExecute()
{
    // The typed data folder is used when it has one; an empty field lists the folder shown last.
    const QString folder = e_datafolder->text();
    const QString target = folder.isEmpty() ? m_dataFolderListFolder : folder;
    // A folder that no longer exists: the error box, and the list keeps what it showed.
    const QStringList names = listDataFolderOnTab(target);
    // The folder is recorded only after it has been listed. A listing that ends the handler
    // therefore leaves both the recorded folder and the list as they were.
    setDataFolderListFolder(target);
    refillDataFolderList(names);
    setDataFolderCaption(dataFolderCaptionWithCount(FileListBox1->count()));
}

void Tf_mainform::a_sortExecute()
{
    // Toggling changes m_aggregation's order or ends its sorting, and the view follows it.
    m_aggregation.toggleSort();
    syncListBox1(ListBox1->currentRow());
    // A checkable action flips itself when triggered, so its state is set back from the list to
    // stay in step with it.
    a_sort->setChecked(m_aggregation.sorting());
}

void Tf_mainform::a_upExecute()
{
    // up() returns the row that the entry now stands at, which becomes the current row. The
    // selection is carried over by name.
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
    // The context is built first, and so is the preview it uses. The submission status panel may
    // decline to let the run go ahead, and then nothing starts.
    RunContext context = makeRunContext();
    if (auto* status = findChild<SubmissionStatusPanel*>();
        status && !status->prepareRun(context.aggregationList, context.rosterLines))
        return;
    // Clicks and keys on the window and the preview wait out the run; a close request does not.
    const RunInputBlock inputBlock({this, findChild<ResultPreviewWindow*>(QStringLiteral("ResultPreviewWindow"))});
    // The flags are set before the run, and any close request left from earlier is dropped so it
    // cannot act on this run.
    m_runActive = true;
    m_stopAsked = false;
    m_inRun = true;
    m_pendingCloseOf.clear();
    // The start time is taken from the injected clock, and the summary's elapsed seconds are
    // measured against it.
    const QDateTime started = m_services.clock->now();
    // Whatever the run throws resets both flags before it travels on to guarded's error box, so
    // the window is not left thinking a run is under way.
    try {
        SpeedButton15Click(context);
    } catch (...) {
        m_runActive = false;
        m_inRun = false;
        throw;
    }
    // The run has ended, but m_inRun stays true through what it shows afterwards: the failure box
    // or the summary.
    m_runActive = false;
    try {
        // A failure takes precedence. A run with neither a failure nor a saved result shows no
        // summary.
        if (context.failure)
            explainRunFailure(*context.failure);
        else if (!context.savedResultPath.isEmpty()) {
            registerLastResult(context.savedResultPath);
            // One line in words for the whole run, in the log and the status bar (and so told to a
            // screen reader). Method C's result has a sheet per workbook: its files are counted alone.
            std::optional<int> rows;
            // Rows are counted only outside method C and when a result sheet exists; otherwise the
            // summary counts files alone.
            if (context.settings.method != AggregationMethod::C && m_excel.ResultSheet)
                rows = resultRows(*m_excel.ResultSheet);
            // The elapsed time is in whole seconds; for example, a run ending 65 seconds after its
            // start passes 65.
            const QString summary =
                runSummaryLine(context.aggregationList.size(), rows, started.secsTo(m_services.clock->now()));
            m_log.flogsave(summary);
            showStatusNotice(summary);
        }
    } catch (...) {
        m_inRun = false;
        throw;
    }
    m_inRun = false;
    // A close that came while a dialog of the run was up: the run is over now, so the window's usual
    // question, or the preview simply closes (and is cleared).
    if (QWidget* closing = m_pendingCloseOf.data()) {
        m_pendingCloseOf.clear();
        closing->close();
    }
}

void Tf_mainform::registerLastResult(const QString& path)
{
    // The registration is no edit of the user's: a saved project stays saved, its file rewritten
    // with the new completed workbook; an unsaved one keeps it for its next save.
    {
        // Blocking the field's signals keeps this change from reaching whatever listens to edits
        // of it.
        const QSignalBlocker block(e_completefile);
        e_completefile->setText(path);
    }
    // Only a saved project with a known file is rewritten. Its controls match that file, so
    // currentSettings differs from it only in the completed workbook.
    if (!m_unsaved && !m_projectFilePath.isEmpty())
        writeProjectFile(m_projectFilePath, currentSettings());
}

void Tf_mainform::lastResultButtonClick()
{
    WorkbookActionContext c = makeWorkbookActionContext();
    // The field's text goes to openCompletedFile as it stands.
    openCompletedFile(c, e_completefile->text());
}

void Tf_mainform::resultFolderButtonClick()
{
    // The path is trimmed, so a field holding only spaces counts as no registered result.
    const QString result = e_completefile->text().trimmed();
    if (result.isEmpty()) {
        m_services.dialogs->message(QStringLiteral("완료 파일이 등록되어 있지 않습니다!"));
        return;
    }
    // absolutePath gives the result's folder; a relative path is resolved against the working
    // directory.
    const QString folder = QFileInfo(result).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        m_services.dialogs->message(folder + QStringLiteral(" 폴더가 없습니다."), MessageIcon::Warning);
        return;
    }
    // A missing opener and a failed open end in the same warning.
    if (!m_services.opener || !m_services.opener->open(folder))
        m_services.dialogs->message(folderOpenRefusal(folder), MessageIcon::Warning);
}

// The log names a failure by its code, on a line that may run past the view: the box says it in
// plain words, with the workbook, the engine's reason and what to do, and the workbook is selected
// in the list for the user to act on.
void Tf_mainform::explainRunFailure(const RunContext::Failure& failure)
{
    // The box is built line by line. The workbook line appears only when the failure names a
    // workbook.
    QString text = QStringLiteral("취합 중에 오류가 나서 취합을 취소하였습니다. 결과는 저장하지 않았습니다.\n\n");
    if (!failure.workbook.isEmpty())
        text += QStringLiteral("통합문서: ") + failure.workbook + QLatin1Char('\n');
    // The reason falls back to the log line. The log line is added separately only when there is a
    // reason, so it is never shown twice.
    text += QStringLiteral("까닭: ") + (failure.reason.isEmpty() ? failure.line : failure.reason) + QLatin1Char('\n');
    if (!failure.reason.isEmpty())
        text += QStringLiteral("로그: ") + failure.line + QLatin1Char('\n');
    // A failure counts as a sheet problem when the log line holds one of two sheet messages or the
    // reason mentions a sheet; this picks the advice below.
    const bool sheetProblem = failure.line.contains(QStringLiteral("시트가 없거나")) ||
                              failure.line.contains(QStringLiteral("시트명이 잘못")) ||
                              failure.reason.contains(QStringLiteral("시트"));
    text += QLatin1Char('\n');
    // The advice has three cases: no workbook points to the project tab's sheet and range, a sheet
    // problem points to the sheet check, and any other failure points to opening the workbook and
    // the form comparison.
    if (failure.workbook.isEmpty())
        text += QStringLiteral("할 일: 프로젝트 탭의 시트명과 범위를 확인하고 다시 실행하십시오.");
    else if (sheetProblem)
        text += QStringLiteral("할 일: [시트검사]로 프로젝트의 시트가 없는 통합문서를 찾아 고치거나 목록에서 빼고 "
                               "다시 실행하십시오.");
    else
        text += QStringLiteral("할 일: 이 통합문서를 열어 확인하고([서식비교]로 서식이 다른 곳을 찾을 수 있습니다), "
                               "고치거나 목록에서 빼고 다시 실행하십시오.");
    text += QStringLiteral("\n로그 코드의 뜻은 도움말(F1)에 있습니다.");

    // The first entry whose name matches exactly becomes current, is selected and is scrolled into
    // view; with no match, the selection is simply left cleared.
    if (!failure.workbook.isEmpty()) {
        ListBox1->clearSelection();
        for (int i = 0; i < ListBox1->count(); ++i)
            if (ListBox1->item(i)->text() == failure.workbook) {
                ListBox1->setCurrentRow(i);
                ListBox1->item(i)->setSelected(true);
                ListBox1->scrollToItem(ListBox1->item(i));
                break;
            }
    }
    // The box points to the log codes in the manual: F1 on it opens them.
    asWorkOf(help_topic::kLogCodes,
             [&] { m_services.dialogs->message(text, MessageIcon::Error, QStringLiteral("취합 오류")); });
}

QRect Tf_mainform::runAreaOnScreen() const
{
    // The area starts as a null rectangle, and the union grows it to cover the count label, the
    // gauge and the log on screen. The preview is placed against this area.
    QRect area;
    for (const QWidget* w : {static_cast<const QWidget*>(Label13), static_cast<const QWidget*>(Gauge1),
                             static_cast<const QWidget*>(memo1)})
        area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return area;
}

RunContext Tf_mainform::makeRunContext()
{
    // Every value is read from the controls at click time; a run started later reads them afresh.
    RunContext c;
    c.settings = currentSettings();
    c.aggregationList = m_aggregation.names();
    c.showProcess = CheckBox1->isChecked();
    c.protectedPaths = {m_projectFilePath, m_log.logFilePath()};
    // The result password comes from the collection's passwords as they stand at the click.
    c.resultPassword = m_collectionPasswords->resultPassword();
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
    // The run can ask for the data-folder list to be read again; that refresh runs guarded like a
    // click on a_renew.
    c.refreshDataFolderList = [this] { guarded([this] { a_renewExecute(); }); };
    c.opener = m_services.opener;
    // "취합과정 보기": one preview window, made on first use, shows the result sheet as it grows.
    auto* preview = findChild<ResultPreviewWindow*>(QStringLiteral("ResultPreviewWindow"));
    if (!preview) {
        preview = new ResultPreviewWindow(this);
        // Closing the preview asks whether to stop the run, just as the main window's close box
        // does.
        preview->setCloseRequestHandler([this] { requestRunStop(); });
    }
    // The placement is taken again at each run, from where the window and its run area stand now.
    preview->setPlacement(frameGeometry(), runAreaOnScreen());
    attachResultPreview(c, *preview);
    // Before each workbook the window takes what arrived meanwhile: it repaints, and a close request
    // asks whether to stop the run. Clicks and keys on the window are swallowed while the run holds
    // (a second run must not start inside this one).
    c.stopRequested = [this] {
        processRunEvents();
        // A close that came while a dialog of the run was up asks now, the dialog being gone.
        if (m_pendingCloseOf && !QApplication::activeModalWidget()) {
            m_pendingCloseOf.clear();
            requestRunStop();
        }
        return m_stopAsked;
    };
    return c;
}

SubmissionStatusPanel::Services Tf_mainform::submissionStatusServices()
{
    // The services are lambdas that read the window when they are called, so the panel always sees
    // the current project file, data folder and sheet name.
    SubmissionStatusPanel::Services services;
    services.dialogs = m_services.dialogs;
    services.automation = [this] { return m_services.automation ? m_services.automation : m_unavailable.get(); };
    services.projectFilePath = [this] { return m_projectFilePath; };
    services.dataFolder = [this] { return currentSettings().dataFolder; };
    services.sheetName = [this] { return currentSettings().sheetName; };
    // The chosen files in roster order: the list's own order from then on, so sorting goes off.
    services.fillAggregationList = [this](const QStringList& names) {
        if (m_aggregation.sorting())
            m_aggregation.toggleSort();
        // moveAll fills the list with the roster's files, and the view then shows them with
        // nothing selected and row 0 current.
        m_aggregation.moveAll(names);
        aggregationListChanged({}, 0);
    };
    return services;
}

// The aggregation tab's buttons, keys and lists, each to its handler.
void Tf_mainform::connectAggregationHandlers()
{
    // Each handler runs guarded through handle. The three checks carry their manual topics, so F1
    // in their dialogs opens the right place.
    handle(SpeedButton6, &QToolButton::clicked, &Tf_mainform::SpeedButton6Click);
    handle(subfoldersCheck, &QCheckBox::toggled, &Tf_mainform::subfoldersToggled);
    handle(SpeedButton7, &QToolButton::clicked, &Tf_mainform::SpeedButton7Click);
    handle(SpeedButton8, &QToolButton::clicked, &Tf_mainform::SpeedButton8Click);
    handle(SpeedButton9, &QToolButton::clicked, &Tf_mainform::SpeedButton9Click);
    handle(SpeedButton17, &QToolButton::clicked, &Tf_mainform::SpeedButton17Click, help_topic::kSheetCheck);
    handle(formCompareButton, &QToolButton::clicked, &Tf_mainform::formCompareButtonClick, help_topic::kFormCompare);
    handle(valueCheckButton, &QToolButton::clicked, &Tf_mainform::valueCheckButtonClick, help_topic::kValueCheck);
    handle(lastResultButton, &QToolButton::clicked, &Tf_mainform::lastResultButtonClick);
    handle(resultFolderButton, &QToolButton::clicked, &Tf_mainform::resultFolderButtonClick);
    // The run button gets the same wrapping as handle gives, with the run's topic around
    // runFromButton.
    connect(SpeedButton15, &QToolButton::clicked, this,
            [this] { asWorkOf(help_topic::kRun, [this] { guarded([this] { runFromButton(); }); }); });
    handle(a_renew, &QAction::triggered, &Tf_mainform::a_renewExecute);
    handle(a_sort, &QAction::triggered, &Tf_mainform::a_sortExecute);
    handle(a_up, &QAction::triggered, &Tf_mainform::a_upExecute);
    handle(a_down, &QAction::triggered, &Tf_mainform::a_downExecute);
    handle(a_excel, &QAction::triggered, &Tf_mainform::a_excelExecute, help_topic::kWorkbookActions);
    handle(a_excel1, &QAction::triggered, &Tf_mainform::a_excel1Execute, help_topic::kWorkbookActions);
    handle(a_sheetprint, &QAction::triggered, &Tf_mainform::a_sheetprintExecute, help_topic::kWorkbookActions);
    handle(a_sheetprint1, &QAction::triggered, &Tf_mainform::a_sheetprint1Execute, help_topic::kWorkbookActions);
    handle(a_delete, &QAction::triggered, &Tf_mainform::a_deleteExecute, help_topic::kWorkbookActions);
    handle(a_rename, &QAction::triggered, &Tf_mainform::a_renameExecute, help_topic::kWorkbookActions);
    // A double click triggers the side's open action, which goes through its guarded handler like
    // a click on it.
    connect(FileListBox1, &QListWidget::itemDoubleClicked, a_excel, &QAction::trigger);
    connect(ListBox1, &QListWidget::itemDoubleClicked, a_excel1, &QAction::trigger);
}

// Entering the tab: the data folder's workbooks, listed afresh.
void Tf_mainform::showDataFolderOnTab(const QString& folder)
{
    // The folder is recorded before it is listed. The caption then counts what the list actually
    // took in.
    setDataFolderListFolder(folder);
    refillDataFolderList(listDataFolderOnTab(m_dataFolderListFolder));
    setDataFolderCaption(dataFolderCaptionWithCount(FileListBox1->count()));
}

} // namespace gatherly
