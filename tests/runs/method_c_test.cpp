// Method C with real generated forms: the total sheet and one sheet per workbook, what a copied sheet
// keeps, the sum step's own failures, the existing result file, and every code of its table.

#include "xlsx/package.h"
#include "tests/runs/run_harness.h"

#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

const QString kHeader = QStringLiteral("---------------프로젝트 실행-------------------");
const QString kEnd = QStringLiteral("---------------프로젝트 종료-------------------");
const QString kFinished = QStringLiteral("취합이 끝났습니다! 저장하십시오.");
const QString kSaving = QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요.");
const QString kCancelled = QStringLiteral("저장을 취소하였습니다!");
const QString kSumStep = QStringLiteral("합산하는중 오류가 발생하였습니다! 확인하세요!");
const QString kCancel = QStringLiteral("C00E06 오류가 발생하였습니다. 프로젝트를 취소합니다.");
const QString kInjected = QStringLiteral("주입된 오류");
const QString kSheet = QStringLiteral("학교현황");

QString working(const RunHarness& h, const QString& file)
{
    return h.dataFolder() + QLatin1Char('/') + file + QStringLiteral("파일을 수행중입니다");
}

QString stampedSaved(const RunHarness& h)
{
    return h.stampedResult() + QStringLiteral("파일로 저장하였습니다.");
}

QJsonObject cellOf(const QJsonObject& book, const QString& address)
{
    return book.value(QStringLiteral("cells")).toObject().value(address).toObject();
}

QString cellName(int row, int column)
{
    QString name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name + QString::number(row);
}

QStringList sheetsOf(const QJsonObject& book)
{
    QStringList names;
    for (const QJsonValue name : book.value(QStringLiteral("sheets")).toArray())
        names << name.toString();
    return names;
}

// Lines equal one by one; an expected line ending in "*" needs only to start with what stands
// before it (the engine's own reason follows a code).
void expectLines(const QStringList& actual, const QStringList& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << actual.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (expected[i].endsWith(QLatin1Char('*')))
            EXPECT_TRUE(actual[i].startsWith(expected[i].chopped(1))) << actual[i].toStdString();
        else
            EXPECT_EQ(actual[i], expected[i]);
    }
}

// The sum over the listed workbooks' project sheets of one cell, as the engine reads the sources.
double sourceSum(const RunHarness& h, const QStringList& files, int row, int column)
{
    double sum = 0;
    for (const QString& file : files)
        sum += EngineReading(h.dataFolder() + QLatin1Char('/') + file, kSheet).value(row, column).toDouble();
    return sum;
}

// Every cell of the block holds SUM over first:last of itself, with the workbooks' sum cached.
void expectSums(const RunHarness& h, const QJsonObject& total, const QString& span, const QStringList& files,
                int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const QString address = cellName(r, c);
            const QJsonObject cell = cellOf(total, address);
            EXPECT_EQ(cell.value(QStringLiteral("f")).toString(),
                      QStringLiteral("=SUM(") + span + QLatin1Char('!') + address + QLatin1Char(')'));
            EXPECT_DOUBLE_EQ(cell.value(QStringLiteral("v")).toDouble(), sourceSum(h, files, r, c))
                << address.toStdString();
        }
}

