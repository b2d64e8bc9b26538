// Method B with real generated forms: open-ended blocks as whole rows, the append to an existing
// aggregated workbook, and every code of its table.

#include "tests/runs/run_harness.h"

#include "xlsx/xlsx_automation.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

const QString kHeader = QStringLiteral("---------------프로젝트 실행-------------------");
const QString kEnd = QStringLiteral("------------->>프로젝트 종료<<-----------------");
const QString kTitleLine = QStringLiteral("타이틀 셀을 적용하고 있습니다!");
const QString kWidthsLine = QStringLiteral("첫번째 서식을 읽어 셀 간격을 적용하고 있습니다.!");
const QString kZoomLine = QStringLiteral("줌.여백.용지.인쇄방향 설정값을 적용하고 있습니다.!");
const QString kFinished = QStringLiteral("취합이 끝났습니다! 저장하십시오.");
// Each fatal Method B code is followed by this line, which carries B00E06 where Method A's carries
// A00E07.
const QString kCancel = QStringLiteral("B00E06 오류가 발생하였습니다. 프로젝트를 취소합니다.");
const QString kInjected = QStringLiteral("주입된 오류");

// The same per-workbook line that Method A logs.
QString working(const RunHarness& h, const QString& file)
{
    return h.dataFolder() + QLatin1Char('/') + file + QStringLiteral("파일을 수행중입니다");
}

QJsonValue cellValue(const QJsonObject& book, const QString& address)
{
    return book.value(QStringLiteral("cells")).toObject().value(address).toObject().value(QStringLiteral("v"));
}

// A form with `rows` data rows (its last used row is 6 + rows).
QString addForm(RunHarness& h, const QString& name, int rows, unsigned seed)
{
    // seed varies the values, and institution is set to the file's stem. The returned list entry
    // is name plus .xlsx.
    fixtures::ReportFormOptions options;
    options.dataRows = rows;
    options.seed = seed;
    options.institution = name;
    return h.addForm(name + QStringLiteral(".xlsx"), options);
}

// Spot-checks seven columns per row and also requires each of them to hold a value, so an empty
// row cannot pass just by matching another empty row.
void expectRows(const QJsonObject& result, int firstResult, const QJsonObject& source, int firstSource, int rows)
{
    for (int r = 0; r < rows; ++r)
        for (const char* column : {"A", "B", "C", "H", "N", "O", "P"}) {
            const QString to = QString::fromLatin1(column) + QString::number(firstResult + r);
            const QString from = QString::fromLatin1(column) + QString::number(firstSource + r);
            EXPECT_EQ(cellValue(result, to), cellValue(source, from)) << to.toStdString();
            EXPECT_FALSE(cellValue(result, to).isNull()) << to.toStdString();
        }
}

