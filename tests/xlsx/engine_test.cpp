/*
 * Exercises the spreadsheet engine through its automation interface, which mirrors a spreadsheet
 * program's object model. Forms written by the test fixtures carry known numbers, so each expected
 * total is computed from fixtures::reportFormNumber instead of being read back from the engine.
 * Tests open forms, stack their blocks (buildMethodA), copy sheets with 3-D sums, paste ranges,
 * validate formulas, sheet names and page setup, and save. Several tests then reload the saved
 * bytes through openZipPackage and WorkbookModel to check styles, merges and kept parts. Further
 * parameterised tables check formula reference shifting and formula canonical text, followed by
 * shared formula groups and the zip writer.
 */
#include "xlsx/formula.h"
#include "xlsx/package.h"
#include "xlsx/workbook_model.h"
#include "xlsx/xlsx_automation.h"
#include "tests/xlsx/test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

// Each test gets its own temporary directory and a fresh automation. Warnings and desktop-open
// requests are collected into lists instead of being shown, so tests can check their count and
// text.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        automation = createXlsxAutomation();
        // Collects every warning the engine raises. Tests that expect none check that this list is
        // empty.
        automation->setWarningSink([this](const QString& w) { warnings << w; });
        // Records the path instead of launching a viewer, so VisibleOpensTheSavedResultOnce can
        // count the calls.
        automation->setDesktopOpener([this](const QString& p) { opened << p; });
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<ExcelAutomation> automation;
    QStringList warnings, opened;
};

// Forwards to reportFormNumber. Offset (0, 0) is the number the form holds in C7, so data offset
// (r, c) lands at row 7 + r, column C + c.
double sumOfColumn(const fixtures::ReportFormOptions& o, int row, int column)
{
    return fixtures::reportFormNumber(o, row, column);
}

TEST_F(EngineTest, OpensAFormReadOnlyWithItsValuesLayoutAndPageSetup)
{
    fixtures::ReportFormOptions o;
    o.institution = QStringLiteral("가람초등학교");
    const QString file = path(QStringLiteral("가람초등학교.xlsx"));
    fixtures::writeReportForm(file, o);
    // The snapshot is compared after close to show that opening, editing and closing left the file
    // as it was.
    const FileSnapshot before = FileSnapshot::of(file);

    auto app = automation->createApplication();
    auto book = app->openWorkbook(file);
    EXPECT_EQ(book->name(), QStringLiteral("가람초등학교.xlsx"));
    EXPECT_EQ(book->sheetCount(), 2);
    auto sheet = book->worksheet(QStringLiteral("학교현황"));
    EXPECT_EQ(sheet->range(QStringLiteral("A1"))->value().toString(), QStringLiteral("2026학년도 학교 현황 보고서"));
    // A lower-case address and an absolute $C$7 resolve to the same cells as plain upper-case
    // ones.
    EXPECT_EQ(sheet->range(QStringLiteral("a3"))->value().toString(), QStringLiteral("기관명: 가람초등학교"));
    EXPECT_DOUBLE_EQ(sheet->range(QStringLiteral("$C$7"))->value().toDouble(), sumOfColumn(o, 0, 0));
    // Data offset 29 is sheet row 36 (7 + 29). Its twelve numbers sit in C..N, and P36's cached
    // SUM must equal their total.
    double total = 0;
    for (int c = 0; c < 12; ++c)
        total += fixtures::reportFormNumber(o, 29, c);
    EXPECT_EQ(sheet->range(QStringLiteral("P36"))->formula(), QStringLiteral("=SUM(C36:N36)"));
    EXPECT_DOUBLE_EQ(sheet->cells(36, 16)->value().toDouble(), total);
    // Allows up to one unit of difference from 12.5.
    EXPECT_NEAR(sheet->columns(16)->columnWidth(), 12.5, 1.0);
    EXPECT_DOUBLE_EQ(sheet->rows(7)->rowHeight(), 17.25);
    // endUpRow walks up from the given cell to the last filled one: column P ends at row 36, and
    // the empty column Q stops at row 1.
    EXPECT_EQ(sheet->range(QStringLiteral("P65536"))->endUpRow(), 36);
    EXPECT_EQ(sheet->range(QStringLiteral("Q65536"))->endUpRow(), 1);
    auto page = sheet->pageSetup();
    EXPECT_EQ(page->orientation(), 2);
    EXPECT_EQ(page->paperSize(), 9);
    EXPECT_EQ(page->zoom(), 90);
    EXPECT_DOUBLE_EQ(page->leftMargin(), 36);
    EXPECT_DOUBLE_EQ(page->footerMargin(), 18);
    // The window zoom of 85 is kept apart from the page setup zoom of 90.
    EXPECT_EQ(app->activeWindowZoom(), 85);

    // Writing to the open source and closing it never touches the file.
    sheet->range(QStringLiteral("C7"))->setValue(999);
    book->close();
    EXPECT_EQ(FileSnapshot::of(file), before);
    EXPECT_THROW(sheet->range(QStringLiteral("A1")), AutomationError);
}

