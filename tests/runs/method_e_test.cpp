// Method E with real generated forms: the header row and the bands, the widths of cells and blocks,
// the block check that logs instead of showing a box, the existing result file, and every code.

#include "tests/runs/run_harness.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

const QString kHeader = QStringLiteral("---------------프로젝트 실행-------------------");
const QString kEnd = QStringLiteral("------------->>프로젝트 종료<<-----------------");
const QString kFinished = QStringLiteral("취합이 끝났습니다! 저장하십시오.");
const QString kSaving = QStringLiteral("취합이 끝났습니다! 저장중입니다. 기다려주세요.");
const QString kCancelled = QStringLiteral("저장을 취소하였습니다!");
const QString kCancel = QStringLiteral("E00E07 오류가 발생하였습니다. 프로젝트를 취소합니다.");
const QString kInjected = QStringLiteral("주입된 오류");
const QString kSheet = QStringLiteral("학교현황");

// Builds the per-file progress line: data folder, a slash, the file name, then the suffix with no
// space after the file name, so an expected line only matches when the run logs the same full
// path.
QString working(const RunHarness& h, const QString& file)
{
    return h.dataFolder() + QLatin1Char('/') + file + QStringLiteral("파일을 수행중입니다");
}

// Turns a 1-based column into letters in bijective base 26, then appends the row; for column 28,
// (28-1)%26 gives B and c becomes 1, then (1-1)%26 gives A, so (3, 28) is "AB3"; a column of 0 or
// less yields no letters.
QString cellName(int row, int column)
{
    QString name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name + QString::number(row);
}

// Reads the "v" field of one cell under the "cells" object, keyed by its letter address; a missing
// level gives an empty object, so the lookup never throws and returns an undefined value.
QJsonValue valueAt(const QJsonObject& book, int row, int column)
{
    return book.value(QStringLiteral("cells"))
        .toObject()
        .value(cellName(row, column))
        .toObject()
        .value(QStringLiteral("v"));
}

// The cells of the result that hold something, by address.
QStringList filledCells(const QJsonObject& book)
{
    // Only the size of this list is checked here; the sort keeps the order the same from one run
    // to the next.
    QStringList addresses;
    const QJsonObject cells = book.value(QStringLiteral("cells")).toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it)
        if (!it.value().toObject().value(QStringLiteral("v")).isNull())
            addresses << it.key();
    addresses.sort();
    return addresses;
}

// A block of `rows` x `columns` of the source (from row, column) stands at (toRow, toColumn).
void expectBlock(const QJsonObject& result, int toRow, int toColumn, const QJsonObject& source, int row, int column,
                 int rows, int columns)
{
    // The streamed address names the result cell that differs; the second check makes sure the
    // source cell holds a value, so two empty cells cannot match by accident.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            EXPECT_EQ(valueAt(result, toRow + r, toColumn + c), valueAt(source, row + r, column + c))
                << cellName(toRow + r, toColumn + c).toStdString();
            EXPECT_FALSE(valueAt(source, row + r, column + c).isNull());
        }
}

QJsonObject source(const RunHarness& h, const QString& file)
{
    // Every source check reads the form's kSheet sheet, the same sheet the run copies from.
    return readWithOpenpyxl(h.dataFolder() + QLatin1Char('/') + file, kSheet);
}