TEST(MethodC, TotalSheetFirstThenOneSheetPerWorkbookInListOrder)
{
    RunHarness h(AggregationMethod::C);
    h.addSmallForms(3);
    // The list order decides the sheet order, not the file names.
    h.context.aggregationList = {QStringLiteral("학교2.xlsx"), QStringLiteral("학교1.xlsx"),
                                 QStringLiteral("학교3.xlsx")};
    h.context.settings.sumRange = QStringLiteral("C7:P10");
    const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
    h.dialogs.answerYes().answerPath(saved);
    h.press();

    expectLines(h.runLines(), {kHeader, working(h, QStringLiteral("학교2.xlsx")),
                               working(h, QStringLiteral("학교1.xlsx")), working(h, QStringLiteral("학교3.xlsx")),
                               kFinished, kSaving, saved + QStringLiteral("으로 저장하였습니다."), kEnd});
    EXPECT_EQ(h.progress.gauges, (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(h.progress.counters,
              (QStringList{QString(), QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("3/3")}));
    EXPECT_EQ(h.context.savedResultPath, saved);
    EXPECT_EQ(h.opener.opened(), QStringList{saved});
    // The routine held its own instance: the program-wide slots are as they were.
    EXPECT_FALSE(h.objects.ResultApp);
    EXPECT_FALSE(h.objects.SourceApp);

    const QJsonObject total = readWithOpenpyxl(saved);
    EXPECT_EQ(sheetsOf(total), (QStringList{QStringLiteral("학교현황집계"), QStringLiteral("학교2"),
                                            QStringLiteral("학교1"), QStringLiteral("학교3")}));
    expectSums(h, total, QStringLiteral("학교2:학교3"), h.context.aggregationList, 7, 10, 3, 16);
    // Outside the sum range the total sheet is the first workbook's sheet.
    const QJsonObject first = readWithOpenpyxl(h.dataFolder() + QStringLiteral("/학교2.xlsx"), kSheet);
    for (const char* address : {"A1", "A3", "B7", "A10"})
        EXPECT_EQ(cellOf(total, QLatin1String(address)).value(QStringLiteral("v")),
                  cellOf(first, QLatin1String(address)).value(QStringLiteral("v")))
            << address;
    const QJsonObject third = readWithOpenpyxl(saved, QStringLiteral("학교3"));
    EXPECT_EQ(cellOf(third, QStringLiteral("H9")).value(QStringLiteral("v")).toDouble(),
              EngineReading(h.dataFolder() + QStringLiteral("/학교3.xlsx"), kSheet).value(9, 8).toDouble());
    EXPECT_EQ(cellOf(third, QStringLiteral("P9")).value(QStringLiteral("f")).toString(), QStringLiteral("=SUM(C9:N9)"));
}

// A sum skips texts, but an error value in one sheet makes the total an error: the log names that
// workbook and cell.
TEST(MethodC, TotalThatIsAnErrorNamesTheSheetCellBehindIt)
{
    RunHarness h(AggregationMethod::C);
    h.context.settings.sumRange = QStringLiteral("C7:E10");
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("학교%1.xlsx").arg(i);
        std::map<QString, QByteArray> cells;
        if (i == 2) {
            cells[QStringLiteral("D9")] = fixtures::errorCell("#N/A");
            cells[QStringLiteral("C7")] = fixtures::inlineText(QStringLiteral("1,234"));
        }
        fixtures::writeValueForm(h.dataFolder() + QLatin1Char('/') + name, kSheet, cells);
        h.context.aggregationList << name;
    }
    h.dialogs.answerYes().answerCancel();
    h.press();

    const QStringList lines = h.runLines();
    EXPECT_EQ(lines.filter(QStringLiteral("합계 셀")),
              QStringList{QStringLiteral("합계 셀 D9이 #N/A 오류입니다: 학교2.xlsx D9의 오류값 #N/A 때문입니다")})
        << lines.join(QLatin1Char('\n')).toStdString();
}

// A copied sheet prints and looks like its source: every cell's value and format, merges, widths,
// heights, hidden rows and columns, frozen panes, print titles and area, page setup, header and
// footer, conditional formats, validation, pictures and comments. A formula to another sheet of its
// workbook keeps its value, with a warning in the log; one to its own sheet follows the copy's name.
TEST(MethodC, CopiedSheetKeepsWhatPrintingAndLookingDependOn)
{
    RunHarness h(AggregationMethod::C);
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.printLayout = true;
    options.decorations = true;
    options.sheetReferences = true;
    h.context.aggregationList << h.addForm(QStringLiteral("가람.xlsx"), options);
    options.seed = 2;
    h.context.aggregationList << h.addForm(QStringLiteral("나래.xlsx"), options);
    h.context.settings.sumRange = QStringLiteral("C7:N10");
    h.context.settings.resultSheetName = QStringLiteral(" 합계 ");
    h.dialogs.answerYes().answerCancel();
    h.press();

    const QStringList lines = h.runLines();
    EXPECT_EQ(lines.filter(QStringLiteral("R15 셀")).size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.last(), kEnd);
    const QString result = h.stampedResult();
    const QJsonObject source = readWithOpenpyxl(h.dataFolder() + QStringLiteral("/나래.xlsx"), kSheet);
    const QJsonObject copy = readWithOpenpyxl(result, QStringLiteral("나래"));
    const QJsonObject total = readWithOpenpyxl(result, QStringLiteral("합계"));
    EXPECT_EQ(sheetsOf(total), (QStringList{QStringLiteral("합계"), QStringLiteral("가람"), QStringLiteral("나래")}));

    const QJsonObject cells = source.value(QStringLiteral("cells")).toObject();
    ASSERT_FALSE(cells.isEmpty());
    EXPECT_EQ(copy.value(QStringLiteral("cells")).toObject().keys(), cells.keys());
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject from = it.value().toObject();
        const QJsonObject to = cellOf(copy, it.key());
        EXPECT_EQ(to.value(QStringLiteral("v")), from.value(QStringLiteral("v"))) << it.key().toStdString();
        EXPECT_EQ(to.value(QStringLiteral("style")), from.value(QStringLiteral("style"))) << it.key().toStdString();
        EXPECT_EQ(to.value(QStringLiteral("fill")), from.value(QStringLiteral("fill"))) << it.key().toStdString();
        if (it.key() != QLatin1String("R15") && it.key() != QLatin1String("R16")) {
            EXPECT_EQ(to.value(QStringLiteral("f")), from.value(QStringLiteral("f"))) << it.key().toStdString();
        }
    }
    EXPECT_TRUE(cellOf(copy, QStringLiteral("R15")).value(QStringLiteral("f")).isNull());
    EXPECT_EQ(cellOf(copy, QStringLiteral("R15")).value(QStringLiteral("v")).toDouble(), 2026);
    EXPECT_EQ(cellOf(copy, QStringLiteral("R16")).value(QStringLiteral("f")).toString(), QStringLiteral("=나래!C7*2"));
    EXPECT_EQ(copy.value(QStringLiteral("merged")), source.value(QStringLiteral("merged")));

    // The print area and titles name the sheet they belong to.
    const auto layoutOf = [](const QJsonObject& book, const QString& sheet) {
        QJsonObject layout = book.value(QStringLiteral("layout")).toObject();
        for (const char* key : {"print_area", "print_title_rows"})
            layout.insert(QLatin1String(key), layout.value(QLatin1String(key)).toString().remove(sheet));
        return layout;
    };
    const QJsonObject expected = layoutOf(source, kSheet);
    EXPECT_EQ(expected.value(QStringLiteral("freeze_panes")).toString(), QStringLiteral("C7"));
    EXPECT_EQ(expected.value(QStringLiteral("images")).toInt(), 1);
    EXPECT_FALSE(expected.value(QStringLiteral("print_title_rows")).toString().isEmpty());
    EXPECT_FALSE(expected.value(QStringLiteral("conditional_formats")).toArray().isEmpty());
    EXPECT_FALSE(expected.value(QStringLiteral("hidden_rows")).toArray().isEmpty());
    for (const auto& [book, sheet] :
         {std::pair{copy, QStringLiteral("나래")}, std::pair{total, QStringLiteral("합계")}}) {
        const QJsonObject layout = layoutOf(book, sheet);
        for (const QString& key : expected.keys())
            EXPECT_EQ(layout.value(key), expected.value(key)) << sheet.toStdString() << " " << key.toStdString();
    }
}