// Worked example: last used rows 9 and 12 give blocks 7:9 at A7 and 7:12 at A10; a later run that
// appends two more workbooks to the saved file starts at row 16.
TEST(MethodB, BlocksAsWholeRowsThenAppendToTheSavedWorkbook)
{
    RunHarness h(AggregationMethod::B);
    h.context.aggregationList << addForm(h, QStringLiteral("가람"), 3, 1) << addForm(h, QStringLiteral("나래"), 6, 2);
    const QString saved = h.temp.filePath(QStringLiteral("취합결과.xlsx"));
    // The save dialog is answered with a path, so the result goes there instead of to a stamped
    // name.
    h.dialogs.answerYes().answerPath(saved);
    h.press();

    // Method B logs a wait line of its own and uses a different save wording than Method A.
    EXPECT_EQ(h.runLines(),
              (QStringList{kHeader, kTitleLine, kWidthsLine, kZoomLine, working(h, QStringLiteral("가람.xlsx")),
                           working(h, QStringLiteral("나래.xlsx")), kFinished,
                           QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요."),
                           saved + QStringLiteral("으로 저장하였습니다."), kEnd}));
    EXPECT_EQ(h.opener.opened(), QStringList{saved});
    const QJsonObject result = readWithOpenpyxl(saved);
    const QJsonObject first =
        readWithOpenpyxl(h.dataFolder() + QStringLiteral("/가람.xlsx"), QStringLiteral("학교현황"));
    const QJsonObject second =
        readWithOpenpyxl(h.dataFolder() + QStringLiteral("/나래.xlsx"), QStringLiteral("학교현황"));
    // Only A1 of the title is spot-checked. Blocks are 7 to 9 and then 10 to 15, the second
    // starting at 7 + 3.
    EXPECT_EQ(cellValue(result, QStringLiteral("A1")), cellValue(first, QStringLiteral("A1")));
    expectRows(result, 7, first, 7, 3);
    expectRows(result, 10, second, 7, 6);
    // Six title rows plus 3 and 6 data rows make 15.
    EXPECT_EQ(result.value(QStringLiteral("max_row")).toInt(), 15);
    {
        const EngineReading out(saved);
        const EngineReading in(h.dataFolder() + QStringLiteral("/가람.xlsx"), QStringLiteral("학교현황"));
        // Only the title rows' heights and column P's width are compared with the first form.
        for (int r = 1; r <= 6; ++r)
            EXPECT_DOUBLE_EQ(out.sheet->rows(r)->rowHeight(), in.sheet->rows(r)->rowHeight()) << r;
        EXPECT_DOUBLE_EQ(out.sheet->columns(16)->columnWidth(), in.sheet->columns(16)->columnWidth());
        EXPECT_EQ(out.app->activeWindowZoom(), 85);
        EXPECT_EQ(out.sheet->pageSetup()->orientation(), 2);
    }

    // The second run appends to the saved workbook and saves it in place, without a dialog. Watched
    // in the preview, the workbook is opened for the user only once it is saved.
    RunHarness later(AggregationMethod::B);
    later.context.showProcess = true;
    // Spaces wrap the path, and savedResultPath must still equal saved, so the run trims them.
    later.context.settings.existingResultFile = QStringLiteral(" ") + saved + QStringLiteral(" ");
    // Names the sheet that the first run wrote into.
    later.context.settings.resultSheetName = QStringLiteral("Sheet1");
    later.context.aggregationList << addForm(later, QStringLiteral("다솜"), 2, 3)
                                  << addForm(later, QStringLiteral("라온"), 1, 4);
    later.dialogs.answerYes();
    later.press();

    // There is no dialog line and there are no width or zoom lines. The opening line for the shown
    // process comes before the title line.
    EXPECT_EQ(later.runLines(),
              (QStringList{kHeader, QStringLiteral("취합완성본 엑셀파일을 실행합니다!"), kTitleLine,
                           working(later, QStringLiteral("다솜.xlsx")), working(later, QStringLiteral("라온.xlsx")),
                           kFinished, saved + QStringLiteral("파일로 저장중입니다. 기다려주세요."), kEnd}));
    EXPECT_EQ(later.context.savedResultPath, saved);
    EXPECT_EQ(later.opener.opened(), QStringList{saved});
    const QJsonObject appended = readWithOpenpyxl(saved);
    // The first run's rows stay in place. The new blocks follow at 16 = 15 + 1 and at 18 = 16 + 2.
    expectRows(appended, 7, first, 7, 3);
    expectRows(appended, 10, second, 7, 6);
    expectRows(appended, 16,
               readWithOpenpyxl(later.dataFolder() + QStringLiteral("/다솜.xlsx"), QStringLiteral("학교현황")), 7, 2);
    expectRows(appended, 18,
               readWithOpenpyxl(later.dataFolder() + QStringLiteral("/라온.xlsx"), QStringLiteral("학교현황")), 7, 1);
    EXPECT_EQ(appended.value(QStringLiteral("max_row")).toInt(), 18);
}