// "A1, C7, D8:E10, F10": widths 1, 1, 2, 1 and bands of three rows.
TEST(MethodE, ChosenCellsAndBlocksSideBySideInBands)
{
    RunHarness h(AggregationMethod::E);
    h.addSmallForms(2);
    h.context.settings.dataRange = QStringLiteral("A1, C7, D8:E10, F10");
    const QString saved = h.temp.filePath(QStringLiteral("셀취합.xlsx"));
    // answerYes confirms the start and answerPath gives the save dialog this path, which the log
    // and the opened file must then name.
    h.dialogs.answerYes().answerPath(saved);
    h.press();

    EXPECT_EQ(h.runLines(),
              (QStringList{kHeader, working(h, QStringLiteral("학교1.xlsx")), working(h, QStringLiteral("학교2.xlsx")),
                           kFinished, kSaving, saved + QStringLiteral("으로 저장하였습니다."), kEnd}));
    // With two forms each file adds half of the gauge: 0 before the first, then 50 and 100.
    EXPECT_EQ(h.progress.gauges, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(h.opener.opened(), QStringList{saved});
    // The reading instance stays in its slot after a run without errors.
    EXPECT_TRUE(h.objects.SourceApp);
    EXPECT_TRUE(h.objects.ResultApp);

    const QJsonObject result = readWithOpenpyxl(saved);
    // No result sheet name is set here, so the first sheet keeps the name Sheet1.
    EXPECT_EQ(result.value(QStringLiteral("sheets")).toArray().first().toString(), QStringLiteral("Sheet1"));
    // Column 1 holds the file name; each entry's heading sits in its first column, so the
    // two-column D8:E10 leaves column 5 empty.
    const QStringList header{QStringLiteral("파일명"),
                             QStringLiteral("A1의 값"),
                             QStringLiteral("C7의 값"),
                             QStringLiteral("D8:E10의 값"),
                             {},
                             QStringLiteral("F10의 값")};
    // Six header columns: the file name column plus the entry widths 1 + 1 + 2 + 1.
    for (int c = 1; c <= 6; ++c)
        EXPECT_EQ(valueAt(result, 1, c).toString(), header[c - 1]) << c;
    for (int w = 0; w < 2; ++w) {
        // Each band is three rows, the height of the tallest entry D8:E10, so form 1 starts at row
        // 2 and form 2 at row 5.
        const int band = 2 + w * 3;
        const QJsonObject form = source(h, QStringLiteral("학교%1.xlsx").arg(w + 1));
        EXPECT_EQ(valueAt(result, band, 1).toString(), QStringLiteral("학교%1").arg(w + 1));
        // The entries stand at columns 2, 3, 4 (spanning 4 and 5) and 6, each copied from its own
        // source address.
        expectBlock(result, band, 2, form, 1, 1, 1, 1);
        expectBlock(result, band, 3, form, 7, 3, 1, 1);
        expectBlock(result, band, 4, form, 8, 4, 3, 2);
        expectBlock(result, band, 6, form, 10, 6, 1, 1);
    }
    // Nothing else: rows of a band below a shorter entry stay empty.
    EXPECT_EQ(filledCells(result).size(), 5 + 2 * (1 + 1 + 1 + 6 + 1));
    // Header row plus two three-row bands ends at row 7.
    EXPECT_EQ(result.value(QStringLiteral("max_row")).toInt(), 7);
}

// One block alone gives bands of its height; a block written right to left has width 0, so the
// next entry takes its first column (heading and cells).
TEST(MethodE, BandHeightAndRightToLeftBlock)
{
    RunHarness h(AggregationMethod::E);
    h.addSmallForms(2);
    // B5:F10 is 6 rows by 5 columns, so form 1 fills rows 2 to 7 and form 2 rows 8 to 13.
    h.context.settings.dataRange = QStringLiteral("B5:F10");
    h.dialogs.answerYes().answerCancel();
    h.press();
    const QJsonObject result = readWithOpenpyxl(h.stampedResult());
    EXPECT_EQ(valueAt(result, 1, 2).toString(), QStringLiteral("B5:F10의 값"));
    EXPECT_EQ(valueAt(result, 2, 1).toString(), QStringLiteral("학교1"));
    EXPECT_EQ(valueAt(result, 8, 1).toString(), QStringLiteral("학교2"));
    // Form 2's band starts at row 8, so source rows 7 to 10 (offset 2 to 5) land at result rows 10
    // to 13, columns B to F.
    expectBlock(result, 10, 2, source(h, QStringLiteral("학교2.xlsx")), 7, 2, 4, 5);
    // The merged headings of rows 5 and 6 come along with the block.
    EXPECT_TRUE(result.value(QStringLiteral("merged")).toArray().contains(QStringLiteral("B8:B9")));
    EXPECT_EQ(result.value(QStringLiteral("max_row")).toInt(), 13);

    RunHarness reversed(AggregationMethod::E);
    reversed.addSmallForms(1);
    // E8:D10 runs right to left, so it takes width 0 and F10 reuses column 2, where the block was
    // pasted; G7 follows at column 3.
    reversed.context.settings.dataRange = QStringLiteral("E8:D10, F10, G7");
    reversed.dialogs.answerYes().answerCancel();
    reversed.press();
    const QJsonObject laidOut = readWithOpenpyxl(reversed.stampedResult());
    const QJsonObject form = source(reversed, QStringLiteral("학교1.xlsx"));
    EXPECT_EQ(valueAt(laidOut, 1, 2).toString(), QStringLiteral("F10의 값"));
    EXPECT_EQ(valueAt(laidOut, 1, 3).toString(), QStringLiteral("G7의 값"));
    // F10's cell overwrites the top-left cell of the pasted block at row 2, column 2.
    EXPECT_EQ(valueAt(laidOut, 2, 2), valueAt(form, 10, 6));
    EXPECT_EQ(valueAt(laidOut, 2, 3), valueAt(form, 7, 7));
    // The rest of the block D8:E10 stays where it was pasted.
    EXPECT_EQ(valueAt(laidOut, 3, 2), valueAt(form, 9, 4));
    EXPECT_EQ(valueAt(laidOut, 4, 3), valueAt(form, 10, 5));
}

// A later run appends its bands below the last used row, without a second header row.
TEST(MethodE, ExistingResultFileTakesBandsBelowItsLastRow)
{
    RunHarness h(AggregationMethod::E);
    h.addSmallForms(2);
    // Entries of heights 1 and 2 make two-row bands: form 1 at rows 2 and 3, form 2 at rows 4 and
    // 5.
    h.context.settings.dataRange = QStringLiteral("A1,D8:E9");
    h.context.settings.resultSheetName = QStringLiteral("셀값");
    const QString saved = h.temp.filePath(QStringLiteral("셀취합.xlsx"));
    h.dialogs.answerYes().answerPath(saved);
    h.press();
    ASSERT_EQ(h.context.savedResultPath, saved);

    RunHarness later(AggregationMethod::E);
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.seed = 9;
    later.context.aggregationList << later.addForm(QStringLiteral("학교9.xlsx"), options);
    later.context.settings.dataRange = QStringLiteral("A1,D8:E9");
    later.context.settings.existingResultFile = saved;
    // The later run names the sheet with a trailing space, yet the result is read from "셀값"
    // without it, so the run must find the existing sheet by the trimmed name.
    later.context.settings.resultSheetName = QStringLiteral("셀값 ");
    // Only the start is confirmed: writing into the existing file needs no save dialog, and the
    // log shows the saving-into-file line instead of the save lines.
    later.dialogs.answerYes();
    later.press();

    EXPECT_EQ(later.runLines(), (QStringList{kHeader, working(later, QStringLiteral("학교9.xlsx")), kFinished,
                                             saved + QStringLiteral("파일로 저장중입니다. 기다려주세요."), kEnd}));
    const QJsonObject result = readWithOpenpyxl(saved, QStringLiteral("셀값"));
    EXPECT_EQ(valueAt(result, 1, 1).toString(), QStringLiteral("파일명"));
    EXPECT_EQ(valueAt(result, 4, 1).toString(), QStringLiteral("학교2"));
    // The later band starts right below row 5, the last row of the first run, and no second header
    // is written.
    EXPECT_EQ(valueAt(result, 6, 1).toString(), QStringLiteral("학교9"));
    // D8:E9 is the second entry, so its block starts at column 3 after the file name and A1
    // columns.
    expectBlock(result, 6, 3, source(later, QStringLiteral("학교9.xlsx")), 8, 4, 2, 2);
    EXPECT_EQ(result.value(QStringLiteral("max_row")).toInt(), 7);
}

// A workbook the engine refuses is named with its reason, as the other methods do.
TEST(MethodE, RefusedWorkbookLogsItsReason)
{
    // Each kind of broken workbook is paired with the text its reason line must contain.
    const struct {
        fixtures::HostileKind kind;
        const char* cause;
    } cases[] = {
        {fixtures::HostileKind::Encrypted, "암호로 보호된 통합 문서입니다"},
        {fixtures::HostileKind::OldBinaryXls, "예전 Excel 97-2003 형식(.xls) 파일입니다"},
        {fixtures::HostileKind::NoWorkbookPart, "통합 문서 부분(xl/workbook.xml)이 없습니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fixtures::hostileName(c.kind).toStdString());
        RunHarness h(AggregationMethod::E);
        h.context.settings.dataRange = QStringLiteral("A1, C7");
        fixtures::writeHostile(h.dataFolder() + QStringLiteral("/학교1.xlsx"), c.kind);
        h.context.aggregationList << QStringLiteral("학교1.xlsx");
        h.dialogs.answerYes();
        h.press();
        const QStringList lines = h.runLines();
        // The coded line must appear exactly as written; its position then locates the reason line
        // right after it.
        const qsizetype coded =
            lines.indexOf(QStringLiteral("E00E04 학교1.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!"));
        ASSERT_GE(coded, 0) << lines.join(QLatin1Char('\n')).toStdString();
        // Stops the case before at() could read past the end when the coded line is last.
        ASSERT_LT(coded + 1, lines.size());
        const QString reason = lines.at(coded + 1);
        EXPECT_TRUE(reason.contains(QStringLiteral("학교1.xlsx"))) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.cause))) << reason.toStdString();
        EXPECT_EQ(lines.at(coded + 2), kCancel);
    }
}