// A later run adds its workbooks' sheets to the saved result and sums over all of them.
TEST(MethodC, ExistingResultFileTakesTheNewSheetsAndSumsOverAll)
{
    RunHarness h(AggregationMethod::C);
    h.addSmallForms(2);
    h.context.settings.sumRange = QStringLiteral("C7:N10");
    const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
    h.dialogs.answerYes().answerPath(saved);
    h.press();
    ASSERT_EQ(h.context.savedResultPath, saved);

    RunHarness later(AggregationMethod::C);
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.seed = 7;
    later.context.aggregationList << later.addForm(QStringLiteral("학교3.xlsx"), options);
    options.seed = 8;
    later.context.aggregationList << later.addForm(QStringLiteral("학교4.xlsx"), options);
    // Letters as typed in lower case; blanks around the text.
    later.context.settings.sumRange = QStringLiteral(" c7:n10");
    later.context.settings.existingResultFile = QStringLiteral(" ") + saved;
    later.dialogs.answerYes();
    later.press();

    expectLines(later.runLines(),
                {kHeader, working(later, QStringLiteral("학교3.xlsx")), working(later, QStringLiteral("학교4.xlsx")),
                 kFinished, saved + QStringLiteral("파일로 저장중입니다. 기다려주세요."), kEnd});
    EXPECT_EQ(later.context.savedResultPath, saved);
    EXPECT_TRUE(later.resultFiles().isEmpty());
    const QJsonObject total = readWithOpenpyxl(saved);
    EXPECT_EQ(sheetsOf(total),
              (QStringList{QStringLiteral("학교현황집계"), QStringLiteral("학교1"), QStringLiteral("학교2"),
                           QStringLiteral("학교3"), QStringLiteral("학교4")}));
    for (int r = 7; r <= 10; ++r)
        for (int c = 3; c <= 14; ++c) {
            const QJsonObject cell = cellOf(total, cellName(r, c));
            EXPECT_EQ(cell.value(QStringLiteral("f")).toString(),
                      QStringLiteral("=SUM(학교1:학교4!") + cellName(r, c) + QLatin1Char(')'));
            const double expected =
                sourceSum(h, {QStringLiteral("학교1.xlsx"), QStringLiteral("학교2.xlsx")}, r, c) +
                sourceSum(later, {QStringLiteral("학교3.xlsx"), QStringLiteral("학교4.xlsx")}, r, c);
            EXPECT_DOUBLE_EQ(cell.value(QStringLiteral("v")).toDouble(), expected);
        }
}