// A sheet without rows below the title contributes nothing (its line is still logged); a title
// range right of column A still lands at A1.
TEST(MethodB, LastUsedRowOverTitleColumnsAndEmptyForms)
{
    RunHarness h(AggregationMethod::B);
    h.context.aggregationList << addForm(h, QStringLiteral("빈양식"), 0, 1) << addForm(h, QStringLiteral("한줄"), 1, 2);
    // The title B1:P6 still lands at A1; the title's last column P bounds the scan.
    h.context.settings.titleRange = QStringLiteral("B1:P6");
    h.dialogs.answerYes().answerCancel();
    h.press();

    const QStringList lines = h.runLines();
    // The empty form still logs its working line, even though it adds no rows.
    EXPECT_TRUE(lines.contains(working(h, QStringLiteral("빈양식.xlsx"))));
    EXPECT_EQ(lines.last(), kEnd);
    const QJsonObject result = readWithOpenpyxl(h.stampedResult());
    const QJsonObject one = readWithOpenpyxl(h.dataFolder() + QStringLiteral("/한줄.xlsx"), QStringLiteral("학교현황"));
    // B1:P6 copied onto the whole sheet lands at A1: the institution text of B3.. moves left by one.
    EXPECT_EQ(cellValue(result, QStringLiteral("B6")), cellValue(one, QStringLiteral("C6")));
    expectRows(result, 7, one, 7, 1);
    // Only the single row of 한줄 lands, at row 7.
    EXPECT_EQ(result.value(QStringLiteral("max_row")).toInt(), 7);
}

// Writes `texts` ({row, column, text}) into the sheet of a copy of `from`, saved as `to`.
struct CellText {
    int row;
    int column;
    const char* text;
};
// An empty from makes a fresh workbook and renames its first sheet. Otherwise the named sheet of
// from is used. Every value is written as text, and the copy is saved as to and then closed.
void writeTexts(const QString& from, const QString& sheet, const QString& to, const std::vector<CellText>& texts)
{
    // Drives the xlsx engine directly, outside any run, to prepare the inputs.
    const std::unique_ptr<ExcelAutomation> engine = createXlsxAutomation();
    const ApplicationPtr app = engine->createApplication();
    const WorkbookPtr book = from.isEmpty() ? app->addWorkbook() : app->openWorkbook(from);
    const WorksheetPtr target = from.isEmpty() ? book->worksheet(1) : book->worksheet(sheet);
    if (from.isEmpty())
        target->setName(sheet);
    for (const CellText& t : texts)
        target->cells(t.row, t.column)->setValue(QString::fromUtf8(t.text));
    book->saveAs(to);
    book->close();
}

// The last used row is measured over the title's columns only: a note right of P below the data
// does not extend the block, a note within A..P does. An existing aggregated workbook whose sheet
// is empty over the title's columns takes the first block at row 2.
TEST(MethodB, LastUsedRowCountsTitleColumnsOnly)
{
    RunHarness h(AggregationMethod::B);
    const QString outside = addForm(h, QStringLiteral("밖비고"), 2, 1);
    const QString inside = addForm(h, QStringLiteral("안비고"), 2, 2);
    const QString folder = h.dataFolder() + QLatin1Char('/');
    const QString sheet = QStringLiteral("학교현황");
    // Column 17 is Q, right of P, and row 12 lies below the form's last used row 8.
    writeTexts(folder + outside, sheet, folder + QStringLiteral("밖.xlsx"), {{12, 17, "P열 밖의 비고"}});
    // Column 2 is B, inside A to P, so row 11 becomes this form's last used row.
    writeTexts(folder + inside, sheet, folder + QStringLiteral("안.xlsx"), {{11, 2, "P열 안의 비고"}});
    h.context.aggregationList << QStringLiteral("밖.xlsx") << QStringLiteral("안.xlsx");
    h.dialogs.answerYes().answerCancel();
    h.press();

    const QJsonObject result = readWithOpenpyxl(h.stampedResult());
    const QJsonObject first = readWithOpenpyxl(folder + QStringLiteral("밖.xlsx"), sheet);
    const QJsonObject second = readWithOpenpyxl(folder + QStringLiteral("안.xlsx"), sheet);
    // The first block is rows 7 to 8. The second starts at 9 and runs through the note: 9 + (11 -
    // 7) = 13.
    expectRows(result, 7, first, 7, 2);
    expectRows(result, 9, second, 7, 2);
    EXPECT_EQ(cellValue(result, QStringLiteral("B13")), QJsonValue(QStringLiteral("P열 안의 비고")));
    EXPECT_EQ(result.value(QStringLiteral("max_row")).toInt(), 13);
    // The note in Q12 must appear nowhere in the result.
    for (const QJsonValue cell : result.value(QStringLiteral("cells")).toObject())
        EXPECT_NE(cell.toObject().value(QStringLiteral("v")), QJsonValue(QStringLiteral("P열 밖의 비고")));

    RunHarness later(AggregationMethod::B);
    const QString existing = later.temp.filePath(QStringLiteral("빈취합.xlsx"));
    // A fresh workbook whose only value is in Q5, outside A to P, so the scan finds its sheet
    // empty.
    writeTexts({}, QStringLiteral("취합"), existing, {{5, 17, "P열 밖"}});
    later.context.settings.existingResultFile = existing;
    later.context.settings.resultSheetName = QStringLiteral("취합");
    later.context.aggregationList << addForm(later, QStringLiteral("한줄"), 1, 3);
    later.dialogs.answerYes();
    later.press();

    // Appending saves in place, so only the confirmation is needed.
    EXPECT_EQ(later.context.savedResultPath, existing);
    const QJsonObject appended = readWithOpenpyxl(existing, QStringLiteral("취합"));
    expectRows(appended, 2, readWithOpenpyxl(later.dataFolder() + QStringLiteral("/한줄.xlsx"), sheet), 7, 1);
    // The existing note outside the title's columns stays where it was.
    EXPECT_EQ(cellValue(appended, QStringLiteral("Q5")), QJsonValue(QStringLiteral("P열 밖")));
}

