// Every hostile file is a failure of the open that touched it, with a Korean message naming the
// file and the cause, in bounded time and memory; the file itself never changes. The files that a
// spreadsheet program opens too open here, with their contents right. Time and memory of each row
// are measured by the engine benchmark (bench/engine), not here.
#include "xlsx/package.h"
#include "xlsx/workbook_model.h"
#include "xlsx/xlsx_automation.h"
#include "xlsx/xml_util.h"
#include "tests/xlsx/test_util.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;
using fixtures::HostileKind;

namespace {

// What must hold of a file that opens; `dir` is a temporary folder for saved copies.
using OpenedCheck = void (*)(ExcelApplication& app, ExcelWorkbook& book, const QString& dir);

struct HostileCase {
    HostileKind kind;
    const char* cause;           // a part of the expected message; empty when the file must open
    OpenedCheck check = nullptr; // for a file that opens
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << hostileName(c.kind).toStdString();
}

QString at(ExcelWorksheet& sheet, const char* cell)
{
    return sheet.range(QString::fromLatin1(cell))->formula();
}

void fullHeight(ExcelApplication&, ExcelWorkbook& book, const QString&)
{
    auto sheet = book.worksheet(1);
    EXPECT_EQ(sheet->range(QStringLiteral("A1048576"))->endUpRow(), 1048576);
    EXPECT_EQ(sheet->range(QStringLiteral("A1048576"))->value().toInt(), 1048576);
}

void deepFormula(ExcelApplication&, ExcelWorkbook& book, const QString& dir)
{
    // A formula too deep to parse is still carried: moved by its references, and saved.
    auto sheet = book.worksheet(1);
    EXPECT_TRUE(at(*sheet, "C1").startsWith(QStringLiteral("=((((")));
    EXPECT_TRUE(at(*sheet, "C1").contains(QStringLiteral("(B1)")));
    EXPECT_NO_THROW(book.saveAs(dir + QStringLiteral("/saved.xlsx")));
}

void sharedFormulaBomb(ExcelApplication& app, ExcelWorkbook& book, const QString& dir)
{
    // Each cell's formula is the master's with its own row, functions unknown to any list kept;
    // the group is written back once, so the saved file stays as small as the source.
    const QString head = QStringLiteral("=FOO(A%1,\"A1\",Sheet1!A%1,$A$1,A:A,%1:%1)+RANDBETWEEN(A%1,9)+RADIANS(A%1)");
    auto sheet = book.worksheet(1);
    EXPECT_TRUE(at(*sheet, "B1").startsWith(head.arg(1)));
    EXPECT_TRUE(at(*sheet, "B2").startsWith(head.arg(2)));
    EXPECT_TRUE(at(*sheet, "B60000").startsWith(head.arg(60000)));
    EXPECT_FALSE(at(*sheet, "B60000").contains(QStringLiteral("(A1)")));
    const QString saved = dir + QStringLiteral("/saved.xlsx");
    book.saveAs(saved);
    EXPECT_LT(QFileInfo(saved).size(), 2 << 20);
    auto again = app.openWorkbook(saved);
    EXPECT_TRUE(at(*again->worksheet(1), "B59999").startsWith(head.arg(59999)));
    again->close();
}

void keptPartNames(ExcelApplication& app, ExcelWorkbook& book, const QString& dir)
{
    const QString saved = dir + QStringLiteral("/saved.xlsx");
    book.worksheet(1)->copyAfter(*book.worksheet(1));
    book.saveAs(saved);
    auto again = app.openWorkbook(saved);
    EXPECT_EQ(again->sheetCount(), 2);
    again->close();
}

void hugeDxfId(ExcelApplication& app, ExcelWorkbook& book, const QString& dir)
{
    // The index names no differential format: the copied rule goes without one (the workbook it
    // goes to has none to name either), and nothing throws.
    auto target = app.addWorkbook();
    EXPECT_NO_THROW(book.worksheet(1)->copyAfter(*target->worksheet(1)));
    EXPECT_EQ(target->sheetCount(), 2);
    const QString saved = dir + QStringLiteral("/copied.xlsx");
    target->saveAs(saved);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string sheet = xlsx::openZipPackage(file.readAll().toStdString())->read("xl/worksheets/sheet2.xml");
    EXPECT_NE(sheet.find("<cfRule type=\"cellIs\""), std::string::npos) << sheet.substr(0, 2000);
    EXPECT_EQ(sheet.find("dxfId"), std::string::npos);
}

void rowHeights(ExcelApplication&, ExcelWorkbook& book, const QString&)
{
    auto sheet = book.worksheet(1);
    EXPECT_EQ(sheet->rows(1)->rowHeight(), 409);
    EXPECT_EQ(sheet->rows(2)->rowHeight(), 409);
    EXPECT_EQ(sheet->rows(3)->rowHeight(), 0);
}

void dotSheetName(ExcelApplication& app, ExcelWorkbook& book, const QString& dir)
{
    // A leading "." would read as a number: the name is quoted, and the engine reads it back.
    auto sheet = book.worksheet(1);
    sheet->range(QStringLiteral("B1"))->setFormula(QStringLiteral("=SUM('.a'!A2)*2"));
    EXPECT_EQ(at(*sheet, "B1"), QStringLiteral("=SUM('.a'!A2)*2"));
    EXPECT_EQ(sheet->range(QStringLiteral("B1"))->value().toInt(), 14);
    const QString saved = dir + QStringLiteral("/saved.xlsx");
    book.saveAs(saved);
    auto again = app.openWorkbook(saved);
    EXPECT_EQ(at(*again->worksheet(1), "B1"), QStringLiteral("=SUM('.a'!A2)*2"));
    again->close();
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, FailsWithTheFileAndTheCauseAndChangesNothing)
{
    QTemporaryDir dir;
    const HostileCase& c = GetParam();
    const QString file = dir.filePath(QStringLiteral("학교_%1.xlsx").arg(fixtures::hostileName(c.kind)));
    fixtures::writeHostile(file, c.kind);
    // A pipe is never read, not even to take its snapshot.
    const bool regular = QFileInfo(file).isFile();
    const FileSnapshot before = regular ? FileSnapshot::of(file) : FileSnapshot{};
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    if (c.check) {
        auto book = app->openWorkbook(file);
        c.check(*app, *book, dir.path());
        book->close();
    } else {
        try {
            app->openWorkbook(file);
            ADD_FAILURE() << "opened " << file.toStdString();
        } catch (const AutomationError& e) {
            EXPECT_TRUE(e.message().contains(QFileInfo(file).fileName())) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.cause))) << e.what();
        }
        // The program goes on: the same application still works.
        EXPECT_NO_THROW(app->addWorkbook()->worksheet(1)->range(QStringLiteral("A1"))->setValue(1));
    }
    if (regular) {
        EXPECT_EQ(FileSnapshot::of(file), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Hostile,
    ::testing::Values(
        HostileCase{HostileKind::EmptyFile, "빈 파일"}, HostileCase{HostileKind::TextFile, "xlsx 형식이 아닙니다"},
        HostileCase{HostileKind::TruncatedZip, "xlsx 형식이 아닙니다"}, HostileCase{HostileKind::FlippedByte, "손상"},
        HostileCase{HostileKind::NoWorkbookPart, "통합 문서 부분"},
        HostileCase{HostileKind::MalformedSheetXml, "XML이 손상"}, HostileCase{HostileKind::DoctypeEntities, "DOCTYPE"},
        HostileCase{HostileKind::ZipBombPart, "너무 큽니다"},
        HostileCase{HostileKind::ZipBombLyingHeader, "sheet1.xml"},
        HostileCase{HostileKind::DuplicateEntries, "같은 이름의 압축 항목"},
        HostileCase{HostileKind::DotDotEntry, "허용되지 않는 경로"},
        HostileCase{HostileKind::Encrypted, "암호로 보호된 통합 문서"},
        HostileCase{HostileKind::OldBinaryXls, "Excel 97-2003"}, HostileCase{HostileKind::ColumnPastLimit, "XFE1"},
        HostileCase{HostileKind::RowPastLimit, "2000000000"}, HostileCase{HostileKind::FullHeightSheet, "", fullHeight},
        HostileCase{HostileKind::DeepXml, "너무 깊게"}, HostileCase{HostileKind::DeepFormula, "", deepFormula},
        HostileCase{HostileKind::ManyElements, "XML 요소가 너무 많습니다"},
        HostileCase{HostileKind::SharedFormulaBomb, "", sharedFormulaBomb},
        HostileCase{HostileKind::DuplicateSheetPart, "같은 부분(xl/worksheets/sheet1.xml)"},
        HostileCase{HostileKind::StyledEmptyCells, "메모리 한도(256 MB)"},
        HostileCase{HostileKind::ManyAttributes, "XML 요소가 너무 많습니다"},
        HostileCase{HostileKind::KeptPartNames, "", keptPartNames}, HostileCase{HostileKind::HugeDxfId, "", hugeDxfId},
        HostileCase{HostileKind::NotANumber, "셀 B1 의 숫자 'NAN(123)'"},
        HostileCase{HostileKind::RowsWithoutNumber, "마지막 행(1048576)"},
        HostileCase{HostileKind::RowHeights, "", rowHeights},
        HostileCase{HostileKind::InfiniteHeight, "1 행 의 ht 값 'inf'"},
        HostileCase{HostileKind::OverlappingMerges, "A1:C3 와(과) B2:D4 이(가) 겹칩니다"},
        HostileCase{HostileKind::DotSheetName, "", dotSheetName},
        HostileCase{HostileKind::Fifo, "일반 파일이 아닙니다"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
        return fixtures::hostileName(info.param.kind).toStdString();
    });

// Values that are no numbers are refused whatever their spelling, naming the cell.
TEST(HostileValues, NonFiniteNumbersAreRefusedNamingTheCell)
{
    QTemporaryDir dir;
    auto app = createXlsxAutomation()->createApplication();
    for (const char* value : {"nan", "inf", "-Infinity", "NAN(123)", "1e400", "+inf"}) {
        const QString file = dir.filePath(QStringLiteral("v.xlsx"));
        fixtures::writeRawZip(file, fixtures::minimalPackage(fixtures::sheetXml(
                                        QByteArray("<row r=\"3\"><c r=\"C3\"><v>") + value + "</v></c></row>")));
        try {
            app->openWorkbook(file)->close();
            ADD_FAILURE() << value << " opened";
        } catch (const AutomationError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("셀 C3"))) << value << ": " << e.what();
        }
    }
}