// A sum range whose first cell gives no row: a box, nothing logged, nothing started.
TEST(MethodC, SumRangeWithoutRowIsRefusedBeforeAnythingStarts)
{
    for (const char* range : {"D11", "D:P47", "D1.5:P47"}) {
        RunHarness h(AggregationMethod::C);
        h.addSmallForms(1);
        h.context.settings.sumRange = QString::fromLatin1(range);
        h.dialogs.answerYes();
        h.press();
        EXPECT_EQ(h.dialogs.messages(), QStringList{QStringLiteral("수식 범위 설정이 잘못되었습니다")}) << range;
        EXPECT_TRUE(h.lines().isEmpty()) << range;
        EXPECT_EQ(h.automation.callCount(QStringLiteral("CreateObject")), 0) << range;
        EXPECT_EQ(h.refreshes, 1);
    }
}

struct CaseC {
    const char* name;
    void (*setUp)(RunHarness&);
    QStringList (*expected)(const RunHarness&);
    // The sheets of the saved result, or empty when nothing may be saved.
    QStringList savedSheets;
    int lastGauge;
    int quits; // of the routine's instance: 1 when the run cancels, 0 when it hands the result over
};

void PrintTo(const CaseC& c, std::ostream* os)
{
    *os << c.name;
}

fixtures::ReportFormOptions smallForm(unsigned seed)
{
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.seed = seed;
    return options;
}

void withSum(RunHarness& h, int forms)
{
    h.addSmallForms(forms);
    h.context.settings.sumRange = QStringLiteral("C7:P10");
}

QStringList ranToTheSave(const RunHarness& h, const QStringList& files, const QString& afterLoop)
{
    QStringList lines{kHeader};
    for (const QString& file : files)
        lines << working(h, file);
    if (!afterLoop.isEmpty())
        lines << afterLoop;
    return lines << kCancelled << stampedSaved(h) << kEnd;
}

const QStringList kTwoSchools{QStringLiteral("학교1.xlsx"), QStringLiteral("학교2.xlsx")};

class MethodCCase : public ::testing::TestWithParam<CaseC> {};