// Like Method A's rows, except that the fifth field sets up an existing aggregated workbook
// instead of a missing source file.
struct FailureCase {
    const char* name;
    const char* operation;
    int nthCall;
    const char* missingSheetIn;
    const char* existing; // "missing file", "wrong sheet" or nullptr
    QStringList (*expected)(const RunHarness&);
    bool saves;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

QStringList lines00(const RunHarness&)
{
    return {kHeader, QStringLiteral("B00E00 엑셀이 설치되어 있지 않습니다!"), kCancel, kEnd};
}
QStringList lines01(const RunHarness&)
{
    return {kHeader,
            kTitleLine,
            QStringLiteral("B00E01 학교1.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!"),
            QStringLiteral("학교1.xlsx 통합 문서에 [학교현황] 이름의 시트가 없습니다"),
            kCancel,
            kEnd};
}
QStringList lines03(const RunHarness& h)
{
    return {kHeader,
            kTitleLine,
            kWidthsLine,
            kZoomLine,
            QStringLiteral("B00E03 기본프린터 설정 오류! 확인하세요!"),
            working(h, QStringLiteral("학교1.xlsx")),
            working(h, QStringLiteral("학교2.xlsx")),
            working(h, QStringLiteral("학교3.xlsx")),
            kFinished,
            QStringLiteral("저장을 취소하였습니다!"),
            h.stampedResult() + QStringLiteral("파일로 저장하였습니다."),
            kEnd};
}
QStringList lines04(const RunHarness&)
{
    return {kHeader, kTitleLine, QStringLiteral("B00E04 기타오류가 발생하였습니다!"), kCancel, kEnd};
}
// In Method B a failure to open the second workbook is B00E04, where Method A logs A00E05.
QStringList lines04Open(const RunHarness& h)
{
    return {kHeader,
            kTitleLine,
            kWidthsLine,
            kZoomLine,
            working(h, QStringLiteral("학교1.xlsx")),
            working(h, QStringLiteral("학교2.xlsx")),
            QStringLiteral("B00E04 학교2.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!"),
            QStringLiteral("학교2.xlsx 통합 문서에 [학교현황] 이름의 시트가 없습니다"),
            kCancel,
            kEnd};
}
QStringList lines05(const RunHarness& h)
{
    return {kHeader,
            kTitleLine,
            kWidthsLine,
            kZoomLine,
            working(h, QStringLiteral("학교1.xlsx")),
            working(h, QStringLiteral("학교2.xlsx")),
            QStringLiteral("B00E05 시트명이 잘못되었거나 기타 오류발생! "),
            kCancel,
            kEnd};
}
// An existing workbook that fails to open is reported right after the title line, with its full
// path and no code of its own.
QStringList linesExisting(const RunHarness& h, const QString& reason)
{
    return {kHeader,
            kTitleLine,
            h.temp.filePath(QStringLiteral("기존.xlsx")) +
                QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"),
            reason,
            kCancel,
            kEnd};
}
QStringList linesExistingMissing(const RunHarness& h)
{
    // The reason gives the full path of the missing file.
    return linesExisting(h, h.temp.filePath(QStringLiteral("기존.xlsx 파일을 열 수 없습니다: 파일이 없습니다")));
}
QStringList linesExistingWrongSheet(const RunHarness& h)
{
    return linesExisting(h, QStringLiteral("기존.xlsx 통합 문서에 [없는시트] 이름의 시트가 없습니다"));
}
QStringList lines07(const RunHarness& h)
{
    return {kHeader,
            kTitleLine,
            kWidthsLine,
            kZoomLine,
            working(h, QStringLiteral("학교1.xlsx")),
            working(h, QStringLiteral("학교2.xlsx")),
            working(h, QStringLiteral("학교3.xlsx")),
            kFinished,
            QStringLiteral("저장을 취소하였습니다!"),
            QStringLiteral("B00E07 ") + kInjected,
            kEnd};
}

class MethodBFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MethodBFailure, LogsItsCodeReleasesAndSavesOnlyWhenNotFatal)
{
    const FailureCase& c = GetParam();
    RunHarness h(AggregationMethod::B);
    h.addSmallForms(3);
    if (c.missingSheetIn) {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.sheetName = QStringLiteral("다른시트");
        h.addForm(QString::fromUtf8(c.missingSheetIn), options);
    }
    if (c.existing) {
        const QString existing = h.temp.filePath(QStringLiteral("기존.xlsx"));
        // For missing file the path is left unwritten. For wrong sheet a plain report form is
        // written, and it has no sheet of the requested name.
        if (std::string(c.existing) == "wrong sheet")
            fixtures::writeReportForm(existing);
        h.context.settings.existingResultFile = existing;
        // Both existing-workbook cases ask for this sheet name.
        h.context.settings.resultSheetName = QStringLiteral("없는시트");
    }
    if (c.operation)
        h.automation.failOn(QString::fromLatin1(c.operation), c.nthCall, kInjected);
    h.dialogs.answerYes();
    // Only runs that reach the save dialog get a cancel queued for it.
    const bool finishes = c.saves || std::string(c.name) == "B00E07";
    if (finishes)
        h.dialogs.answerCancel();
    // The failed save offers the save dialog again; its cancel discards the result.
    if (std::string(c.name) == "B00E07")
        h.dialogs.answerCancel();
    h.press();