TEST_F(EngineTest, OpenHandsBackAWorkbookAlreadyOpenAndNamesMissingSheets)
{
    const auto files = writeSmallForms(dir.path(), {QStringLiteral("학교1")});
    auto app = automation->createApplication();
    auto a = app->openWorkbook(files[0]);
    // The same file, reached through "./", comes back as the same object, so the lookup compares
    // resolved paths.
    auto b = app->openWorkbook(QDir(dir.path()).filePath(QStringLiteral("./학교1.xlsx")));
    EXPECT_EQ(a.get(), b.get());
    try {
        a->worksheet(QStringLiteral("없는시트"));
        FAIL();
    } catch (const AutomationError& e) {
        // The error names both the missing sheet and the workbook.
        EXPECT_TRUE(e.message().contains(QStringLiteral("없는시트"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("학교1.xlsx"))) << e.what();
    }
    EXPECT_THROW(app->openWorkbook(path(QStringLiteral("없음.xlsx"))), AutomationError);
}

TEST_F(EngineTest, MethodAWorkedExampleKeepsBlocksStylesMergesAndSums)
{
    const auto files =
        writeSmallForms(dir.path(), {QStringLiteral("학교1"), QStringLiteral("학교2"), QStringLiteral("학교3")});
    // Each form adds a four-row block at rows 7, 11 and 15. The total block starts at row 19 with
    // formulas over the same cell of each block, and A19 stays empty.
    auto result = buildMethodA(*automation, files);
    const QString out = path(QStringLiteral("Result/결과.xlsx"));
    QDir().mkpath(QFileInfo(out).path());
    result->saveAs(out);
    EXPECT_EQ(result->fullName(), out);
    // A build of plain forms must raise no warning.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    auto app = automation->createApplication();
    auto back = app->openWorkbook(out);
    auto sheet = back->worksheet(1);
    EXPECT_EQ(sheet->range(QStringLiteral("A1"))->value().toString(), QStringLiteral("2026학년도 학교 현황 보고서"));
    EXPECT_EQ(sheet->range(QStringLiteral("C19"))->formula(), QStringLiteral("=C7+C11+C15"));
    EXPECT_EQ(sheet->range(QStringLiteral("P22"))->formula(), QStringLiteral("=P10+P14+P18"));
    EXPECT_FALSE(sheet->range(QStringLiteral("A19"))->value().isValid());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 12; ++c) {
            double expected = 0;
            // This relies on the three forms being written with seeds 1, 2 and 3 in order.
            for (unsigned seed = 1; seed <= 3; ++seed) {
                fixtures::ReportFormOptions o;
                o.seed = seed;
                expected += fixtures::reportFormNumber(o, r, c);
            }
            EXPECT_DOUBLE_EQ(sheet->cells(19 + r, 3 + c)->value().toDouble(), expected) << r << "," << c;
        }
    // Formula cells of the forms arrive as values.
    EXPECT_TRUE(sheet->range(QStringLiteral("P7"))->formula().isEmpty());
    // The form's own SUM in P7 arrives as its cached number, with no formula.
    EXPECT_GT(sheet->range(QStringLiteral("P7"))->value().toDouble(), 0);
    EXPECT_DOUBLE_EQ(sheet->rows(7)->rowHeight(), 17.25);
    EXPECT_EQ(sheet->pageSetup()->orientation(), 2);
    EXPECT_EQ(sheet->pageSetup()->zoom(), 90);
    EXPECT_EQ(app->activeWindowZoom(), 85);

    // Styles and merges, checked in the model.
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Reloads the saved bytes as a model to check what the automation interface does not expose:
    // merges and resolved style XML.
    auto package = xlsx::openZipPackage(bytes.toStdString());
    auto model = xlsx::WorkbookModel::load(*package);
    const xlsx::Sheet& s = *model->sheets[0];
    // The title merge, RangeRef{1, 1, 2, 16}, must survive.
    EXPECT_NE(std::find(s.merges.begin(), s.merges.end(), xlsx::RangeRef{1, 1, 2, 16}), s.merges.end());
    // Row 15 is the third form's first data row. The data keeps its number format, and column 15
    // keeps its percentage format.
    EXPECT_EQ(model->styles.numFmtCode(s.findCell(15, 3)->style), "#,##0");
    EXPECT_EQ(model->styles.numFmtCode(s.findCell(15, 15)->style), "0.0%");
    // The total row's fill, the body's thin border and the title's font size are found as text in
    // the resolved style XML.
    EXPECT_NE(model->styles.resolve(s.findCell(19, 3)->style).fill.find("indexed=\"44\""), std::string::npos);
    EXPECT_NE(model->styles.resolve(s.findCell(15, 3)->style).border.find("thin"), std::string::npos);
    EXPECT_NE(model->styles.resolve(s.findCell(1, 1)->style).font.find("val=\"18\""), std::string::npos);
}

TEST_F(EngineTest, SheetCopyWithThreeDimensionalSumAsMethodC)
{
    const auto files =
        writeSmallForms(dir.path(), {QStringLiteral("학교1"), QStringLiteral("학교2"), QStringLiteral("학교3")});
    auto app = automation->createApplication();
    auto result = app->addWorkbook();
    auto first = app->openWorkbook(files[0])->worksheet(QStringLiteral("학교현황"));
    // The first form's sheet is copied after the last sheet of the new book, then renamed to
    // become the total sheet (sheet 2).
    first->copyAfter(*result->worksheet(result->sheetCount()));
    result->worksheet(2)->setName(QStringLiteral("학교현황집계"));
    for (const QString& file : files) {
        auto book = app->openWorkbook(file);
        auto sheet = book->worksheet(QStringLiteral("학교현황"));
        sheet->select();
        // Each copy becomes the active sheet, which is how it is renamed after its file.
        sheet->copyAfter(*result->worksheet(result->sheetCount()));
        result->activeSheet()->setName(QFileInfo(file).completeBaseName());
        book->close();
    }
    // Five sheets: the new book's blank sheet, the total sheet and three copies.
    ASSERT_EQ(result->sheetCount(), 5);
    // Deleting the blank sheet moves the total sheet to position 1.
    result->worksheet(1)->deleteSheet();
    result->sheet(1)->unprotect();
    const QString firstName = result->sheet(2)->name();
    const QString lastName = result->sheet(result->sheetCount())->name();
    EXPECT_EQ(firstName, QStringLiteral("학교1"));
    // A single relative formula filled over C7:P10 becomes one 3-D sum per cell. It is stored
    // upper-cased, without quotes because these names need none.
    result->sheet(1)
        ->range(QStringLiteral("C7:P10"))
        ->setFormula(QStringLiteral("=Sum('") + firstName + ':' + lastName + QStringLiteral("'!C7)"));
    auto total = result->sheet(1);
    EXPECT_EQ(total->range(QStringLiteral("C7"))->formula(), QStringLiteral("=SUM(학교1:학교3!C7)"));
    EXPECT_EQ(total->range(QStringLiteral("P10"))->formula(), QStringLiteral("=SUM(학교1:학교3!P10)"));
    double expected = 0;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        fixtures::ReportFormOptions o;
        o.seed = seed;
        // D10 is data row 3, column offset 1, summed over the three seeds.
        expected += fixtures::reportFormNumber(o, 3, 1);
    }
    EXPECT_DOUBLE_EQ(total->range(QStringLiteral("D10"))->value().toDouble(), expected);
    // The copies keep the form's layout and title.
    EXPECT_EQ(result->sheet(3)->range(QStringLiteral("A1"))->value().toString(),
              QStringLiteral("2026학년도 학교 현황 보고서"));
    EXPECT_EQ(result->sheet(3)->pageSetup()->orientation(), 2);
    // The copies keep the form's row 6 height.
    EXPECT_DOUBLE_EQ(result->sheet(3)->rows(6)->rowHeight(), 30);
    result->saveAs(path(QStringLiteral("c.xlsx")));
    auto back = automation->createApplication()->openWorkbook(path(QStringLiteral("c.xlsx")));
    // After the save the blank sheet is gone and the last sheet is still 학교3.
    EXPECT_EQ(back->sheetCount(), 4);
    EXPECT_DOUBLE_EQ(back->sheet(1)->range(QStringLiteral("D10"))->value().toDouble(), expected);
    EXPECT_EQ(back->sheet(4)->name(), QStringLiteral("학교3"));
}