// One table row: name labels the test and selects the save-failure handling, cellList becomes the
// data range, setUp injects a fault or a form, expected builds the log from the harness paths,
// messages lists the boxes shown, and saves tells whether a stamped result file must exist.
struct CaseE {
    const char* name;
    const char* cellList;
    void (*setUp)(RunHarness&);
    QStringList (*expected)(const RunHarness&);
    QStringList messages;
    bool saves;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const CaseE& c, std::ostream* os)
{
    *os << c.name;
}

void noSetUp(RunHarness&) {}

// Header, one progress line for each of forms 1 to n, the code line, kCancel and kEnd; two
// workbooks give seven lines.
QStringList cancelledAfter(const RunHarness& h, int workbooks, const QString& code)
{
    QStringList lines{kHeader};
    for (int i = 1; i <= workbooks; ++i)
        lines << working(h, QStringLiteral("학교%1.xlsx").arg(i));
    return lines << code << kCancel << kEnd;
}

class MethodECase : public ::testing::TestWithParam<CaseE> {};

TEST_P(MethodECase, LogsSavesAndReleasesAsItsTableSays)
{
    const CaseE& c = GetParam();
    RunHarness h(AggregationMethod::E);
    h.addSmallForms(2);
    h.context.settings.dataRange = QString::fromUtf8(c.cellList);
    c.setUp(h);
    h.dialogs.answerYes();
    // This case is picked by its name because its table row has saves set to false, yet it still
    // reaches the save dialog.
    const bool failsInTheSave = std::string(c.name) == "E00E08_SaveFails";
    // A case that reaches the save dialog gets a cancel answer, which writes the stamped result
    // file instead.
    if (c.saves || failsInTheSave)
        h.dialogs.answerCancel();
    // The failed save offers the save dialog again; its cancel discards the result.
    if (failsInTheSave)
        h.dialogs.answerCancel();
    h.press();

    EXPECT_EQ(h.lines(), c.expected(h));
    EXPECT_EQ(h.dialogs.messages(), c.messages);
    // Every case, including those stopped by the block check, refreshes exactly once.
    EXPECT_EQ(h.refreshes, 1);
    if (c.saves) {
        // The stamped name comes from the harness; it is the only file the result folder may hold.
        EXPECT_EQ(h.resultFiles(), QStringList{QStringLiteral("20150301140509.xlsx")});
        return;
    }
    EXPECT_EQ(h.resultFiles(), QStringList{});
    EXPECT_TRUE(h.context.savedResultPath.isEmpty());
    // Unlike the successful run, a failed or refused run leaves both instance slots empty.
    EXPECT_FALSE(h.objects.ResultApp);
    EXPECT_FALSE(h.objects.SourceApp);
}