    EXPECT_EQ(h.runLines(), c.expected(h));
    if (c.saves) {
        EXPECT_EQ(h.resultFiles(), QStringList{QStringLiteral("20150301140509.xlsx")});
    } else {
        EXPECT_EQ(h.resultFiles(), QStringList{});
        EXPECT_FALSE(h.objects.ResultApp);
        EXPECT_TRUE(h.context.savedResultPath.isEmpty());
    }
    // The source instance is released in every case.
    EXPECT_FALSE(h.objects.SourceApp);
    if (std::string(c.name) == "B00E07")
        EXPECT_EQ(h.dialogs.messages(), QStringList{kInjected + kSaveFailedAdvice});
    else
        EXPECT_TRUE(h.dialogs.messages().isEmpty());
}

// B00E05 fails the third Paste which, like A00E06, falls during the second workbook.
INSTANTIATE_TEST_SUITE_P(
    Codes, MethodBFailure,
    ::testing::Values(FailureCase{"B00E00", "CreateObject", 1, nullptr, nullptr, lines00, false},
                      FailureCase{"B00E01", nullptr, 0, "학교1.xlsx", nullptr, lines01, false},
                      FailureCase{"B00E03", "PageSetup.PaperSize", 1, nullptr, nullptr, lines03, true},
                      FailureCase{"B00E04_Prepare", "Range.Copy", 1, nullptr, nullptr, lines04, false},
                      FailureCase{"B00E04_Open", nullptr, 0, "학교2.xlsx", nullptr, lines04Open, false},
                      FailureCase{"B00E05", "Paste", 3, nullptr, nullptr, lines05, false},
                      FailureCase{"ExistingMissing", nullptr, 0, nullptr, "missing file", linesExistingMissing, false},
                      FailureCase{"ExistingWrongSheet", nullptr, 0, nullptr, "wrong sheet", linesExistingWrongSheet,
                                  false},
                      FailureCase{"B00E07", "SaveAs", 1, nullptr, nullptr, lines07, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A workbook the engine refuses is named with the engine's reason on the line after the coded one,
// so a missing sheet, an encrypted file and a damaged one read differently in the log.
TEST(MethodB, RefusedWorkbookLogsItsReason)
{
    const struct {
        fixtures::HostileKind kind;
        const char* cause;
    } cases[] = {
        {fixtures::HostileKind::Encrypted, "암호로 보호된 통합 문서입니다"},
        {fixtures::HostileKind::OldBinaryXls, "예전 Excel 97-2003 형식(.xls) 파일입니다"},
        {fixtures::HostileKind::NoWorkbookPart, "통합 문서 부분(xl/workbook.xml)이 없습니다"},
    };
    // Each kind gets its own harness, so one refused file cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(fixtures::hostileName(c.kind).toStdString());
        RunHarness h(AggregationMethod::B);
        fixtures::writeHostile(h.dataFolder() + QStringLiteral("/학교1.xlsx"), c.kind);
        h.context.aggregationList << QStringLiteral("학교1.xlsx");
        // Only the confirmation is queued: the run stops before any save dialog.
        h.dialogs.answerYes();
        h.press();
        const QStringList lines = h.runLines();
        const qsizetype coded =
            lines.indexOf(QStringLiteral("B00E01 학교1.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!"));
        ASSERT_GE(coded, 0) << lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_LT(coded + 1, lines.size());
        // The reason line must name the file and the cause specific to its kind.
        const QString reason = lines.at(coded + 1);
        EXPECT_TRUE(reason.contains(QStringLiteral("학교1.xlsx"))) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.cause))) << reason.toStdString();
        EXPECT_EQ(lines.at(coded + 2), kCancel);
    }
}