// A copied sheet cannot take the other sheets of its workbook along: a formula that points at one
// keeps its number as a value, and the warning names the cell. References to the sheet itself
// follow the copy, and a rename later on.
TEST_F(EngineTest, SheetCopyTurnsFormulasToOtherSheetsIntoValuesWithAWarning)
{
    fixtures::ReportFormOptions o;
    o.dataRows = 4;
    o.sheetReferences = true;
    o.extraSheets = {QStringLiteral("기초자료")};
    const QString file = path(QStringLiteral("가람초.xlsx"));
    fixtures::writeReportForm(file, o);
    auto app = automation->createApplication();
    auto source = app->openWorkbook(file);
    // R15 in the source points at the extra sheet 기초자료.
    EXPECT_EQ(source->worksheet(1)->range(QStringLiteral("R15"))->formula(), QStringLiteral("='기초자료'!A3"));

    auto result = app->addWorkbook();
    result->worksheet(1)->setName(QStringLiteral("기초자료")); // a sheet of that name, with other numbers
    source->worksheet(1)->copyAfter(*result->worksheet(1));
    auto copy = result->worksheet(2);
    EXPECT_TRUE(copy->range(QStringLiteral("R15"))->formula().isEmpty());
    // The copy keeps the number the formula held in the source, not what the same-named sheet in
    // the target would give.
    EXPECT_DOUBLE_EQ(copy->range(QStringLiteral("R15"))->value().toDouble(), 2026);
    // One warning, naming the file, the sheet in brackets and the cell.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("가람초.xlsx"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("[학교현황]"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("R15"))) << warnings[0].toStdString();
    // A reference to the copied sheet itself now names the copy, and P7's same-sheet SUM is kept.
    EXPECT_EQ(copy->range(QStringLiteral("R16"))->formula(), QStringLiteral("=학교현황!C7*2"));
    EXPECT_EQ(copy->range(QStringLiteral("P7"))->formula(), QStringLiteral("=SUM(C7:N7)"));
    copy->setName(QStringLiteral("학교 1"));
    // After the rename the reference follows, and gains quotes because the new name has a space.
    EXPECT_EQ(copy->range(QStringLiteral("R16"))->formula(), QStringLiteral("='학교 1'!C7*2"));
    EXPECT_DOUBLE_EQ(copy->range(QStringLiteral("R16"))->value().toDouble(), 2 * fixtures::reportFormNumber(o, 0, 0));

    // Within its own workbook the sheet keeps every formula as it is.
    warnings.clear();
    // A copy inside the source workbook still reaches 기초자료, so the formula stays and no warning is
    // raised.
    source->worksheet(1)->copyAfter(*source->worksheet(2));
    EXPECT_EQ(source->worksheet(3)->range(QStringLiteral("R15"))->formula(), QStringLiteral("='기초자료'!A3"));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(EngineTest, CopyOfASheetIntoItsOwnWorkbookGetsANumberedName)
{
    auto app = automation->createApplication();
    auto book = app->addWorkbook();
    auto sheet = book->worksheet(1);
    sheet->copyAfter(*sheet);
    // The copy takes its source's name plus " (2)" and becomes the active sheet.
    EXPECT_EQ(book->sheet(2)->name(), QStringLiteral("Sheet1 (2)"));
    EXPECT_EQ(book->activeSheet()->name(), QStringLiteral("Sheet1 (2)"));
}

TEST_F(EngineTest, UnprotectNeedsNoPasswordOnlyWhenNoneWasSet)
{
    fixtures::ReportFormOptions open;
    open.protectSheet = true;
    fixtures::ReportFormOptions locked = open;
    locked.protectPassword = QStringLiteral("1234");
    fixtures::writeReportForm(path(QStringLiteral("open.xlsx")), open);
    fixtures::writeReportForm(path(QStringLiteral("locked.xlsx")), locked);
    auto app = automation->createApplication();
    EXPECT_NO_THROW(app->openWorkbook(path(QStringLiteral("open.xlsx")))->worksheet(1)->unprotect());
    // A sheet protected with a password refuses unprotect when no password is given.
    EXPECT_THROW(app->openWorkbook(path(QStringLiteral("locked.xlsx")))->worksheet(1)->unprotect(), AutomationError);
}

TEST_F(EngineTest, DeletingTheOnlySheetIsRefused)
{
    auto book = automation->createApplication()->addWorkbook();
    EXPECT_EQ(book->worksheet(1)->name(), QStringLiteral("Sheet1"));
    // A workbook must keep at least one sheet.
    EXPECT_THROW(book->worksheet(1)->deleteSheet(), AutomationError);
}

// One row of the formula table: the input, whether setFormula accepts it, and the canonical text
// stored when it does.
struct FormulaCase {
    const char* formula;
    bool accepted;
    const char* stored;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const FormulaCase& c, std::ostream* os)
{
    *os << c.formula;
}

// Reuses EngineTest's fixture; each table row runs as its own test.
class FormulaCheck : public EngineTest, public ::testing::WithParamInterface<FormulaCase> {};

TEST_P(FormulaCheck, RefusesWhatASpreadsheetProgramRefuses)
{
    auto book = automation->createApplication()->addWorkbook();
    // Sheets 학교1 and 학교 2 exist so that 3-D and quoted references resolve. A1 holds 2.
    book->worksheet(1)->setName(QStringLiteral("학교1"));
    book->worksheet(1)->copyAfter(*book->worksheet(1));
    book->worksheet(2)->setName(QStringLiteral("학교 2"));
    auto sheet = book->worksheet(1);
    sheet->range(QStringLiteral("A1"))->setValue(2);
    const FormulaCase& c = GetParam();
    auto target = sheet->range(QStringLiteral("D11"));
    if (c.accepted) {
        target->setFormula(QString::fromUtf8(c.formula));
        EXPECT_EQ(target->formula(), QString::fromUtf8(c.stored));
    } else {
        EXPECT_THROW(target->setFormula(QString::fromUtf8(c.formula)), AutomationError);
        // A refused formula leaves D11 without any formula.
        EXPECT_TRUE(target->formula().isEmpty());
    }
}

// Refused rows: a bare row after a sheet, a missing ')', stray or unclosed quotes, an unknown
// function, an unknown sheet, a trailing operator, a column past XFD and a row past 1048576.
// Accepted text is upper-cased and loses quotes its sheet name does not need.
INSTANTIATE_TEST_SUITE_P(Table, FormulaCheck,
                         ::testing::Values(FormulaCase{"=Sum('학교1:학교1'!7)", false, ""},
                                           FormulaCase{"=Sum('학교1:학교1'!D11", false, ""},
                                           FormulaCase{"=Sum('학'교1:학교1'!D11)", false, ""},
                                           FormulaCase{"=Sum('학교1:학교1!D11)", false, ""},
                                           FormulaCase{"=FOO(A1)", false, ""}, FormulaCase{"=없는시트!A1", false, ""},
                                           FormulaCase{"=A1+", false, ""}, FormulaCase{"=XFE1", false, ""},
                                           FormulaCase{"=A1048577", false, ""},
                                           FormulaCase{"=sum('학교1:학교1'!d11)", true, "=SUM(학교1:학교1!D11)"},
                                           FormulaCase{"='학교 2'!A1*2", true, "='학교 2'!A1*2"},
                                           FormulaCase{"='학교1'!$A$1+1", true, "=학교1!$A$1+1"},
                                           FormulaCase{"=SUM(7:10)", true, "=SUM(7:10)"},
                                           FormulaCase{"=ROUND(A1/3,2)", true, "=ROUND(A1/3,2)"}));

TEST_F(EngineTest, FormulaFillShiftsRelativeReferencesOnlyAndStoresValues)
{
    auto sheet = automation->createApplication()->addWorkbook()->worksheet(1);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c)
            sheet->cells(r, c)->setValue(r * 10 + c);
    // Filling C1:D3 shifts relative parts by each cell's offset from C1. For D3, offset (2, 1), A1
    // becomes B3, $A$1 stays and A$1 becomes B$1: 32 + 11 + 12.
    sheet->range(QStringLiteral("C1:D3"))->setFormula(QStringLiteral("=A1+$A$1+A$1"));
    EXPECT_EQ(sheet->range(QStringLiteral("D3"))->formula(), QStringLiteral("=B3+$A$1+B$1"));
    EXPECT_DOUBLE_EQ(sheet->range(QStringLiteral("D3"))->value().toDouble(), 32 + 11 + 12);
    // C1 would shift XFD1 to XFE1, off the sheet. The whole fill is refused, and B1 is left with
    // no formula.
    EXPECT_THROW(sheet->range(QStringLiteral("B1:C1"))->setFormula(QStringLiteral("=XFD1")), AutomationError);
    EXPECT_FALSE(sheet->range(QStringLiteral("B1"))->formula().startsWith(QLatin1Char('=')));
    // A3's copy would point at row 1048577, so the fill is refused.
    EXPECT_THROW(sheet->range(QStringLiteral("A2:A3"))->setFormula(QStringLiteral("=A1048576")), AutomationError);
}

