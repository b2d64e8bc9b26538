// The preview of "취합과정 보기": it follows a real run of method A and stays after it until closed,
// shows values read only, grows its model instead of rebuilding it, spaces its refreshes, and opens
// beside the main window.

#include "shell/gui/result_preview.h"
#include "runs/run_driver.h"
#include "xlsx/xlsx_automation.h"
#include "core/run_log.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

TEST(ResultPreview, FollowsTheRunAndStaysUntilClosed)
{
    TempFolder temp;
    const QString data = temp.mkdir(QStringLiteral("data"));
    temp.mkdir(QStringLiteral("data/Result"));
    RunContext context;
    for (int i = 1; i <= 3; ++i) {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.seed = unsigned(i);
        const QString name = QStringLiteral("학교%1.xlsx").arg(i);
        fixtures::writeReportForm(data + QLatin1Char('/') + name, options);
        context.aggregationList << name;
    }
    FixedClock clock;
    RunLog log(clock);
    log.setLogFilePath(temp.write(QStringLiteral("p.log")));
    ScriptedDialogs dialogs;
    dialogs.answerYes().answerCancel();
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    ExcelObjects objects;
    context.settings.dataFolder = data;
    context.settings.sheetName = QStringLiteral("학교현황");
    context.settings.titleRange = QStringLiteral("A1:P6");
    context.settings.dataRange = QStringLiteral("A7:P10");
    context.settings.sumRange = QStringLiteral("C7:P10");
    context.showProcess = true;
    context.log = &log;
    context.dialogs = &dialogs;
    context.clock = &clock;
    context.automation = automation.get();
    context.objects = &objects;

    ResultPreviewWindow window;
    attachResultPreview(context, window);
    bool visibleDuringRun = true;
    const auto refresh = context.showResultSheet;
    context.showResultSheet = [&](ExcelWorksheet& sheet) {
        refresh(sheet);
        visibleDuringRun = visibleDuringRun && window.isVisible();
    };
    // Before the save dialog the preview shows the whole result, sum block included.
    int rowsAtSave = 0;
    QString sumAtSave;
    const auto settle = context.settlePreview;
    context.settlePreview = [&] {
        settle();
        rowsAtSave = window.rowCount();
        sumAtSave = window.text(18, 2);
    };
    SpeedButton15Click(context);

    EXPECT_TRUE(visibleDuringRun);
    EXPECT_EQ(rowsAtSave, 22);
    EXPECT_FALSE(sumAtSave.isEmpty());
    EXPECT_FALSE(context.savedResultPath.isEmpty());
    // After the run the result stays in view until the user closes the window, which closes at once.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.rowCount(), 22);
    EXPECT_EQ(window.text(18, 2), sumAtSave);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.rowCount(), 0);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("취합과정 보기"));
}

