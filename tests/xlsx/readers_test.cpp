// The saved result read back by an independent reader (openpyxl): values, cached formula values,
// fonts, fills, borders, number formats, alignment and merges of the pasted blocks.
#include "xlsx/xlsx_automation.h"
#include "tests/xlsx/test_util.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

// The script loads the saved workbook twice: once for formulas and styles, and once with data_only
// for the cached values. It prints one line per property, each starting with a key word that the
// test looks up.
const char* const kScript = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
values = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]
print("title", ws["A1"].value)
print("merged", " ".join(sorted(str(r) for r in ws.merged_cells.ranges)))
print("c11", values["C11"].value, ws["C11"].number_format, ws["C11"].border.left.style)
print("o11", ws["O11"].number_format)
print("p11", values["P11"].value, ws["P11"].font.b, ws["P11"].fill.fgColor.rgb, ws["P11"].border.right.style)
print("a1font", ws["A1"].font.sz, ws["A1"].font.b, ws["A1"].alignment.horizontal)
print("c19", ws["C19"].value, values["C19"].value, ws["C19"].fill.fgColor.indexed)
print("width", round(ws.column_dimensions["P"].width, 2), ws.row_dimensions[6].height)
print("page", ws.page_setup.orientation, ws.page_setup.paperSize, ws.page_setup.scale, ws.sheet_view.zoomScale)
)PY";

// Builds the method A result from three small forms and saves it. openpyxl's readings are then
// checked against fixed expectations and against the values the engine reads back from the same
// file.
TEST(IndependentReader, OpenpyxlSeesWhatThePasteCarried)
{
    QTemporaryDir dir;
    const auto files =
        writeSmallForms(dir.path(), {QStringLiteral("학교1"), QStringLiteral("학교2"), QStringLiteral("학교3")});
    auto automation = createXlsxAutomation();
    auto result = buildMethodA(*automation, files);
    const QString out = dir.filePath(QStringLiteral("결과.xlsx"));
    result->saveAs(out);
    // A new application reads the saved file. Its cell values are formatted into the expected
    // lines, so the test checks that openpyxl agrees with the engine rather than checking fixed
    // sums.
    auto check = automation->createApplication()->openWorkbook(out)->worksheet(1);

    const QStringList lines = runPython(QString::fromUtf8(kScript), {out}).split(QLatin1Char('\n'));
    // Returns the rest of the first line that starts with the key and a space. If openpyxl printed
    // no such line it returns an empty string, and the comparison then fails without crashing.
    auto line = [&](const QString& key) {
        for (const QString& l : lines)
            if (l.startsWith(key + QLatin1Char(' ')))
                return l.mid(key.size() + 1);
        return QString();
    };
    EXPECT_EQ(line(QStringLiteral("title")), QStringLiteral("2026학년도 학교 현황 보고서"));
    EXPECT_TRUE(line(QStringLiteral("merged")).contains(QStringLiteral("A1:P2")));
    EXPECT_TRUE(line(QStringLiteral("merged")).contains(QStringLiteral("A5:A6")));
    const QString c11 = line(QStringLiteral("c11"));
    // The expected line holds the cached value, the number format and the left border style, in
    // the order the script prints them.
    EXPECT_EQ(c11, QStringLiteral("%1 #,##0 thin").arg(check->range(QStringLiteral("C11"))->value().toDouble()));
    EXPECT_EQ(line(QStringLiteral("o11")), QStringLiteral("0.0%"));
    EXPECT_EQ(line(QStringLiteral("p11")),
              QStringLiteral("%1 True FFFFF2CC medium").arg(check->range(QStringLiteral("P11"))->value().toDouble()));
    EXPECT_EQ(line(QStringLiteral("a1font")), QStringLiteral("18.0 True center"));
    // C19 must hold the formula buildMethodA wrote over the three pasted C cells, followed by its
    // cached value and the fill's indexed colour as openpyxl reports it.
    EXPECT_EQ(line(QStringLiteral("c19")),
              QStringLiteral("=C7+C11+C15 %1 44").arg(check->range(QStringLiteral("C19"))->value().toDouble()));
    // Only the row 6 height is pinned exactly; the rounded column width before it is not compared.
    EXPECT_TRUE(line(QStringLiteral("width")).endsWith(QStringLiteral(" 30.0")));
    // The expected values are orientation, paper size, print scale and window zoom, which
    // buildMethodA copies from the first form.
    EXPECT_EQ(line(QStringLiteral("page")), QStringLiteral("landscape 9 90 85"));
}

} // namespace