// One row of the sheet-name table: the name and whether setName accepts it.
struct NameCase {
    const char* name;
    bool accepted;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

// Reuses EngineTest's fixture; each table row runs as its own test.
class SheetNames : public EngineTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SheetNames, FollowTheNamingRules)
{
    auto book = automation->createApplication()->addWorkbook();
    book->worksheet(1)->copyAfter(*book->worksheet(1));
    // A second sheet named 학교현황집계, so the table can try a duplicate name.
    book->worksheet(2)->setName(QStringLiteral("학교현황집계"));
    auto sheet = book->worksheet(1);
    if (GetParam().accepted) {
        sheet->setName(QString::fromUtf8(GetParam().name));
        EXPECT_EQ(sheet->name(), QString::fromUtf8(GetParam().name));
    } else {
        EXPECT_THROW(sheet->setName(QString::fromUtf8(GetParam().name)), AutomationError);
        // A refused name leaves the sheet as Sheet1.
        EXPECT_EQ(sheet->name(), QStringLiteral("Sheet1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SheetNames,
                         ::testing::Values(NameCase{"학교1", true}, NameCase{"1234567890123456789012345678901", true},
                                           NameCase{"12345678901234567890123456789012", false}, NameCase{"", false},
                                           NameCase{"a:b", false}, NameCase{"a/b", false}, NameCase{"a\\b", false},
                                           NameCase{"a?b", false}, NameCase{"a*b", false}, NameCase{"[a]", false},
                                           NameCase{"'a", false}, NameCase{"a'", false},
                                           NameCase{"학교현황집계", false}, NameCase{"history", false},
                                           NameCase{"Sheet1", true}, NameCase{"sheet1", true}));

TEST_F(EngineTest, FormulaWithoutCachedValueIsPastedEmptyWithAWarning)
{
    fixtures::ReportFormOptions o;
    o.dataRows = 4;
    o.formulasWithoutCachedValues = true;
    fixtures::writeReportForm(path(QStringLiteral("계산안함.xlsx")), o);
    auto app = automation->createApplication();
    auto source = app->openWorkbook(path(QStringLiteral("계산안함.xlsx")))->worksheet(QStringLiteral("학교현황"));
    // With no cached value in the file, the source cell reads as empty.
    EXPECT_FALSE(source->range(QStringLiteral("P7"))->value().isValid());
    source->range(QStringLiteral("A7:P10"))->copy();
    auto target = app->addWorkbook()->worksheet(1);
    target->range(QStringLiteral("A20"))->select();
    target->paste();
    // The pasted cell gets neither a number nor a formula.
    EXPECT_FALSE(target->range(QStringLiteral("P20"))->value().isValid());
    EXPECT_TRUE(target->range(QStringLiteral("P20"))->formula().isEmpty());
    // Plain numbers are pasted as they are.
    EXPECT_DOUBLE_EQ(target->range(QStringLiteral("C20"))->value().toDouble(), fixtures::reportFormNumber(o, 0, 0));
    // Each of the four data rows has one formula without a value and gives one warning. The first
    // warning names the file and the source cell P7.
    ASSERT_EQ(warnings.size(), 4);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("계산안함.xlsx"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("P7"))) << warnings[0].toStdString();
}

TEST_F(EngineTest, WholeRowSpansPasteAtColumnAWithTheirHeights)
{
    const auto files = writeSmallForms(dir.path(), {QStringLiteral("학교1")});
    auto sourceApp = automation->createApplication();
    // Two applications share one clipboard, so a copy in one can be pasted in the other.
    auto resultApp = automation->createApplication();
    auto source = sourceApp->openWorkbook(files[0])->worksheet(QStringLiteral("학교현황"));
    source->range(QStringLiteral("A1:P6"))->copy();
    auto result = resultApp->addWorkbook()->worksheet(1);
    // Selecting Cells, the whole sheet, pastes the block at A1.
    result->range(QStringLiteral("Cells"))->select();
    result->paste();
    // Copied whole rows paste at column A of rows 10–12, with their heights.
    source->rows(QStringLiteral("7:9"))->copy();
    result->range(QStringLiteral("A10"))->select();
    result->paste();
    EXPECT_EQ(result->range(QStringLiteral("A1"))->value().toString(), QStringLiteral("2026학년도 학교 현황 보고서"));
    EXPECT_EQ(result->range(QStringLiteral("A10"))->value().toString(), QStringLiteral("1학년"));
    EXPECT_DOUBLE_EQ(result->rows(12)->rowHeight(), 17.25);
    // Column B's last filled row is 12, the end of the pasted rows.
    EXPECT_EQ(result->range(QStringLiteral("B65536"))->endUpRow(), 12);
    // Clearing CutCopyMode empties the clipboard of every application.
    sourceApp->setCutCopyMode(false);
    // Clearing CutCopyMode in either application leaves nothing to paste in the other.
    EXPECT_THROW(result->paste(), AutomationError);
}

TEST_F(EngineTest, PageSetupRefusesWhatNoPrinterTakes)
{
    auto sheet = automation->createApplication()->addWorkbook()->worksheet(1);
    auto page = sheet->pageSetup();
    EXPECT_EQ(page->paperSize(), 9);
    // Paper sizes 0 and 500, zooms 9 and 401, a negative margin and orientation 3 are refused.
    // Zoom 400 is accepted.
    EXPECT_THROW(page->setPaperSize(0), AutomationError);
    EXPECT_THROW(page->setPaperSize(500), AutomationError);
    EXPECT_THROW(page->setZoom(9), AutomationError);
    EXPECT_THROW(page->setZoom(401), AutomationError);
    EXPECT_THROW(page->setLeftMargin(-1), AutomationError);
    EXPECT_THROW(page->setOrientation(3), AutomationError);
    page->setLeftMargin(36);
    page->setZoom(400);
    EXPECT_DOUBLE_EQ(page->leftMargin(), 36);
    EXPECT_EQ(page->zoom(), 400);
}

TEST_F(EngineTest, VisibleOpensTheSavedResultOnce)
{
    auto app = automation->createApplication();
    auto book = app->addWorkbook();
    app->setVisible(true);
    // Making the application visible before anything is saved opens nothing.
    EXPECT_TRUE(opened.isEmpty());
    book->saveAs(path(QStringLiteral("r.xlsx")));
    app->setVisible(true);
    app->setVisible(true);
    // After the save, repeated setVisible calls open the saved file only once, by its absolute
    // path.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QFileInfo(path(QStringLiteral("r.xlsx"))).absoluteFilePath());
}

TEST_F(EngineTest, FailedSaveLeavesTheOldFile)
{
    auto book = automation->createApplication()->addWorkbook();
    book->worksheet(1)->range(QStringLiteral("A1"))->setValue(QStringLiteral("첫 저장"));
    const QString file = path(QStringLiteral("r.xlsx"));
    book->saveAs(file);
    const FileSnapshot saved = FileSnapshot::of(file);
    // Neither a missing folder nor a directory path as target leaves anything behind. The old file
    // stays unchanged, and it is the only file in the directory.
    EXPECT_THROW(book->saveAs(path(QStringLiteral("없는폴더/r.xlsx"))), AutomationError);
    EXPECT_THROW(book->saveAs(dir.path()), AutomationError);
    EXPECT_EQ(FileSnapshot::of(file), saved);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("r.xlsx")});
}

