// Method A with real generated forms: the worked example, the placement edge cases and every code of
// its table, reached by real files where one can cause it and by injected faults elsewhere.

#include "tests/runs/run_harness.h"

#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

// These texts are compared verbatim against the run log. kCancel follows the line of each fatal
// Method A code, whatever the code is.
const QString kHeader = QStringLiteral("---------------프로젝트 실행-------------------");
const QString kEnd = QStringLiteral("------------->>프로젝트 종료<<-----------------");
const QString kTitleLine = QStringLiteral("타이틀 셀을 적용하고 있습니다!");
const QString kWidthsLine = QStringLiteral("첫번째 서식을 읽어 셀 간격을 적용하고 있습니다.!");
const QString kZoomLine = QStringLiteral("줌.여백.용지.인쇄방향 설정값을 적용하고 있습니다.!");
const QString kCancel = QStringLiteral("A00E07 오류가 발생하였습니다. 프로젝트를 취소합니다.");

// The line logged when a listed workbook starts: the data folder, a slash, the file name and the
// suffix, joined with no spaces.
QString working(const RunHarness& h, const QString& file)
{
    return h.dataFolder() + QLatin1Char('/') + file + QStringLiteral("파일을 수행중입니다");
}

// Reads the cached value v of a cell from an openpyxl JSON dump. A cell missing from the dump
// gives an undefined QJsonValue, so a cell missing on both sides still compares equal.
QJsonValue cellValue(const QJsonObject& book, const QString& address)
{
    return book.value(QStringLiteral("cells")).toObject().value(address).toObject().value(QStringLiteral("v"));
}

// The whole JSON entry of a cell, including keys such as f and fill. The entry is empty when the
// dump holds no such cell.
QJsonObject cellOf(const QJsonObject& book, const QString& address)
{
    return book.value(QStringLiteral("cells")).toObject().value(address).toObject();
}