namespace {

// For each path, the script counts the drawing, media and comment parts in the zip and checks that
// the shared strings still hold a bold run. For each sheet with R12 filled it prints the image
// count, the C7 comment, the R12 link target, the R12 and R13 values, and R14's formula with its
// formula type.
const char* const kPartsScript = R"PY(
import sys, zipfile, openpyxl
for path in sys.argv[1:]:
    names = zipfile.ZipFile(path).namelist()
    print("drawings", len([n for n in names if n.startswith("xl/drawings/drawing")]))
    print("media", len([n for n in names if n.startswith("xl/media/")]))
    print("comments", len([n for n in names if n.startswith("xl/comments")]))
    sst = zipfile.ZipFile(path).read("xl/sharedStrings.xml").decode()
    print("richbold", "<b/>" in sst and "굵은 글" in sst)
    wb = openpyxl.load_workbook(path)
    for ws in wb.worksheets:
        if ws["R12"].value is None:
            continue
        print("sheet", ws.title, len(ws._images), ws["C7"].comment.text if ws["C7"].comment else None,
              ws["R12"].hyperlink.target if ws["R12"].hyperlink else None, ws["R12"].value, ws["R13"].value)
        print("array", ws.title, ws["R14"].value, ws.formula_attributes.get("R14", {}).get("t"))
)PY";

// Collects the rest of every line that starts with the key, keeping print order across sheets and
// files. A key that never appears gives an empty list.
QStringList linesWith(const QStringList& lines, const QString& key)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(key + QLatin1Char(' ')))
            out << l.mid(key.size() + 1);
    return out;
}

// The form has four data rows plus decorations, which give the script a picture, a comment, a
// link, rich text and an array formula to find.
fixtures::ReportFormOptions decoratedForm()
{
    fixtures::ReportFormOptions o;
    o.dataRows = 4;
    o.decorations = true;
    return o;
}

// Method B opens an earlier result and saves it in place: everything the engine does not model
// (pictures, comments, hyperlinks, rich text, array formulas) must still be there afterwards.
TEST(IndependentReader, SavingAnOpenedWorkbookInPlaceKeepsPicturesCommentsAndLinks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("기존결과.xlsx"));
    fixtures::writeReportForm(file, decoratedForm());
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto book = app->openWorkbook(file);
    // One edit gives the save something to write. Saving to the path the workbook was opened from
    // is the in-place case under test.
    book->worksheet(1)->range(QStringLiteral("C9"))->setValue(777);
    book->saveAs(file);
    book->close();

    const QStringList lines = runPython(QString::fromUtf8(kPartsScript), {file}).split(QLatin1Char('\n'));
    EXPECT_EQ(linesWith(lines, QStringLiteral("drawings")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(linesWith(lines, QStringLiteral("media")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(linesWith(lines, QStringLiteral("comments")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(linesWith(lines, QStringLiteral("richbold")), QStringList{QStringLiteral("True")});
    EXPECT_EQ(linesWith(lines, QStringLiteral("sheet")),
              QStringList{QStringLiteral(
                  "학교현황 1 입력 예시: 정수로 적습니다 https://www.example.kr/안내 안내 누리집 굵은 글 보통 글")});
    EXPECT_EQ(linesWith(lines, QStringLiteral("array")),
              QStringList{QStringLiteral("학교현황 =SUM(C7:C8*D7:D8) array")});

    // A new application reopens the file, so the edit and the array formula are read from disk and
    // not from the workbook still in memory.
    auto back = automation->createApplication()->openWorkbook(file)->worksheet(1);
    EXPECT_EQ(back->range(QStringLiteral("C9"))->value().toInt(), 777);
    EXPECT_EQ(back->range(QStringLiteral("R14"))->formula(), QStringLiteral("=SUM(C7:C8*D7:D8)"));
}

// Method C copies whole sheets into the result: each copy brings its own picture, comment and
// link under names that do not collide with the copies already there.
TEST(IndependentReader, SheetCopiesBringTheirOwnPicturesAndComments)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("학교1.xlsx"));
    const QString b = dir.filePath(QStringLiteral("학교2.xlsx"));
    fixtures::writeReportForm(a, decoratedForm());
    fixtures::writeReportForm(b, decoratedForm());
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto result = app->addWorkbook();
    for (const QString& file : {a, b}) {
        auto source = app->openWorkbook(file);
        source->worksheet(1)->copyAfter(*result->worksheet(result->sheetCount()));
        result->activeSheet()->setName(QFileInfo(file).completeBaseName());
        source->close();
    }
    // A copy within the result too, then the empty first sheet goes.
    result->worksheet(2)->copyAfter(*result->worksheet(3));
    result->worksheet(1)->deleteSheet();
    const QString out = dir.filePath(QStringLiteral("결과.xlsx"));
    result->saveAs(out);

    const QStringList lines = runPython(QString::fromUtf8(kPartsScript), {out}).split(QLatin1Char('\n'));
    EXPECT_EQ(linesWith(lines, QStringLiteral("drawings")), QStringList{QStringLiteral("3")});
    EXPECT_EQ(linesWith(lines, QStringLiteral("comments")), QStringList{QStringLiteral("3")});
    const QString rest =
        QStringLiteral(" 1 입력 예시: 정수로 적습니다 https://www.example.kr/안내 안내 누리집 굵은 글 보통 글");
    EXPECT_EQ(linesWith(lines, QStringLiteral("sheet")),
              (QStringList{QStringLiteral("학교1") + rest, QStringLiteral("학교2") + rest,
                           QStringLiteral("학교1 (2)") + rest}));
    // Only the count is checked here; the in-place test checks the text of the array formula line.
    EXPECT_EQ(linesWith(lines, QStringLiteral("array")).size(), 3);
}

} // namespace