TEST_F(EngineTest, PrintOutWithoutAPrinterFailsWithAClearMessage)
{
    auto sheet = automation->createApplication()->addWorkbook()->worksheet(1);
    try {
        sheet->printOut();
        // Printing succeeds only where a printer exists, and then the check of the message is
        // skipped.
        GTEST_SKIP() << "a printer is configured here";
    } catch (const AutomationError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("인쇄할 수 없습니다"))) << e.what();
    }
}

// Parts hung on the package and the workbook (custom properties, custom XML) come back with their
// relationships; a kept part whose name the engine writes itself (a sheet part, a rels part) is
// kept under another name rather than overwritten.
TEST_F(EngineTest, PartsOfThePackageAndTheWorkbookSurviveARoundTrip)
{
    auto entries = fixtures::minimalPackage(fixtures::sheetXml("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>"));
    const QByteArray rels = "<?xml version=\"1.0\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Adds a custom-properties relationship to the package rels and a customXml relationship to
    // the workbook rels.
    for (auto& e : entries) {
        if (e.name == QLatin1String("_rels/.rels"))
            e.data.replace("</Relationships>",
                           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/custom-properties\" Target=\"docProps/custom.xml\"/></Relationships>");
        if (e.name == QLatin1String("xl/_rels/workbook.xml.rels"))
            e.data.replace("</Relationships>",
                           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/customXml\" Target=\"../customXml/item1.xml\"/></Relationships>");
    }
    entries.push_back({QStringLiteral("docProps/custom.xml"), "<Properties>담당자</Properties>", true, {}});
    entries.push_back({QStringLiteral("customXml/item1.xml"), "<root>항목</root>", true, {}});
    entries.push_back({QStringLiteral("customXml/_rels/item1.xml.rels"),
                       rels + "<Relationship Id=\"rId1\" Type=\"urn:x-test:props\" Target=\"itemProps1.xml\"/>"
                              "</Relationships>",
                       true,
                       {}});
    entries.push_back({QStringLiteral("customXml/itemProps1.xml"), "<props/>", true, {}});
    // The sheet's rels point at sheet7.xml and at its own rels name, both names the engine writes
    // itself, so the kept part must move.
    entries.push_back({QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
                       rels + "<Relationship Id=\"rId1\" Type=\"urn:x-test:odd\" Target=\"sheet7.xml\"/>"
                              "<Relationship Id=\"rId2\" Type=\"urn:x-test:odd\" Target=\"_rels/sheet1.xml.rels\"/>"
                              "</Relationships>",
                       true,
                       {}});
    entries.push_back({QStringLiteral("xl/worksheets/sheet7.xml"), "<odd/>", true, {}});
    const QString file = path(QStringLiteral("parts.xlsx"));
    fixtures::writeRawZip(file, entries);

    auto book = automation->createApplication()->openWorkbook(file);
    book->saveAs(path(QStringLiteral("parts2.xlsx")));
    QFile f(path(QStringLiteral("parts2.xlsx")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    auto pkg = xlsx::openZipPackage(f.readAll().toStdString());
    EXPECT_EQ(pkg->read("docProps/custom.xml"), "<Properties>담당자</Properties>");
    EXPECT_EQ(pkg->read("customXml/item1.xml"), "<root>항목</root>");
    EXPECT_EQ(pkg->read("customXml/itemProps1.xml"), "<props/>");
    EXPECT_NE(pkg->read("_rels/.rels").find("Target=\"docProps/custom.xml\""), std::string::npos);
    EXPECT_NE(pkg->read("xl/_rels/workbook.xml.rels").find("Target=\"../customXml/item1.xml\""), std::string::npos);
    EXPECT_NE(pkg->read("customXml/_rels/item1.xml.rels").find("Target=\"itemProps1.xml\""), std::string::npos);
    const std::string sheetRels = pkg->read("xl/worksheets/_rels/sheet1.xml.rels");
    // The moved part is renamed under kept/, and the relationship target follows it.
    EXPECT_NE(sheetRels.find("Target=\"kept/part1.xml\""), std::string::npos) << sheetRels;
    EXPECT_EQ(pkg->read("xl/worksheets/kept/part1.xml"), "<odd/>");
    auto model = xlsx::WorkbookModel::load(*pkg);
    EXPECT_EQ(model->sheets[0]->findCell(1, 1)->number, 5);
}

// Round trips over the model: every fixture loads, saves and loads again equal in all it holds.
TEST_F(EngineTest, EveryFixtureRoundTripsUnchanged)
{
    // Five option sets, each switching on different fixture features: extra and leading sheets,
    // missing cached values, protection, decorations and sheet references.
    std::vector<fixtures::ReportFormOptions> variants(5);
    variants[1].dataRows = 4;
    variants[4].dataRows = 4;
    variants[4].decorations = true;
    variants[4].sheetReferences = true;
    variants[2].extraSheets = {QStringLiteral("참고"), QStringLiteral("Sheet 3")};
    variants[2].leadingSheets = {QStringLiteral("표지")};
    variants[3].formulasWithoutCachedValues = true;
    variants[3].protectSheet = true;
    int i = 0;
    for (const auto& v : variants) {
        const QString file = path(QStringLiteral("v%1.xlsx").arg(i++));
        fixtures::writeReportForm(file, v);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        auto pkg = xlsx::openZipPackage(f.readAll().toStdString());
        auto a = xlsx::WorkbookModel::load(*pkg);
        // Saves the model and loads the saved bytes again, so the comparison covers the writer and
        // the reader.
        auto pkg2 = xlsx::openZipPackage(a->save());
        auto b = xlsx::WorkbookModel::load(*pkg2);
        ASSERT_EQ(a->sheets.size(), b->sheets.size());
        // The parts the engine does not model come back byte for byte.
        ASSERT_EQ(a->parts.size(), b->parts.size());
        for (const auto& [name, part] : a->parts) {
            ASSERT_TRUE(b->parts.count(name)) << name;
            EXPECT_EQ(part.data, b->parts.at(name).data) << name;
            EXPECT_EQ(part.contentType, b->parts.at(name).contentType) << name;
            // Parts the engine does not model must return with the same bytes, content type and
            // relationships.
            EXPECT_EQ(part.rels, b->parts.at(name).rels) << name;
        }
        EXPECT_EQ(a->packageRels, b->packageRels);
        for (size_t s = 0; s < a->sheets.size(); ++s) {
            const xlsx::Sheet& x = *a->sheets[s];
            const xlsx::Sheet& y = *b->sheets[s];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.merges, y.merges);
            EXPECT_EQ(x.zoom, y.zoom);
            EXPECT_EQ(x.pageSetup.orientation, y.pageSetup.orientation);
            EXPECT_EQ(x.pageSetup.paperSize, y.pageSetup.paperSize);
            EXPECT_EQ(x.pageSetup.scale, y.pageSetup.scale);
            EXPECT_DOUBLE_EQ(x.margins.left, y.margins.left);
            EXPECT_DOUBLE_EQ(x.margins.footer, y.margins.footer);
            EXPECT_EQ(x.extras, y.extras);
            EXPECT_EQ(x.rels, y.rels);
            EXPECT_EQ(x.arrayRefs.size(), y.arrayRefs.size());
            for (int col = 1; col <= 17; ++col)
                EXPECT_DOUBLE_EQ(x.columnWidth(col), y.columnWidth(col));
            ASSERT_EQ(x.rows.size(), y.rows.size());
            for (size_t r = 0; r < x.rows.size(); ++r) {
                EXPECT_EQ(x.rows[r].height, y.rows[r].height);
                ASSERT_EQ(x.rows[r].cells.size(), y.rows[r].cells.size());
                for (size_t c = 0; c < x.rows[r].cells.size(); ++c) {
                    const xlsx::Cell& p = x.rows[r].cells[c];
                    const xlsx::Cell& q = y.rows[r].cells[c];
                    EXPECT_EQ(p.col, q.col);
                    EXPECT_EQ(p.type, q.type);
                    EXPECT_EQ(p.number, q.number);
                    if (p.type == xlsx::CellType::String) {
                        // Strings are compared by text and rich runs, not by index, since the
                        // index can differ after a save.
                        EXPECT_EQ(a->strings.texts[p.text], b->strings.texts[q.text]);
                        EXPECT_EQ(a->strings.runsOf(p.text), b->strings.runsOf(q.text));
                    }
                    // Formula indices may be renumbered, so only the presence of a formula and its
                    // text are compared.
                    EXPECT_EQ(p.formula >= 0, q.formula >= 0);
                    if (p.formula >= 0) {
                        EXPECT_EQ(x.formulas[static_cast<size_t>(p.formula)],
                                  y.formulas[static_cast<size_t>(q.formula)]);
                    }
                    // Styles are compared resolved, since style indices may be renumbered.
                    EXPECT_EQ(a->styles.resolve(p.style), b->styles.resolve(q.style));
                }
            }
        }
    }
}

} // namespace