// Converts a 1-based index to column letters in bijective base 26. For example, 28 gives 'B' from
// (28 - 1) % 26 = 1, then c = 27 / 26 = 1 gives 'A', so the result is "AB".
QString columnName(int column)
{
    QString name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// Every cell of rows firstSource.. of the source appears at firstResult.. of the result, from
// column `fromColumn` to P.
void expectBlock(const QJsonObject& result, int firstResult, const QJsonObject& source, int firstSource, int rows,
                 int fromColumn = 1)
{
    // Compares values only. The last column is 16, which is P.
    for (int r = 0; r < rows; ++r)
        for (int c = fromColumn; c <= 16; ++c) {
            const QString from = columnName(c) + QString::number(firstSource + r);
            const QString to = columnName(c) + QString::number(firstResult + r);
            EXPECT_EQ(cellValue(result, to), cellValue(source, from))
                << to.toStdString() << " from " << from.toStdString();
        }
}

TEST(MethodA, WorkedExampleThreeWorkbooksWithSumBlock)
{
    RunHarness h;
    h.addSmallForms(3);
    // answerYes confirms the run. answerCancel dismisses the save dialog, and the result is then
    // saved under a stamped name anyway.
    h.dialogs.answerYes().answerCancel();
    h.press();

    const QString saved = h.stampedResult();
    // The cancelled dialog is still followed by a save line that names the stamped file.
    EXPECT_EQ(h.runLines(),
              (QStringList{kHeader, kTitleLine, kWidthsLine, kZoomLine, working(h, QStringLiteral("학교1.xlsx")),
                           working(h, QStringLiteral("학교2.xlsx")), working(h, QStringLiteral("학교3.xlsx")),
                           QStringLiteral("취합이 끝났습니다! 저장하십시오."), QStringLiteral("저장을 취소하였습니다!"),
                           saved + QStringLiteral("파일로 저장하였습니다."), kEnd}));
    // Exactly one file lands in the result folder, and its stamp carries the same date that the
    // dialog's file name shows.
    EXPECT_EQ(h.resultFiles(), QStringList{QStringLiteral("20150301140509.xlsx")});
    // The gauge moves once per finished workbook and truncates: 100 * 1 / 3 gives 33 and 100 * 2 /
    // 3 gives 66. The counter starts out empty.
    EXPECT_EQ(h.progress.gauges, (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(h.progress.counters,
              (QStringList{QString(), QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("3/3")}));
    EXPECT_EQ(h.refreshes, 1);
    // The result is left to the user: opened in the desktop program, its instance still held.
    EXPECT_EQ(h.opener.opened(), QStringList{saved});
    // The result instance stays held for the user after the run, and the source instance is
    // released.
    EXPECT_TRUE(h.objects.ResultApp);
    EXPECT_FALSE(h.objects.SourceApp);
    EXPECT_EQ(h.context.savedResultPath, saved);

    // The save dialog as the user meets it.
    const ShownDialog* save = nullptr;
    // If more than one save dialog was shown, the last one is the one checked.
    for (const ShownDialog& d : h.dialogs.shown())
        if (d.kind == ShownDialog::Kind::SaveFile)
            save = &d;
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->file.title, QStringLiteral("취합엑셀 파일 저장"));
    EXPECT_EQ(save->file.initialFolder, h.resultFolder());
    EXPECT_EQ(save->file.fileName, QStringLiteral("학교현황 취합 2015-03-01.xlsx")) << "the project's name and the date";
    EXPECT_EQ(save->file.defaultSuffix, QStringLiteral("xlsx"));
    EXPECT_EQ(save->file.filters.size(), 2);

    const QJsonObject result = readWithOpenpyxl(saved);
    EXPECT_EQ(result.value(QStringLiteral("sheets")).toArray().first().toString(), QStringLiteral("Sheet1"));
    const QJsonObject first =
        readWithOpenpyxl(h.dataFolder() + QStringLiteral("/학교1.xlsx"), QStringLiteral("학교현황"));
    const QJsonObject second =
        readWithOpenpyxl(h.dataFolder() + QStringLiteral("/학교2.xlsx"), QStringLiteral("학교현황"));
    const QJsonObject third =
        readWithOpenpyxl(h.dataFolder() + QStringLiteral("/학교3.xlsx"), QStringLiteral("학교현황"));
    // The title comes from the first form only. Data blocks follow in list order at 7 + 4 * index,
    // which gives rows 7, 11 and 15.
    expectBlock(result, 1, first, 1, 6); // the title
    expectBlock(result, 7, first, 7, 4);
    expectBlock(result, 11, second, 7, 4);
    expectBlock(result, 15, third, 7, 4);
    // The result keeps the title's merged area A1:P2.
    EXPECT_TRUE(result.value(QStringLiteral("merged")).toArray().contains(QStringLiteral("A1:P2")));

    // The sum block C19:P22: live formulas over the three blocks, their values cached, colour 37.
    EXPECT_EQ(cellOf(result, QStringLiteral("C19")).value(QStringLiteral("f")).toString(),
              QStringLiteral("=C7+C11+C15"));
    EXPECT_EQ(cellOf(result, QStringLiteral("P22")).value(QStringLiteral("f")).toString(),
              QStringLiteral("=P10+P14+P18"));
    // The sum block starts right after the last block, at 15 + 4 = 19, and covers only C to P.
    // Each cached total must equal the three source cells added together. The fill may be reported
    // either as an indexed colour or as an RGB value.
    for (int c = 3; c <= 16; ++c)
        for (int r = 0; r < 4; ++r) {
            const QString at = columnName(c) + QString::number(19 + r);
            const QString from = columnName(c) + QString::number(7 + r);
            const double expected = cellValue(first, from).toDouble() + cellValue(second, from).toDouble() +
                                    cellValue(third, from).toDouble();
            EXPECT_DOUBLE_EQ(cellValue(result, at).toDouble(), expected) << at.toStdString();
            const QString fill = cellOf(result, at).value(QStringLiteral("fill")).toString();
            EXPECT_TRUE(fill == QStringLiteral("indexed:44") || fill == QStringLiteral("rgb:FF99CCFF"))
                << at.toStdString() << " " << fill.toStdString();
        }
    // Cells just outside the block on the left (A, B), below it (row 23) and to its right (Q) must
    // be absent.
    for (const char* empty : {"A19", "B19", "A22", "B22", "C23", "Q19"})
        EXPECT_TRUE(cellOf(result, QString::fromLatin1(empty)).isEmpty()) << empty;

    // Widths, heights, window zoom and page setup of the first workbook.
    const EngineReading out(saved);
    const EngineReading in(h.dataFolder() + QStringLiteral("/학교1.xlsx"), QStringLiteral("학교현황"));
    for (int c = 1; c <= 16; ++c)
        EXPECT_DOUBLE_EQ(out.sheet->columns(c)->columnWidth(), in.sheet->columns(c)->columnWidth()) << c;
    // Heights are compared only for rows 1 to 10, which are the first form's title and data rows.
    for (int r = 1; r <= 10; ++r)
        EXPECT_DOUBLE_EQ(out.sheet->rows(r)->rowHeight(), in.sheet->rows(r)->rowHeight()) << r;
    // Zoom, orientation, paper size and print zoom are checked against fixed values. The margins
    // are checked against the form's own margins.
    EXPECT_EQ(out.app->activeWindowZoom(), 85);
    const PageSetupPtr page = out.sheet->pageSetup();
    EXPECT_EQ(page->orientation(), 2);
    EXPECT_EQ(page->paperSize(), 9);
    EXPECT_EQ(page->zoom(), 90);
    EXPECT_DOUBLE_EQ(page->leftMargin(), in.sheet->pageSetup()->leftMargin());
    EXPECT_DOUBLE_EQ(page->rightMargin(), in.sheet->pageSetup()->rightMargin());
    EXPECT_DOUBLE_EQ(page->footerMargin(), in.sheet->pageSetup()->footerMargin());
}

TEST(MethodA, OneWorkbookGivesOneTermFormulas)
{
    RunHarness h;
    h.addSmallForms(1);
    // The result sheet takes the configured name, so EngineReading must open it by that name.
    h.context.settings.resultSheetName = QStringLiteral("취합");
    h.dialogs.answerYes().answerCancel();
    h.press();

    const EngineReading out(h.stampedResult(), QStringLiteral("취합"));
    // With one workbook, the single block at rows 7 to 10 is followed by the sum block at 11. So
    // C11 is =C7 and P14 is =P10.
    EXPECT_EQ(out.formula(11, 3), QStringLiteral("=C7"));
    EXPECT_EQ(out.formula(14, 16), QStringLiteral("=P10"));
    EXPECT_EQ(out.value(11, 3), out.value(7, 3));
}

TEST(MethodA, WithoutSumRangeNoSumBlock)
{
    RunHarness h;
    h.addSmallForms(2);
    // A sum range made only of blanks counts as no range. The run logs that no range was given and
    // writes no sum block.
    h.context.settings.sumRange = QStringLiteral("  ");
    h.dialogs.answerYes().answerCancel();
    h.press();

    EXPECT_TRUE(
        h.runLines().contains(QStringLiteral("취합이 끝났습니다! 합산할 범위를 지정하지 않았습니다! 저장하십시오.")));
    const QJsonObject result = readWithOpenpyxl(h.stampedResult());
    // Six title rows plus two blocks of four rows end at row 14.
    EXPECT_EQ(result.value(QStringLiteral("max_row")).toInt(), 14);
    // Each cell in the dump must report its formula key f as null.
    for (const QJsonValue cell : result.value(QStringLiteral("cells")).toObject())
        EXPECT_TRUE(cell.toObject().value(QStringLiteral("f")).isNull());
}

// Title A3:P6 lands on rows 1 to 4; data B7:P10 lands from column B with A left empty; the sum range
// C9:P10 lies two rows into the block, so its block is two rows high, two rows below NextRow.
TEST(MethodA, TitleBelowRowOneDataRightOfColumnAAndSumOffset)
{
    RunHarness h;
    h.addSmallForms(2);
    h.context.settings.titleRange = QStringLiteral("A3:P6");
    h.context.settings.dataRange = QStringLiteral("B7:P10");
    h.context.settings.sumRange = QStringLiteral("C9:P10");
    h.dialogs.answerYes().answerCancel();
    h.press();

    const QJsonObject result = readWithOpenpyxl(h.stampedResult());
    const QJsonObject first =
        readWithOpenpyxl(h.dataFolder() + QStringLiteral("/학교1.xlsx"), QStringLiteral("학교현황"));
    const QJsonObject second =
        readWithOpenpyxl(h.dataFolder() + QStringLiteral("/학교2.xlsx"), QStringLiteral("학교현황"));
    // Title rows 3 to 6 land on rows 1 to 4. The two data blocks follow at rows 5 and 9, starting
    // from column B.
    expectBlock(result, 1, first, 3, 4);
    expectBlock(result, 5, first, 7, 4, 2);
    expectBlock(result, 9, second, 7, 4, 2);
    // Column A stays empty in both blocks because the data range starts at B.
    for (int r = 5; r <= 12; ++r)
        EXPECT_TRUE(cellOf(result, QStringLiteral("A%1").arg(r)).isEmpty()) << r;
    // NextRow is 13 and C9 lies two rows into the block, so the sum row is 15. In the result, C9
    // of each form sits at C7 and C11, so C15 adds those two.
    EXPECT_EQ(cellOf(result, QStringLiteral("C15")).value(QStringLiteral("f")).toString(), QStringLiteral("=C7+C11"));
    EXPECT_EQ(cellOf(result, QStringLiteral("P16")).value(QStringLiteral("f")).toString(), QStringLiteral("=P8+P12"));
    // The rows just above (13) and just below (17) the two-row sum block stay empty.
    EXPECT_TRUE(cellOf(result, QStringLiteral("C13")).isEmpty());
    EXPECT_TRUE(cellOf(result, QStringLiteral("C17")).isEmpty());
}

// Listing one form 1,500 times makes the sum formulas longer than the format takes: the totals are
// written as numbers, the run says so and the result is saved all the same.
TEST(MethodA, OverlongSumFormulasBecomeTotals)
{
    RunHarness h;
    h.addSmallForms(1);
    // The first form is listed 1,500 times in all. The formula for C alone, =C7+C11+...+C6003,
    // runs to about 8,700 characters.
    for (int i = 1; i < 1500; ++i)
        h.context.aggregationList << h.context.aggregationList.first();
    // C7:D8 keeps the sum block at 2 by 2, so exactly four cells fall back to totals, which
    // matches the count in the log line.
    h.context.settings.sumRange = QStringLiteral("C7:D8");
    h.dialogs.answerYes().answerCancel();
    h.press();

    EXPECT_TRUE(h.runLines().contains(QStringLiteral("합산 수식이 8192자를 넘어 4개 셀에는 합계값을 기록하였습니다.")));
    const EngineReading out(h.stampedResult());
    // Six title rows and 1,500 blocks of four rows fill rows 1 to 6006, so the sum block starts at
    // 7 + 6000 = 6007.
    const int sumRow = 7 + 1500 * 4;
    // A fallen-back cell holds no formula, only the number.
    EXPECT_TRUE(out.formula(sumRow, 3).isEmpty());
    // Every block is the same form, so each total is 1,500 times the first block's cell.
    EXPECT_DOUBLE_EQ(out.value(sumRow, 3).toDouble(), 1500 * out.value(7, 3).toDouble());
    EXPECT_DOUBLE_EQ(out.value(sumRow + 1, 4).toDouble(), 1500 * out.value(8, 4).toDouble());
}

// A formula cell whose cached value is missing arrives empty; the engine's warning reaches the log.
TEST(MethodA, EngineWarningsGoToTheLog)
{
    RunHarness h;
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.formulasWithoutCachedValues = true;
    // A single form whose formulas were saved without calculated values.
    h.context.aggregationList << h.addForm(QStringLiteral("계산안함.xlsx"), options);
    h.dialogs.answerYes().answerCancel();
    h.press();

    const QStringList lines = h.runLines();
    // The engine's warning must be the line right after this workbook's working line, and it must
    // name the file.
    const qsizetype working1 = lines.indexOf(working(h, QStringLiteral("계산안함.xlsx")));
    ASSERT_GE(working1, 0);
    ASSERT_GT(lines.size(), working1 + 1);
    EXPECT_TRUE(lines.at(working1 + 1).contains(QStringLiteral("계산안함.xlsx")))
        << lines.at(working1 + 1).toStdString();
    // The warning is not fatal: the run still reaches its end line.
    EXPECT_EQ(lines.last(), kEnd);
}

// A text in the sum range turns its sum cell's "+" chain into #VALUE!: the log names the workbook and
// the cell of its form behind it, so nobody has to hunt through the blocks.
TEST(MethodA, SumCellThatIsAnErrorNamesTheCellBehindIt)
{
    RunHarness h;
    h.context.settings.titleRange = QStringLiteral("A1:E6");
    h.context.settings.dataRange = QStringLiteral("A7:E10");
    h.context.settings.sumRange = QStringLiteral("C7:E10");
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("학교%1.xlsx").arg(i);
        // Words in two forms break D20; an empty text and "1,234" are numbers to the "+" chain.
        std::map<QString, QByteArray> cells;
        if (i == 1) {
            cells[QStringLiteral("D9")] = fixtures::inlineText(QString());
            cells[QStringLiteral("C7")] = fixtures::inlineText(QStringLiteral("1,234"));
        }
        if (i == 2)
            cells[QStringLiteral("D8")] = fixtures::inlineText(QStringLiteral("12명"));
        if (i == 3)
            cells[QStringLiteral("D8")] = fixtures::inlineText(QStringLiteral("abc"));
        fixtures::writeValueForm(h.dataFolder() + QLatin1Char('/') + name, QStringLiteral("학교현황"), cells);
        h.context.aggregationList << name;
    }
    h.dialogs.answerYes().answerCancel();
    h.press();

    // Blocks at rows 7, 11 and 15; the sum block from row 19.
    const QStringList lines = h.runLines();
    // With blocks at 7, 11 and 15, D8 of each form lands in row 20 of the sum block. The log must
    // hold exactly this line, naming both cells in list order.
    const qsizetype named =
        lines.indexOf(QStringLiteral("합계 셀 D20이 #VALUE! 오류입니다: 학교2.xlsx D8의 글자 '12명', 학교3.xlsx D8의 "
                                     "글자 'abc' 때문입니다"));
    ASSERT_GE(named, 0) << lines.join(QLatin1Char('\n')).toStdString();
    // The hint line and the finishing line follow the error line directly.
    EXPECT_EQ(lines.at(named + 1),
              QStringLiteral("값검사를 하면 숫자 자리에 숫자가 아닌 값이 있는 셀을 모두 찾을 수 있습니다."));
    EXPECT_EQ(lines.at(named + 2), QStringLiteral("취합이 끝났습니다! 저장하십시오."));
    // Only one sum cell is reported, because the texts in the first form do not turn their sums
    // into errors.
    EXPECT_EQ(lines.filter(QStringLiteral("합계 셀")).size(), 1);
    const EngineReading result(h.stampedResult());
    // C19 is 1234 from the first form's text plus 73 (10 * 7 + 3) from each of the other two
    // forms.
    EXPECT_EQ(result.value(19, 3), QVariant(1234.0 + 2 * 73));
    // D21 sums D9. The first form's empty text counts as 0 and each other form adds 94 (10 * 9 +
    // 4).
    EXPECT_EQ(result.value(21, 4), QVariant(2 * 94.0));
}

// A macro-enabled workbook is read like any other; its macro part never reaches the result.
TEST(MethodA, MacroEnabledWorkbooksAreGatheredWithoutTheirMacroPart)
{
    RunHarness h;
    h.addSmallForms(1);
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.seed = 2;
    fixtures::writeMacroWorkbook(h.dataFolder() + QStringLiteral("/학교2.xlsm"), options);
    // The list mixes one .xlsx with one .xlsm.
    h.context.aggregationList << QStringLiteral("학교2.xlsm");
    h.dialogs.answerYes().answerCancel();
    h.press();

    EXPECT_EQ(h.runLines().last(), kEnd);
    const EngineReading out(h.stampedResult());
    const EngineReading macro(h.dataFolder() + QStringLiteral("/학교2.xlsm"), QStringLiteral("학교현황"));
    // The .xlsm's data rows become the second block, at rows 11 to 14. Columns C to N are
    // compared.
    for (int r = 0; r < 4; ++r)
        for (int c = 3; c <= 14; ++c)
            EXPECT_EQ(out.value(11 + r, c), macro.value(7 + r, c)) << r << ' ' << c;
    // Two blocks put the sum row at 15, so C15 adds the first block's C7 to the .xlsm's C7.
    EXPECT_DOUBLE_EQ(out.value(15, 3).toDouble(), out.value(7, 3).toDouble() + macro.value(7, 3).toDouble());
    QFile result(h.stampedResult());
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QByteArray bytes = result.readAll();
    // Zip entry names are stored as plain bytes, so a byte search would find a vbaProject part if
    // one had been written.
    EXPECT_FALSE(bytes.contains("vbaProject"));
}

// Each row: how the run is made to fail, and the log from the header on.
struct FailureCase {
    const char* name;
    const char* operation; // injected failure, or nullptr for a real file
    // Selects which call of the named operation fails, counting from 1. CreateObject with 1 gives
    // A00E00, and with 2 gives A00E01.
    int nthCall;
    const char* missingSheetIn; // a listed workbook written without the project sheet
    bool missingFile;           // the second listed workbook does not exist
    // Builds the expected log from the header on. It is a function because some of the lines
    // contain the harness's folders.
    QStringList (*expected)(const RunHarness&);
    // Whether the run ends with a stamped result in spite of the failure.
    bool saves;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// The message the injected fault carries. It appears verbatim in the log, and for A00E08 also in
// the message box.
const QString kInjected = QStringLiteral("주입된 오류");

QStringList lines00(const RunHarness&)
{
    return {kHeader, QStringLiteral("A00E00 엑셀이 설치되어 있지 않습니다!"), kCancel, kEnd};
}
// A coded line that names a file is followed by the engine's own reason.
QStringList lines01(const RunHarness&)
{
    return {
        kHeader,   kTitleLine, QStringLiteral("A00E01 학교1.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!"),
        kInjected, kCancel,    kEnd};
}
QStringList lines01NoSheet(const RunHarness&)
{
    return {kHeader,
            kTitleLine,
            QStringLiteral("A00E01 학교1.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!"),
            QStringLiteral("학교1.xlsx 통합 문서에 [학교현황] 이름의 시트가 없습니다"),
            kCancel,
            kEnd};
}
QStringList lines04(const RunHarness&)
{
    return {kHeader, kTitleLine, QStringLiteral("A00E04 기타 알 수 없는 오류 발생!"), kCancel, kEnd};
}
// A failure in the second workbook comes after both working lines. reason is the engine's own
// line, which follows the coded one.
QStringList lines05(const RunHarness& h, const QString& reason)
{
    return {kHeader,
            kTitleLine,
            kWidthsLine,
            kZoomLine,
            working(h, QStringLiteral("학교1.xlsx")),
            working(h, QStringLiteral("학교2.xlsx")),
            QStringLiteral("A00E05 학교2.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!"),
            reason,
            kCancel,
            kEnd};
}
QStringList lines05NoSheet(const RunHarness& h)
{
    return lines05(h, QStringLiteral("학교2.xlsx 통합 문서에 [학교현황] 이름의 시트가 없습니다"));
}
QStringList lines05NoFile(const RunHarness& h)
{
    // This reason gives the full path, where the missing-sheet reason gives only the file name.
    return lines05(h, h.dataFolder() + QStringLiteral("/학교2.xlsx 파일을 열 수 없습니다: 파일이 없습니다"));
}
QStringList lines06(const RunHarness& h)
{
    return {kHeader,
            kTitleLine,
            kWidthsLine,
            kZoomLine,
            working(h, QStringLiteral("학교1.xlsx")),
            working(h, QStringLiteral("학교2.xlsx")),
            QStringLiteral("A00E06 시트명이 잘못되었거나 기타 알 수 없는 오류발생! "),
            kCancel,
            kEnd};
}
// A00E08 comes after everything has been gathered and the save was cancelled. It has no kCancel
// line after it.
QStringList lines08(const RunHarness& h)
{
    return {kHeader,
            kTitleLine,
            kWidthsLine,
            kZoomLine,
            working(h, QStringLiteral("학교1.xlsx")),
            working(h, QStringLiteral("학교2.xlsx")),
            working(h, QStringLiteral("학교3.xlsx")),
            QStringLiteral("취합이 끝났습니다! 저장하십시오."),
            QStringLiteral("저장을 취소하였습니다!"),
            QStringLiteral("A00E08 ") + kInjected,
            kEnd};
}
// A00E03 is not fatal. Its line sits between the page settings and the first workbook, and the run
// goes on to save.
QStringList lines03(const RunHarness& h)
{
    return {kHeader,
            kTitleLine,
            kWidthsLine,
            kZoomLine,
            QStringLiteral("A00E03 기본프린터 설정 오류! 확인하세요!"),
            working(h, QStringLiteral("학교1.xlsx")),
            working(h, QStringLiteral("학교2.xlsx")),
            working(h, QStringLiteral("학교3.xlsx")),
            QStringLiteral("취합이 끝났습니다! 저장하십시오."),
            QStringLiteral("저장을 취소하였습니다!"),
            h.stampedResult() + QStringLiteral("파일로 저장하였습니다."),
            kEnd};
}

class MethodAFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MethodAFailure, LogsItsCodeReleasesAndSavesOnlyWhenNotFatal)
{
    const FailureCase& c = GetParam();
    RunHarness h;
    h.addSmallForms(3);
    // Rewrites a listed workbook under the same file name, but with its sheet under another name,
    // so the list still holds three entries.
    if (c.missingSheetIn) {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.sheetName = QStringLiteral("다른시트");
        h.addForm(QString::fromUtf8(c.missingSheetIn), options);
    }
    // The second form leaves the disk but stays in the list.
    if (c.missingFile)
        QFile::remove(h.dataFolder() + QStringLiteral("/학교2.xlsx"));
    if (c.operation)
        h.automation.failOn(QString::fromLatin1(c.operation), c.nthCall, kInjected);
    h.dialogs.answerYes();
    // Runs that get as far as the save dialog need a cancel queued for it. Fatal runs never reach
    // that dialog.
    if (c.saves || std::string(c.name) == "A00E08")
        h.dialogs.answerCancel();
    // The failed save offers the save dialog again; its cancel discards the result.
    if (std::string(c.name) == "A00E08")
        h.dialogs.answerCancel();
    h.press();

    // The whole log must match from the header to the end line.
    EXPECT_EQ(h.runLines(), c.expected(h));
    EXPECT_EQ(h.refreshes, 1);
    if (c.saves) {
        EXPECT_EQ(h.resultFiles(), QStringList{QStringLiteral("20150301140509.xlsx")});
        EXPECT_TRUE(h.objects.ResultApp);
        if (std::string(c.name) == "A00E03") {
            // The settings before the rejected paper size were copied.
            const PageSetupPtr page = EngineReading(h.stampedResult()).sheet->pageSetup();
            const PageSetupPtr form =
                EngineReading(h.dataFolder() + QStringLiteral("/학교1.xlsx"), QStringLiteral("학교현황"))
                    .sheet->pageSetup();
            EXPECT_EQ(page->orientation(), 2);
            EXPECT_DOUBLE_EQ(page->leftMargin(), form->leftMargin());
            EXPECT_DOUBLE_EQ(page->rightMargin(), form->rightMargin());
            EXPECT_DOUBLE_EQ(page->footerMargin(), form->footerMargin());
            EXPECT_EQ(page->zoom(), 90);
        }
    } else {
        // A fatal failure leaves no file, no saved path, no result instance and nothing opened.
        EXPECT_EQ(h.resultFiles(), QStringList{});
        EXPECT_TRUE(h.context.savedResultPath.isEmpty());
        EXPECT_FALSE(h.objects.ResultApp);
        EXPECT_TRUE(h.opener.opened().isEmpty());
    }
    // The source instance is released whatever the outcome.
    EXPECT_FALSE(h.objects.SourceApp);
    // Only the finishing failure shows a box; the others are in the log alone.
    const QStringList boxes = h.dialogs.messages();
    if (std::string(c.name) == "A00E08")
        EXPECT_EQ(boxes, QStringList{kInjected + kSaveFailedAdvice});
    else
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
}

// The lambda names each instance after its row. A00E06 fails the third Paste, which the expected
// log places during the second workbook.
INSTANTIATE_TEST_SUITE_P(
    Codes, MethodAFailure,
    ::testing::Values(FailureCase{"A00E00", "CreateObject", 1, nullptr, false, lines00, false},
                      FailureCase{"A00E01_SourceApp", "CreateObject", 2, nullptr, false, lines01, false},
                      FailureCase{"A00E01_NoSheet", nullptr, 0, "학교1.xlsx", false, lines01NoSheet, false},
                      FailureCase{"A00E03", "PageSetup.PaperSize", 1, nullptr, false, lines03, true},
                      FailureCase{"A00E04", "Range.Copy", 1, nullptr, false, lines04, false},
                      FailureCase{"A00E05_NoSheet", nullptr, 0, "학교2.xlsx", false, lines05NoSheet, false},
                      FailureCase{"A00E05_NoFile", nullptr, 0, nullptr, true, lines05NoFile, false},
                      FailureCase{"A00E06", "Paste", 3, nullptr, false, lines06, false},
                      FailureCase{"A00E08", "SaveAs", 1, nullptr, false, lines08, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(MethodA, ExcelMissingWithProcessShownLogsItsLineSecond)
{
    RunHarness h;
    h.addSmallForms(1);
    h.context.showProcess = true;
    h.automation.failOn(QStringLiteral("CreateObject"), 1, kInjected);
    // Only the confirmation is queued, because the run fails before any save dialog.
    h.dialogs.answerYes();
    h.press();
    // With the process shown, the line about starting the result workbook is logged before the
    // instance fails to be made, so A00E00 follows it.
    EXPECT_EQ(h.runLines(), (QStringList{kHeader, QStringLiteral("취합완성본 엑셀파일을 실행합니다!"),
                                         QStringLiteral("A00E00 엑셀이 설치되어 있지 않습니다!"), kCancel, kEnd}));
}

} // namespace
} // namespace gatherly::testing