TEST_P(MethodCCase, LogsSavesAndReleasesAsItsTableSays)
{
    const CaseC& c = GetParam();
    RunHarness h(AggregationMethod::C);
    c.setUp(h);
    h.dialogs.answerYes();
    const bool failsInTheSave = std::string(c.name) == "C00E07_SaveFails";
    if (!c.savedSheets.isEmpty() || failsInTheSave)
        h.dialogs.answerCancel();
    // The failed save offers the save dialog again; its cancel discards the result.
    if (failsInTheSave)
        h.dialogs.answerCancel();
    h.press();

    expectLines(h.runLines(), c.expected(h));
    EXPECT_EQ(h.progress.gauges.back(), c.lastGauge);
    EXPECT_EQ(h.automation.callCount(QStringLiteral("Quit")), c.quits);
    EXPECT_FALSE(h.objects.ResultApp);
    EXPECT_EQ(h.dialogs.messages(), failsInTheSave ? QStringList{kInjected + kSaveFailedAdvice} : QStringList{});
    if (c.savedSheets.isEmpty()) {
        EXPECT_EQ(h.resultFiles(), QStringList{});
        EXPECT_TRUE(h.context.savedResultPath.isEmpty());
        return;
    }
    EXPECT_EQ(h.resultFiles(), QStringList{QStringLiteral("20150301140509.xlsx")});
    const QJsonObject first = readWithOpenpyxl(h.stampedResult());
    EXPECT_EQ(sheetsOf(first), c.savedSheets);
    const QJsonValue formula = cellOf(first, QStringLiteral("C7")).value(QStringLiteral("f"));
    if (h.runLines().contains(kSumStep) || c.savedSheets.size() == h.context.aggregationList.size()) {
        EXPECT_TRUE(formula.isNull()) << formula.toString().toStdString();
    } else if (c.savedSheets.last().contains(QLatin1Char('\''))) {
        EXPECT_EQ(formula.toString(), QStringLiteral("=SUM('학교1:우리''학교'!C7)"));
    } else {
        EXPECT_EQ(formula.toString(), QStringLiteral("=SUM(학교1:학교1!C7)"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MethodCCase,
    ::testing::Values(
        CaseC{"C00E00_NoApplication",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.automation.failOn(QStringLiteral("CreateObject"), 1, kInjected);
              },
              [](const RunHarness&) {
                  return QStringList{kHeader, QStringLiteral("C00E00 엑셀이 설치되어 있지 않습니다!"), kCancel, kEnd};
              },
              {},
              0,
              0},
        CaseC{"C00E00_NoWorkbook",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.context.showProcess = true;
                  h.automation.failOn(QStringLiteral("Workbooks.Add"), 1, kInjected);
              },
              [](const RunHarness&) {
                  return QStringList{kHeader, QStringLiteral("취합완성본 엑셀파일을 실행합니다!"),
                                     QStringLiteral("C00E00 엑셀이 설치되어 있지 않습니다!"), kCancel, kEnd};
              },
              {},
              0,
              1},
        CaseC{"C00E01_FirstWorkbookWithoutTheSheet",
              [](RunHarness& h) {
                  fixtures::ReportFormOptions options = smallForm(1);
                  options.sheetName = QStringLiteral("다른시트");
                  h.context.aggregationList << h.addForm(QStringLiteral("학교1.xlsx"), options);
                  h.context.settings.sumRange = QStringLiteral("C7:P10");
              },
              [](const RunHarness&) {
                  return QStringList{kHeader, QStringLiteral("C00E01 *"), kCancel, kEnd};
              },
              {},
              0,
              1},
        CaseC{"C00E01_TotalNameRefused",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.context.settings.resultSheetName = QStringLiteral("합계[1]");
              },
              [](const RunHarness&) {
                  return QStringList{kHeader, QStringLiteral("C00E01 *"), kCancel, kEnd};
              },
              {},
              0,
              1},
        CaseC{"C00E02_Visibility",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.automation.failOn(QStringLiteral("Visible"), 1, kInjected);
              },
              [](const RunHarness&) {
                  return QStringList{kHeader, QStringLiteral("C00E02 ") + kInjected, kCancel, kEnd};
              },
              {},
              0,
              1},
        // A failure in the third of five: three working lines, the code, the cancel line.
        CaseC{"C00E03_ThirdOfFive",
              [](RunHarness& h) {
                  withSum(h, 5);
                  fixtures::ReportFormOptions options = smallForm(3);
                  options.sheetName = QStringLiteral("다른시트");
                  h.addForm(QStringLiteral("학교3.xlsx"), options);
              },
              [](const RunHarness& h) {
                  return QStringList{kHeader,
                                     working(h, QStringLiteral("학교1.xlsx")),
                                     working(h, QStringLiteral("학교2.xlsx")),
                                     working(h, QStringLiteral("학교3.xlsx")),
                                     QStringLiteral("C00E03 *"),
                                     kCancel,
                                     kEnd};
              },
              {},
              40,
              1},
        CaseC{"C00E04_NamesDifferingInLetterCase",
              [](RunHarness& h) {
                  h.context.aggregationList << h.addForm(QStringLiteral("School.xlsx"), smallForm(1))
                                            << h.addForm(QStringLiteral("school.xlsx"), smallForm(2));
              },
              [](const RunHarness& h) {
                  return QStringList{kHeader,
                                     working(h, QStringLiteral("School.xlsx")),
                                     working(h, QStringLiteral("school.xlsx")),
                                     QStringLiteral("C00E04 *"),
                                     kCancel,
                                     kEnd};
              },
              {},
              50,
              1},
        CaseC{"C00E04_FileNamedLikeTheTotalSheet",
              [](RunHarness& h) {
                  withSum(h, 1);
                  h.context.aggregationList << h.addForm(QStringLiteral("학교현황집계.xlsx"), smallForm(2));
              },
              [](const RunHarness& h) {
                  return QStringList{kHeader,
                                     working(h, QStringLiteral("학교1.xlsx")),
                                     working(h, QStringLiteral("학교현황집계.xlsx")),
                                     QStringLiteral("C00E04 *"),
                                     kCancel,
                                     kEnd};
              },
              {},
              50,
              1},
        CaseC{"C00E05_PreviewFails",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.context.showProcess = true;
                  h.context.showResultSheet = [](ExcelWorksheet&) {
                      throw AutomationError(QStringLiteral("미리보기 오류"));
                  };
              },
              [](const RunHarness& h) {
                  return QStringList{kHeader,
                                     QStringLiteral("취합완성본 엑셀파일을 실행합니다!"),
                                     working(h, QStringLiteral("학교1.xlsx")),
                                     QStringLiteral("C00E05 미리보기 오류"),
                                     kCancel,
                                     kEnd};
              },
              {},
              50,
              1},
        CaseC{"C00E07_SaveFails",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.automation.failOn(QStringLiteral("SaveAs"), 1, kInjected);
              },
              [](const RunHarness& h) {
                  return QStringList{kHeader,
                                     working(h, QStringLiteral("학교1.xlsx")),
                                     working(h, QStringLiteral("학교2.xlsx")),
                                     kFinished,
                                     kCancelled,
                                     QStringLiteral("C00E07 ") + kInjected,
                                     kEnd};
              },
              {},
              100,
              1},
        CaseC{"ExistingResultFileMissing",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.context.settings.existingResultFile = h.temp.filePath(QStringLiteral("없는파일.xlsx"));
              },
              [](const RunHarness& h) {
                  return QStringList{
                      kHeader,
                      h.temp.filePath(QStringLiteral("없는파일.xlsx")) +
                          QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"),
                      kCancel, kEnd};
              },
              {},
              0,
              1},
        // With a sum range the sums go to the existing workbook's first sheet: one that is not the
        // total sheet (a result saved without sums starts with an institution's sheet) is refused.
        CaseC{"ExistingResultFileWithoutTotalSheet",
              [](RunHarness& h) {
                  withSum(h, 2);
                  const QString path = h.temp.filePath(QStringLiteral("합계없는결과.xlsx"));
                  fixtures::writeReportForm(path, smallForm(5));
                  h.context.settings.existingResultFile = path;
              },
              [](const RunHarness& h) {
                  return QStringList{
                      kHeader,
                      h.temp.filePath(QStringLiteral("합계없는결과.xlsx")) +
                          QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"),
                      kCancel, kEnd};
              },
              {},
              0,
              1},
        // A source workbook is never the file written to.
        CaseC{"ExistingResultFileIsASource",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.context.settings.existingResultFile = h.dataFolder() + QStringLiteral("/학교2.xlsx");
              },
              [](const RunHarness& h) {
                  return QStringList{
                      kHeader,
                      h.dataFolder() + QStringLiteral("/학교2.xlsx") +
                          QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"),
                      kCancel, kEnd};
              },
              {},
              0,
              1},
        // The sum step's failures are logged, counted as nothing, and the result is saved without
        // formulas: a total sheet protected with a password, a quote in a sheet name, a sum range
        // without column letters.
        CaseC{"SumStep_ProtectedWithPassword",
              [](RunHarness& h) {
                  fixtures::ReportFormOptions options = smallForm(1);
                  options.protectSheet = true;
                  options.protectPassword = QStringLiteral("1234");
                  h.context.aggregationList << h.addForm(QStringLiteral("학교1.xlsx"), options)
                                            << h.addForm(QStringLiteral("학교2.xlsx"), smallForm(2));
                  h.context.settings.sumRange = QStringLiteral("C7:P10");
              },
              [](const RunHarness& h) { return ranToTheSave(h, kTwoSchools, kSumStep); },
              {QStringLiteral("학교현황집계"), QStringLiteral("학교1"), QStringLiteral("학교2")},
              100,
              0},
        // A quote in a sheet name is doubled in the 3-D sum: the sums are written.
        CaseC{"SumStep_QuoteInFileName",
              [](RunHarness& h) {
                  withSum(h, 1);
                  h.context.aggregationList << h.addForm(QStringLiteral("우리'학교.xlsx"), smallForm(2));
              },
              [](const RunHarness& h) {
                  return ranToTheSave(h, {QStringLiteral("학교1.xlsx"), QStringLiteral("우리'학교.xlsx")}, kFinished);
              },
              {QStringLiteral("학교현황집계"), QStringLiteral("학교1"), QStringLiteral("우리'학교")},
              100,
              0},
        CaseC{"SumStep_NoColumnLetters",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.context.settings.sumRange = QStringLiteral("7:10");
              },
              [](const RunHarness& h) { return ranToTheSave(h, kTwoSchools, kSumStep); },
              {QStringLiteral("학교현황집계"), QStringLiteral("학교1"), QStringLiteral("학교2")},
              100,
              0},
        // Blanks only are no sum range: no total sheet, no finishing line.
        CaseC{"NoSumRange",
              [](RunHarness& h) {
                  withSum(h, 2);
                  h.context.settings.sumRange = QStringLiteral("   ");
              },
              [](const RunHarness& h) { return ranToTheSave(h, kTwoSchools, {}); },
              {QStringLiteral("학교1"), QStringLiteral("학교2")},
              100,
              0},
        CaseC{"OneWorkbook",
              [](RunHarness& h) { withSum(h, 1); },
              [](const RunHarness& h) { return ranToTheSave(h, {QStringLiteral("학교1.xlsx")}, kFinished); },
              {QStringLiteral("학교현황집계"), QStringLiteral("학교1")},
              100,
              0}),
    [](const ::testing::TestParamInfo<CaseC>& info) { return std::string(info.param.name); });