namespace {

// Formulas carried from a file move by their references alone: any function name, known to the
// engine or not, and everything that only looks like a reference stays as written.
struct MoveCase {
    // A table row: a test name, the formula, the row and column shift, and the expected text.
    const char* name;
    const char* text;
    int dRow, dCol;
    const char* moved;
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormulaMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(FormulaMove, MovesReferencesAndNothingElse)
{
    // shiftFormulaText moves each reference by dRow rows and dCol columns and leaves every other
    // token alone.
    EXPECT_EQ(xlsx::shiftFormulaText(GetParam().text, GetParam().dRow, GetParam().dCol), GetParam().moved);
}

// What the engine writes it reads again: a sheet name that needs quotes keeps them, whatever bytes
// it holds (a name once judged only up to a NUL byte lost its quotes).
TEST(FormulaText, CanonicalTextReadsAgain)
{
    using namespace std::string_literals;
    // Each name needs quotes: one holds a NUL byte, one starts with a dot, one has a space, one
    // looks like a cell. The canonical text must start with a quote and parse again.
    for (const std::string& text : {"'학교1\0/x'!A2+1"s, "'.a'!A1"s, "'학교 2'!B3:C4"s, "'A1'!A1"s}) {
        const std::string canonical = xlsx::Formula::parse(text, nullptr).text();
        EXPECT_EQ(canonical.substr(0, 1), "'") << canonical;
        EXPECT_NO_THROW((void)xlsx::Formula::parse(canonical, nullptr)) << canonical;
    }
}

// Rows shift only by the shift given. References that fall off the sheet become #REF!: A1 moved up
// one row, and XFD1 moved right one column. Text in quotes, sheet prefixes, error values and
// exponents stay as written, and an unclosed string keeps its tail.
INSTANTIATE_TEST_SUITE_P(
    Table, FormulaMove,
    ::testing::Values(MoveCase{"unknown_function", "C3-0.5*RADIANS(B3)+CUBEVALUE(\"x\",C3)", 1, 0,
                               "C4-0.5*RADIANS(B4)+CUBEVALUE(\"x\",C4)"},
                      MoveCase{"cell_like_names", "LOG10(A1)+Tbl1[Col]+_xlfn.RANDBETWEEN(A1,9)", 1, 1,
                               "LOG10(B2)+Tbl1[Col]+_xlfn.RANDBETWEEN(B2,9)"},
                      MoveCase{"absolute_parts", "SUM($A$1:A1,A$1,$A1)", 2, 2, "SUM($A$1:C3,C$1,$A3)"},
                      MoveCase{"whole_rows_and_columns", "A:A+$B:C+1:1+$2:3", 1, 1, "B:B+$B:D+2:2+$2:4"},
                      MoveCase{"texts_and_sheets", "\"A1\"&'My A1'!A1&Sheet1!A1&Jan:Mar!A1&[1]Sheet1!A1", 1, 0,
                               "\"A1\"&'My A1'!A2&Sheet1!A2&Jan:Mar!A2&[1]Sheet1!A2"},
                      MoveCase{"errors_and_numbers", "#REF!+#DIV/0!+A1+1E+3+1.5E-2", 1, 0,
                               "#REF!+#DIV/0!+A2+1E+3+1.5E-2"},
                      MoveCase{"off_the_sheet", "A1+B2:C3+XFD1", -1, 1, "#REF!+C1:D2+#REF!"},
                      MoveCase{"unbalanced_text_kept", "A1&\"B2", 1, 0, "A2&\"B2"}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// A shared formula group of a file is written back as a group while its master stands; a cell that
// gets its own formula or value leaves the group, and once the master is gone, the other cells are
// written each with its own text.
TEST_F(EngineTest, SharedFormulaGroupsSurviveChangesAndSaves)
{
    const QString file = path(QStringLiteral("shared.xlsx"));
    QByteArray rows;
    // B1 is the master of group 7 over B1:B4. B2–B4 carry only the group id, and each cached value
    // is 0.
    for (int r = 1; r <= 4; ++r) {
        const QByteArray n = QByteArray::number(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\">" +
                (r == 1 ? QByteArray("<f t=\"shared\" ref=\"B1:B4\" si=\"7\">A1*2+SIN(A1)</f>")
                        : QByteArray("<f t=\"shared\" si=\"7\"/>")) +
                "<v>0</v></c></row>";
    }
    fixtures::writeRawZip(file, fixtures::minimalPackage(fixtures::sheetXml(rows)));
    auto app = automation->createApplication();
    auto book = app->openWorkbook(file);
    auto sheet = book->worksheet(1);
    EXPECT_EQ(sheet->range(QStringLiteral("B3"))->formula(), QStringLiteral("=A3*2+SIN(A3)"));
    // B2 leaves the group with its own formula, while B4 still reads the master's text shifted.
    sheet->range(QStringLiteral("B2"))->setFormula(QStringLiteral("=A2+100"));
    EXPECT_EQ(sheet->range(QStringLiteral("B4"))->formula(), QStringLiteral("=A4*2+SIN(A4)"));

    const QString kept = path(QStringLiteral("kept.xlsx"));
    book->saveAs(kept);
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        auto pkg = xlsx::openZipPackage(f.readAll().toStdString());
        const std::string xml = pkg->read("xl/worksheets/sheet1.xml");
        // On save the group is renumbered to 0 and keeps its master text. B2 is written as a plain
        // formula.
        EXPECT_NE(xml.find("<f t=\"shared\" ref=\"B1:B4\" si=\"0\">A1*2+SIN(A1)</f>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<f>A2+100</f>"), std::string::npos) << xml;
    }
    // Replacing the master with a value dissolves the group, so B3 and B4 are saved each with its
    // own text.
    sheet->range(QStringLiteral("B1"))->setValue(5);
    const QString expanded = path(QStringLiteral("expanded.xlsx"));
    book->saveAs(expanded);
    auto again = app->openWorkbook(expanded)->worksheet(1);
    EXPECT_TRUE(again->range(QStringLiteral("B1"))->formula().isEmpty());
    EXPECT_EQ(again->range(QStringLiteral("B2"))->formula(), QStringLiteral("=A2+100"));
    EXPECT_EQ(again->range(QStringLiteral("B3"))->formula(), QStringLiteral("=A3*2+SIN(A3)"));
    EXPECT_EQ(again->range(QStringLiteral("B4"))->formula(), QStringLiteral("=A4*2+SIN(A4)"));

    // Copied into another workbook, the group keeps its cells' formulas (one decision for all).
    auto target = app->addWorkbook();
    // Copying into another workbook keeps the group's formulas and raises no warning.
    book->worksheet(1)->copyAfter(*target->worksheet(1));
    EXPECT_EQ(target->worksheet(2)->range(QStringLiteral("B4"))->formula(), QStringLiteral("=A4*2+SIN(A4)"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// A part handed over in pieces (some deflated on other threads) reads back whole, byte for byte and
// with its CRC right, beside parts added whole, an empty one and one with a Korean name.
TEST(PackageWriter, PartsInPiecesReadBackWhole)
{
    // Builds deterministic filler text from the literal's characters with a linear congruential
    // step, so the same size and seed always give the same text.
    auto text = [](size_t size, unsigned seed) {
        std::string s(size, ' ');
        unsigned x = seed;
        for (char& c : s) {
            x = x * 1103515245u + 12345u;
            c = "<row r=\"0123456789\"/>ABCabc"[(x >> 16) % 28];
        }
        return s;
    };
    // The pieces are 300 KiB, empty, 1500 KiB, 10 bytes and 700 KiB, mixing large blocks with an
    // empty piece and a tiny one.
    const std::vector<std::string> pieces = {text(300 * 1024, 1), "", text(1500 * 1024, 2), text(10, 3),
                                             text(700 * 1024, 4)};
    auto writer = xlsx::newZipPackage();
    writer->add("[Content_Types].xml", text(500, 5));
    writer->add("empty.xml", "");
    // The pieces go between beginPart and endPart, and the whole adds in between keep their
    // places.
    writer->beginPart("xl/worksheets/sheet1.xml");
    for (const std::string& p : pieces)
        writer->appendToPart(p);
    writer->endPart();
    writer->add("xl/한글.xml", text(5000, 6));
    const std::string bytes = writer->finish();

    auto package = xlsx::openZipPackage(bytes);
    // Names come back in the order the parts were added, the piecewise part among them.
    EXPECT_EQ(package->names(), (std::vector<std::string>{"[Content_Types].xml", "empty.xml",
                                                          "xl/worksheets/sheet1.xml", "xl/한글.xml"}));
    std::string whole;
    for (const std::string& p : pieces)
        whole += p;
    // The check uses == instead of EXPECT_EQ so a failure does not print megabytes.
    EXPECT_TRUE(package->read("xl/worksheets/sheet1.xml") == whole);
    EXPECT_EQ(package->read("empty.xml"), "");
    EXPECT_TRUE(package->read("xl/한글.xml") == text(5000, 6));
    EXPECT_TRUE(package->read("[Content_Types].xml") == text(500, 5));
    // Text from so small an alphabet deflates well, so a result of three quarters of the size or
    // more means the pieces were stored uncompressed.
    EXPECT_LT(bytes.size(), whole.size() * 3 / 4) << "the pieces were stored, not deflated";
}
