// The preview follows a real run of method A: it shows the title and every block as they arrive,
// read only, and is hidden when the run ends.

#include "engine/gui/result_preview.h"
#include "engine/run_driver.h"
#include "engine/xlsx/xlsx_automation.h"
#include "shell/run_log.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

TEST(ResultPreview, GrowsWithTheRunAndClosesWithIt)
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
    QList<int> rowsSeen;
    bool visibleDuringRun = true;
    const auto refresh = context.showResultSheet;
    context.showResultSheet = [&](ExcelWorksheet& sheet) {
        refresh(sheet);
        rowsSeen << window.table()->rowCount();
        visibleDuringRun = visibleDuringRun && window.isVisible();
    };
    SpeedButton15Click(context);

    EXPECT_EQ(rowsSeen, (QList<int>{6, 10, 14, 18, 22}));
    EXPECT_TRUE(visibleDuringRun);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.table()->rowCount(), 0);
    EXPECT_FALSE(context.savedResultPath.isEmpty());
}

TEST(ResultPreview, ShowsValuesReadOnly)
{
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const ApplicationPtr app = automation->createApplication();
    const WorksheetPtr sheet = app->addWorkbook()->worksheet(1);
    sheet->cells(1, 1)->setValue(QStringLiteral("학교명"));
    sheet->cells(3, 2)->setValue(1234.5);
    ResultPreviewWindow window;
    window.refresh(*sheet);
    ASSERT_EQ(window.table()->rowCount(), 3);
    ASSERT_EQ(window.table()->columnCount(), 2);
    EXPECT_EQ(window.table()->item(0, 0)->text(), QStringLiteral("학교명"));
    EXPECT_EQ(window.table()->item(2, 1)->text(), QStringLiteral("1234.5"));
    EXPECT_EQ(window.table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // A later refresh picks up a changed cell among the last rows.
    sheet->cells(3, 2)->setValue(7);
    window.refresh(*sheet);
    EXPECT_EQ(window.table()->item(2, 1)->text(), QStringLiteral("7"));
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
        firstNumbers << window.table()->item(6, 2)->text();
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