// Formulas to a sheet left behind, stored without calculated values: the copy logs its first five
// cells and one line counting the rest, not a line per cell.
TEST(MethodC, CrossSheetFormulasAreLoggedFirstFiveThenCounted)
{
    RunHarness h(AggregationMethod::C);
    const QString file = QStringLiteral("계산안함.xlsx");
    fixtures::writeFormulaFloodForm(h.dataFolder() + QLatin1Char('/') + file, 1000, true);
    h.context.aggregationList << file;
    const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
    h.dialogs.answerYes().answerPath(saved);
    h.press();
    ASSERT_EQ(h.context.savedResultPath, saved);

    QStringList expected;
    for (const char* cell : {"A7", "B7", "C7", "D7", "E7"})
        expected << QStringLiteral("계산안함.xlsx 파일 [학교현황] 시트 %1 셀: 수식 =참고!%2 은(는) 다른 시트나 통합 "
                                   "문서를 참조하므로 계산된 값이 없어 빈 셀로 복사하였습니다")
                        .arg(QLatin1String(cell),
                             QString(QLatin1String(cell)).replace(QLatin1Char('7'), QLatin1Char('1')));
    expected << QStringLiteral(
        "계산안함.xlsx 파일 [학교현황] 시트: 그 밖에 셀 15995개의 수식도 다른 시트나 통합 문서를 "
        "참조하므로 계산된 값으로 바꾸어(값이 없는 셀은 빈 셀로) 복사하였습니다");
    QStringList cellLines;
    for (const QString& line : h.runLines())
        if (line.contains(QStringLiteral("참조하므로")))
            cellLines << line;
    EXPECT_EQ(cellLines, expected);
}