// The program's own formulas may chain thousands of operators within the format's 8,192
// characters; writing and evaluating them takes no stack depth per operator.
TEST(HostileValues, LongOperatorChainsEvaluate)
{
    auto app = createXlsxAutomation()->createApplication();
    auto sheet = app->addWorkbook()->worksheet(1);
    QString chain = QStringLiteral("=1");
    for (int i = 1; i < 4000; ++i)
        chain += i % 2 ? QStringLiteral("+2") : QStringLiteral("-1");
    sheet->range(QStringLiteral("A1"))->setFormula(chain);
    EXPECT_EQ(sheet->range(QStringLiteral("A1"))->value().toInt(), 1 + 2000 * 2 - 1999);
    EXPECT_EQ(sheet->range(QStringLiteral("A1"))->formula(), chain);
    sheet->range(QStringLiteral("A2"))->setFormula(QStringLiteral("=50%%"));
    EXPECT_DOUBLE_EQ(sheet->range(QStringLiteral("A2"))->value().toDouble(), 0.005);
}

// A package of one sheet holding `rows`, with two cell formats.
std::string packageOf(const QByteArray& rows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rows.xlsx"));
    auto entries = fixtures::minimalPackage(fixtures::sheetXml(rows));
    fixtures::addTwoCellFormats(entries);
    fixtures::writeRawZip(file, entries);
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The model a package loads into under the budget `limit`.
std::unique_ptr<xlsx::WorkbookModel> load(const std::string& bytes, size_t limit)
{
    auto package = xlsx::openZipPackage(bytes);
    xlsx::LoadBudget budget(limit);
    return xlsx::WorkbookModel::load(*package);
}

// What the rows hold for certain is read from their text before they are parsed: only cells the
// reader keeps count, and never more than the loaded rows hold (styles: two cell formats).
TEST(HostileBudget, CertainRowsCountOnlyWhatTheReaderKeeps)
{
    struct Case {
        const char* rows;
        size_t keptRows, cells;
    } cases[] = {
        // A formatted cell is kept (once, whatever its value); an empty one without a format is not.
        {"<row><c s=\"1\"/><c/><c r=\"C1\"/><c s=\"1\"><v>3</v></c></row>", 1, 2},
        // A column written twice: the later cell wins, and the row keeps room for both.
        {"<row><c r=\"B1\" s=\"1\"/><c r=\"A1\"/><c r=\"B1\"><v>2</v></c></row>", 1, 2},
        {"<row><c/><c s=\"0\"/><c s=\"2\"/><c s=\" 1\"/><c s=\"1x\"/><c s=\"&#49;\"/></row>", 0, 0},
        {"<row><c s=\"0\" s=\"1\"/></row>", 0, 0},
        // A value keeps its cell; an empty or doubtful first "v" does not count.
        {"<row><c><v>7</v></c></row>"
         "<row><c><v/></c><c><v></v></c><c><v> 1</v></c><c><v><x/>1</v></c><c><v>&#0;</v></c></row>",
         1, 1},
        {"<row><c><f>A1</f><v>2</v></c></row><row><c><v/><v>1</v></c></row>", 1, 1},
        // Only a row's own cells, and only rows of the sheet data.
        {"<row><extLst><c s=\"1\"/></extLst><x><v>1</v></x></row>", 0, 0},
        {"<other><row><c s=\"1\"/></row><c s=\"1\"/></other><row r=\"9\"/>", 0, 0},
        // White space and either quote inside tags, a value holding "/>".
        {"<row r=\"1\"/><row\n r='2' ><c\tr = 'A2' a=\"/>\" s = '1' /><c></c></row>", 1, 1},
        {"<row><c s=\"1\"/></row><row><c/><c/></row><row><c/><c s=\"1\"/></row>", 2, 2},
    };
    for (const Case& c : cases) {
        const xlsx::RowsFloor floor = xlsx::certainRows(c.rows, 2);
        EXPECT_EQ(floor.rows, c.keptRows) << c.rows;
        EXPECT_EQ(floor.cells, c.cells) << c.rows;
        auto model = load(packageOf(c.rows), size_t(64) << 20);
        ASSERT_TRUE(model) << c.rows;
        size_t held = 0;
        for (const xlsx::Row& row : model->sheets[0]->rows)
            held += row.cells.capacity();
        EXPECT_LE(floor.rows, model->sheets[0]->rows.size()) << c.rows;
        EXPECT_LE(floor.cells, held) << c.rows;
    }
}

// Rows that cannot fit the budget are refused before any of them is read: the fault of the first
// row is never reached, though its slice of rows alone would fit.
TEST(HostileBudget, RowsPastTheBudgetAreRefusedBeforeAnyIsRead)
{
    const QByteArray rows = "<row r=\"1\"><c r=\"XFE1\"/></row>" +
                            ("<row>" + QByteArray("<c s=\"1\"/>").repeated(1000) + "</row>").repeated(2000);
    const std::string bytes = packageOf(rows);
    try {
        load(bytes, size_t(64) << 20);
        ADD_FAILURE() << "opened";
    } catch (const xlsx::PackageError& e) {
        EXPECT_TRUE(e.cause().contains(QStringLiteral("메모리 한도(64 MB)"))) << e.what();
        EXPECT_FALSE(e.cause().contains(QStringLiteral("XFE1"))) << e.what();
    }
    // With room for them, the same rows are read, and the first one refused for its cell.
    try {
        load(bytes, size_t(512) << 20);
        ADD_FAILURE() << "opened";
    } catch (const xlsx::PackageError& e) {
        EXPECT_TRUE(e.cause().contains(QStringLiteral("XFE1"))) << e.what();
    }
}

} // namespace