// Formulas stored without calculated values (a writer that never calculates): per workbook the
// first five cells get a line each and one line counts the rest, not a line per cell.
TEST(MethodB, FormulasWithoutValuesAreLoggedFirstFiveThenCounted)
{
    RunHarness h(AggregationMethod::B);
    const QStringList files = {QStringLiteral("계산안함1.xlsx"), QStringLiteral("계산안함2.xlsx")};
    for (const QString& file : files) {
        fixtures::writeFormulaFloodForm(h.dataFolder() + QLatin1Char('/') + file, 4097, false);
        h.context.aggregationList << file;
    }
    h.dialogs.answerYes().answerCancel();
    h.press();

    // For each file there are five lines, for A7 to E7, then one line counting the rest. Both
    // files' lines appear in list order.
    QStringList expected;
    for (const QString& file : files) {
        for (const char* cell : {"A7", "B7", "C7", "D7", "E7"})
            expected << QStringLiteral("%1 파일 [학교현황] 시트 %2 셀: 수식에 계산된 값이 없어 빈 셀로 붙여넣었습니다")
                            .arg(file, QLatin1String(cell));
        expected << file + QStringLiteral(" 파일 [학교현황] 시트: 그 밖에 셀 65547개도 수식에 계산된 값이 없어 빈 셀로 "
                                          "붙여넣었습니다");
    }
    // Only the lines about missing values are kept, so other log lines do not disturb the
    // comparison.
    QStringList cellLines;
    for (const QString& line : h.runLines())
        if (line.contains(QStringLiteral("계산된 값이 없어")))
            cellLines << line;
    EXPECT_EQ(cellLines, expected);
    // The run still finishes and leaves one stamped result.
    EXPECT_EQ(h.resultFiles().size(), 1);
}

} // namespace
} // namespace gatherly::testing