TEST(ResultPreview, ShowsValuesReadOnlyInColumnsWideEnough)
{
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const ApplicationPtr app = automation->createApplication();
    const WorksheetPtr sheet = app->addWorkbook()->worksheet(1);
    sheet->cells(1, 1)->setValue(QStringLiteral("학교명"));
    sheet->cells(3, 2)->setValue(1234567.125);
    ResultPreviewWindow window;
    window.refresh(*sheet);
    ASSERT_EQ(window.rowCount(), 3);
    ASSERT_EQ(window.columnCount(), 2);
    EXPECT_EQ(window.text(0, 0), QStringLiteral("학교명"));
    EXPECT_EQ(window.text(2, 1), QStringLiteral("1234567.125"));
    const QTableView* view = window.view();
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_GT(view->columnWidth(1), view->fontMetrics().horizontalAdvance(QStringLiteral("1234567.125")));
    EXPECT_EQ(view->model()->index(2, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
    // A change right after a refresh waits for the interval; settling shows it at once.
    sheet->cells(3, 2)->setValue(7);
    window.refresh(*sheet);
    window.settle();
    EXPECT_EQ(window.text(2, 1), QStringLiteral("7"));
}

// A form's title merged across its columns widens none of them: column A is sized to its own entries,
// so the columns after it stay in view.
TEST(ResultPreview, AMergedTitleWidensNoColumn)
{
    TempFolder temp;
    const QString form = temp.filePath(QStringLiteral("서식.xlsx"));
    fixtures::writeReportForm(form, fixtures::ReportFormOptions{});
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const ApplicationPtr app = automation->createApplication();
    const WorksheetPtr sheet = app->openWorkbook(form)->worksheet(1);
    const QString title = sheet->cells(1, 1)->value().toString();
    ASSERT_FALSE(sheet->mergeAreas().filter(QRegularExpression(QStringLiteral("^A1:[B-Z]"))).isEmpty());
    ResultPreviewWindow window;
    window.refresh(*sheet);
    ASSERT_EQ(window.text(0, 0), title);
    const QTableView* view = window.view();
    EXPECT_LT(view->columnWidth(0), view->fontMetrics().horizontalAdvance(title)) << title.toStdString();
    EXPECT_GT(view->columnWidth(0), 0);
}

// Method C shows each copied sheet in turn: every refresh reads the new sheet whole, not only the
// last rows of the one before.
TEST(ResultPreview, MethodCShowsEachCopiedSheetWhole)
{
    TempFolder temp;
    const QString data = temp.mkdir(QStringLiteral("data"));
    temp.mkdir(QStringLiteral("data/Result"));
    RunContext context;
    for (int i = 1; i <= 2; ++i) {
        fixtures::ReportFormOptions options;
        options.seed = unsigned(i);
        const QString name = QStringLiteral("학교%1.xlsx").arg(i);
        fixtures::writeReportForm(data + QLatin1Char('/') + name, options);
        context.aggregationList << name;
    }
    FixedClock clock;
    RunLog log(clock);
    log.setLogFilePath(temp.write(QStringLiteral("p.log")));
    ScriptedDialogs dialogs;
    dialogs.answerYes().answerCancel();
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    ExcelObjects objects;
    context.settings.dataFolder = data;
    context.settings.method = AggregationMethod::C;
    context.settings.sheetName = QStringLiteral("학교현황");
    context.showProcess = true;
    context.log = &log;
    context.dialogs = &dialogs;
    context.clock = &clock;
    context.automation = automation.get();
    context.objects = &objects;

    ResultPreviewWindow window;
    attachResultPreview(context, window);
    QStringList titles;
    QStringList firstNumbers;
    const auto refresh = context.showResultSheet;
    context.showResultSheet = [&](ExcelWorksheet& sheet) {
        refresh(sheet);
        titles << window.windowTitle();
        firstNumbers << window.text(6, 2);
    };
    SpeedButton15Click(context);

    EXPECT_EQ(titles, (QStringList{QStringLiteral("취합과정 보기 - 학교1"), QStringLiteral("취합과정 보기 - 학교2")}));
    QStringList expected;
    for (unsigned seed = 1; seed <= 2; ++seed) {
        fixtures::ReportFormOptions options;
        options.seed = seed;
        expected << QString::number(fixtures::reportFormNumber(options, 0, 0), 'g', 15);
    }
    EXPECT_EQ(firstNumbers, expected);
    EXPECT_FALSE(context.savedResultPath.isEmpty());
}

// Refreshes in quick succession are spaced: the model grows by inserted rows a few times, never by
// being rebuilt, and settling shows the last state.
TEST(ResultPreview, SpacesRefreshesAndGrowsItsModel)
{
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const ApplicationPtr app = automation->createApplication();
    const WorksheetPtr sheet = app->addWorkbook()->worksheet(1);
    sheet->cells(1, 1)->setValue(QStringLiteral("제목"));
    ResultPreviewWindow window;
    window.refresh(*sheet);
    int inserts = 0;
    int resets = 0;
    QObject::connect(window.view()->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QObject::connect(window.view()->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    for (int r = 2; r <= 300; ++r) {
        sheet->cells(r, 1)->setValue(r);
        window.refresh(*sheet);
    }
    window.settle();
    EXPECT_EQ(window.rowCount(), 300);
    EXPECT_EQ(window.text(299, 0), QStringLiteral("300"));
    EXPECT_GE(inserts, 1);
    EXPECT_LE(inserts, 10);
    EXPECT_EQ(resets, 0);
    // The row numbers stay whole once the rows pass another power of ten.
    sheet->cells(12345, 1)->setValue(1);
    window.refresh(*sheet);
    window.settle();
    QApplication::processEvents();
    const QHeaderView* rowHeader = window.view()->verticalHeader();
    EXPECT_GT(rowHeader->width(), rowHeader->fontMetrics().horizontalAdvance(QStringLiteral("12345")));
    window.finish();
    EXPECT_EQ(window.rowCount(), 0);
}

TEST(ResultPreview, CloseBoxDuringARunAsksInsteadOfClosing)
{
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const ApplicationPtr app = automation->createApplication();
    const WorksheetPtr sheet = app->addWorkbook()->worksheet(1);
    sheet->cells(1, 1)->setValue(1);
    ResultPreviewWindow window;
    int asked = 0;
    window.setCloseRequestHandler([&] { ++asked; });
    window.refresh(*sheet);
    ASSERT_TRUE(window.isVisible());
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible());
    // Once the run has ended the window stays, and closes as any other.
    window.runEnded();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.rowCount(), 1);
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.rowCount(), 0);
}

struct PlacementCase {
    const char* name;
    QRect screen;
    QRect mainWindow;
    QRect keepVisible;
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// Wherever it goes, the preview stays on the screen, keeps a usable size and never covers the run's
// gauge and log; beside the window when the screen has room for it.
TEST_P(Placement, BesideTheWindowNeverOverItsRunArea)
{
    const PlacementCase& c = GetParam();
    const QRect placed = previewPlacement(c.screen, c.mainWindow, c.keepVisible, QSize(900, 640));
    EXPECT_TRUE(c.screen.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    EXPECT_FALSE(placed.intersects(c.keepVisible));
    EXPECT_GE(placed.width(), 360);
    EXPECT_GE(placed.height(), 240);
    const bool roomBeside =
        c.screen.right() - c.mainWindow.right() >= 360 || c.mainWindow.left() - c.screen.left() >= 360;
    EXPECT_EQ(placed.intersects(c.mainWindow), !roomBeside);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    ::testing::Values(
        PlacementCase{"WideScreenRightOfWindow", {0, 0, 2560, 1400}, {100, 100, 1138, 742}, {700, 200, 530, 620}},
        PlacementCase{"WindowAtRightEdgeGoesLeft", {0, 0, 1920, 1040}, {780, 50, 1138, 742}, {1380, 150, 530, 620}},
        PlacementCase{"SmallScreenBesideTheRunArea", {0, 0, 1024, 740}, {0, 0, 1024, 740}, {560, 120, 460, 590}},
        PlacementCase{"SecondScreenOnTheLeft", {-1280, 0, 1280, 1024}, {-1200, 20, 1138, 742}, {-700, 120, 530, 620}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace gatherly::testing

int main(int argc, char* argv[])
{
    // Never a real display, also when the build lists the tests outside CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