// A form whose rules feed from its notes sheet, copied without it: each rule is settled as the log
// says, one line per kind, and the result names no sheet it lacks (its schema check follows the
// suite with every result of these tests).
TEST(MethodC, RulesNamingTheNotesSheetAreSettled)
{
    RunHarness h(AggregationMethod::C);
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.rulesOnNotes = true;
    h.context.aggregationList << h.addForm(QStringLiteral("가람.xlsx"), options);
    const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
    h.dialogs.answerYes().answerPath(saved);
    h.press();
    ASSERT_EQ(h.context.savedResultPath, saved);

    // The cells first (as the formulas are settled), then one line per kind of rule.
    QStringList expected = {
        QStringLiteral("가람.xlsx 파일 [학교현황] 시트 R21 셀: 수식이 8192자를 넘으므로 계산된 값으로 "
                       "바꾸어 복사하였습니다")};
    const QString prefix = QStringLiteral("가람.xlsx 파일 [학교현황] 시트: 참고 시트를 가리키는 ");
    for (const char* change :
         {"이름 1개의 참조를 셀 값으로 바꾸었습니다", "이름 1개를 지웠습니다",
          "데이터 유효성 1개를 목록 값으로 바꾸었습니다", "데이터 유효성 1개의 참조를 셀 값으로 바꾸었습니다",
          "조건부 서식 1개의 참조를 셀 값으로 바꾸었습니다", "조건부 서식 1개를 지웠습니다",
          "하이퍼링크 1개를 지웠습니다", "차트 계열 2개는 참조를 지우고 저장된 값만 남겼습니다"})
        expected << prefix + QString::fromUtf8(change);
    QStringList changes;
    for (const QString& line : h.runLines())
        if (line.startsWith(QStringLiteral("가람.xlsx 파일")))
            changes << line;
    EXPECT_EQ(changes, expected);

    auto package = xlsx::openZipPackage(TempFolder::read(saved).toStdString());
    const std::string sheet = package->read("xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheet.find("참고"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("COUNTIF"), std::string::npos);
    EXPECT_NE(sheet.find("<formula1>\"가,나,다\"</formula1>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<formula2>50</formula2>"), std::string::npos);
    EXPECT_NE(sheet.find("<formula>C7&gt;50</formula>"), std::string::npos);
    const std::string workbook = package->read("xl/workbook.xml");
    EXPECT_NE(workbook.find("name=\"기준\" localSheetId=\"0\">50<"), std::string::npos) << workbook;
    EXPECT_EQ(workbook.find("목록"), std::string::npos);
    int charts = 0;
    for (const std::string& name : package->names())
        if (name.starts_with("xl/charts/chart")) {
            ++charts;
            const std::string chart = package->read(name);
            EXPECT_EQ(chart.find("참고"), std::string::npos) << chart;
            EXPECT_NE(chart.find("<c:numLit>"), std::string::npos) << chart;
        }
    EXPECT_EQ(charts, 1);
    const EngineReading copy(saved, QStringLiteral("가람"));
    EXPECT_EQ(copy.formula(21, 18), QString());
    EXPECT_EQ(copy.value(21, 18).toDouble(), 4101);
}

} // namespace
} // namespace gatherly::testing