// The name generator uses each case's name, so names must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MethodECase,
    ::testing::Values(
        // The block check logs one line and starts nothing: no row in a corner, letters past IV, a
        // list wider than the 255 columns after A, an entry pushed left of column B.
        CaseE{"BlockWithoutRows",
              "A1, B:F",
              noSetUp,
              [](const RunHarness&) { return QStringList{QStringLiteral("B:F범위 설정이 잘못되었습니다")}; },
              {},
              false},
        CaseE{"ColumnPastIV",
              "A1,IW1:IX3",
              noSetUp,
              [](const RunHarness&) { return QStringList{QStringLiteral("IW1:IX3범위 설정이 잘못되었습니다")}; },
              {},
              false},
        CaseE{"SingleCellPastIV",
              "A1, IW5",
              noSetUp,
              [](const RunHarness&) { return QStringList{QStringLiteral("IW5범위 설정이 잘못되었습니다")}; },
              {},
              false},
        CaseE{"WiderThan255Columns",
              "A1:IT1, C3, D4:F5",
              noSetUp,
              [](const RunHarness&) { return QStringList{QStringLiteral("D4:F5범위 설정이 잘못되었습니다")}; },
              {},
              false},
        CaseE{"EntryLeftOfColumnB",
              "F1:A2, B3",
              noSetUp,
              [](const RunHarness&) { return QStringList{QStringLiteral("B3범위 설정이 잘못되었습니다")}; },
              {},
              false},
        // The empty entry gets its heading, then fails the first pass.
        CaseE{"EmptyEntry",
              "A1,,C7",
              noSetUp,
              [](const RunHarness& h) {
                  // The empty entry fails on the first form, so only one progress line appears and
                  // the code line ends with a bare space.
                  return cancelledAfter(h, 1,
                                        QStringLiteral("E00E06 시트명이 잘못되었거나 기타 알 수 없는 오류발생! "));
              },
              {},
              false},
        CaseE{"E00E00",
              "A1",
              [](RunHarness& h) { h.automation.failOn(QStringLiteral("CreateObject"), 1, kInjected); },
              [](const RunHarness&) {
                  // The first CreateObject fails before any form is read, so no progress line
                  // appears and the code is logged, not shown in a box.
                  return QStringList{kHeader, QStringLiteral("E00E00 엑셀이 설치되어 있지 않습니다!"), kCancel, kEnd};
              },
              {},
              false},
        CaseE{"30E02",
              "A1",
              [](RunHarness& h) { h.automation.failOn(QStringLiteral("Name"), 1, kInjected); },
              [](const RunHarness&) {
                  // The injected text follows the code, showing the failure text is passed through
                  // unchanged.
                  return QStringList{kHeader, QStringLiteral("30E02 ") + kInjected, kCancel, kEnd};
              },
              {},
              false},
        // Without a reading instance the header row alone is offered for saving.
        CaseE{"E00E03",
              "A1",
              [](RunHarness& h) { h.automation.failOn(QStringLiteral("CreateObject"), 2, kInjected); },
              [](const RunHarness& h) {
                  // The second CreateObject fails, so the code appears only as a message box, and
                  // the header row alone is saved to the stamped path after the save dialog is
                  // cancelled.
                  return QStringList{kHeader, kFinished, kCancelled,
                                     h.stampedResult() + QStringLiteral("파일로 저장하였습니다."), kEnd};
              },
              {QStringLiteral("E00E03 엑셀이 설치되어 있지 않습니다!")},
              true},
        CaseE{"E00E04",
              "A1",
              [](RunHarness& h) {
                  // Replaces form 2 with one whose only sheet has another name, so form 1 passes
                  // and form 2 fails.
                  fixtures::ReportFormOptions options;
                  options.dataRows = 4;
                  options.sheetName = QStringLiteral("다른시트");
                  h.addForm(QStringLiteral("학교2.xlsx"), options);
              },
              [](const RunHarness& h) {
                  QStringList lines = cancelledAfter(
                      h, 2, QStringLiteral("E00E04 학교2.xlsx파일에 [학교현황] 이름의 시트가 없거나 기타 오류발생!"));
                  // size() - 2 puts the reason line after the code line and before kCancel and
                  // kEnd.
                  lines.insert(lines.size() - 2,
                               QStringLiteral("학교2.xlsx 통합 문서에 [학교현황] 이름의 시트가 없습니다"));
                  return lines;
              },
              {},
              false},
        CaseE{"E00E06_PasteFails",
              "A1, C7",
              [](RunHarness& h) { h.automation.failOn(QStringLiteral("Paste"), 3, kInjected); },
              [](const RunHarness& h) {
                  // With two entries per form, the third Paste is form 2's first entry, so both
                  // progress lines come before the code.
                  return cancelledAfter(
                      h, 2, QStringLiteral("E00E06 시트명이 잘못되었거나 기타 알 수 없는 오류발생! ") + kInjected);
              },
              {},
              false},
        // A block taller than the sheet cannot fit below the header row: the line says so.
        CaseE{"E00E06_ListTallerThanSheet",
              "A1:A1048576",
              noSetUp,
              [](const RunHarness& h) {
                  // The block is 1048576 rows, so starting at row 2 it would end at row 1048577,
                  // one past the sheet's last row.
                  return cancelledAfter(h, 1,
                                        QStringLiteral("E00E06 시트명이 잘못되었거나 기타 알 수 없는 오류발생! "
                                                       "학교1.xlsx 파일의 1048576행을 결과 시트의 2행부터 붙이면 "
                                                       "시트의 마지막 행(1048576)을 넘습니다"));
              },
              {},
              false},
        CaseE{"E00E08_SaveFails",
              "A1",
              [](RunHarness& h) { h.automation.failOn(QStringLiteral("SaveAs"), 1, kInjected); },
              [](const RunHarness& h) {
                  // The save fails after its dialog, so kCancelled comes before the code line and
                  // the advice is shown in a box; no file remains.
                  return QStringList{kHeader,
                                     working(h, QStringLiteral("학교1.xlsx")),
                                     working(h, QStringLiteral("학교2.xlsx")),
                                     kFinished,
                                     kCancelled,
                                     QStringLiteral("E00E08 ") + kInjected,
                                     kEnd};
              },
              {kInjected + kSaveFailedAdvice},
              false},
        CaseE{"ExistingSheetMissing",
              "A1",
              [](RunHarness& h) {
                  // The existing file is a generated form with no sheet named "없는시트", so opening
                  // it for the result fails before any form is read.
                  const QString existing = h.temp.filePath(QStringLiteral("기존.xlsx"));
                  fixtures::writeReportForm(existing);
                  h.context.settings.existingResultFile = existing;
                  h.context.settings.resultSheetName = QStringLiteral("없는시트");
              },
              [](const RunHarness& h) {
                  return QStringList{
                      kHeader,
                      h.temp.filePath(QStringLiteral("기존.xlsx")) +
                          QStringLiteral("파일을 여는데 실패하였습니다. 파일이름 또는 시트명을 확인하세요!"),
                      QStringLiteral("기존.xlsx 통합 문서에 [없는시트] 이름의 시트가 없습니다"), kCancel, kEnd};
              },
              {},
              false}),
    [](const ::testing::TestParamInfo<CaseE>& info) { return std::string(info.param.name); });

} // namespace
} // namespace gatherly::testing
