// Workbooks as other programs write them (prefixed or Strict namespaces, Windows part names, UTF-16
// parts, ISO dates, rows without references...): each template is a small package of this
// project's own, and each must read the same two cells, or fail with its cause, never read empty.
#include "xlsx/package.h"
#include "xlsx/xlsx_automation.h"
#include "xlsx/workbook_model.h"
#include "tests/fixtures/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <optional>

using namespace gatherly;
using namespace gatherly::xlsx;

namespace {

// The transitional SpreadsheetML main namespace. Templates build their parts with it, the Strict
// cases swap it out, and the saved sheet root is checked against it.
const QByteArray kSml = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The transitional relationships namespace. It is used both as the `xmlns:r` binding and as the
// stem of relationship Type URIs, so a Strict swap changes both.
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The minimal package with shared strings ("가", "나"), its parts replaced or added by `edit`.
using Parts = std::vector<fixtures::RawZipEntry>;
// Builds on `fixtures::minimalPackage`, adds a workbook relationship (rId9) and the shared strings
// part, and runs `edit` last. The edit therefore sees every part, the strings included, and can
// rewrite or rename any of them. Shared string index 0 is "가" and index 1 is "나", so a cell
// `t="s"` with `<v>0</v>` reads "가".
Parts package(const QByteArray& sheet, const std::function<void(Parts&)>& edit = {})
{
    Parts parts = fixtures::minimalPackage(sheet);
    for (auto& p : parts) {
        // The relationship is inserted just before the closing tag. rId9 is not used by any other
        // workbook relationship these tests add (rId2, rId5–rId8), so the ids never collide.
        if (p.name == QLatin1String("xl/_rels/workbook.xml.rels"))
            p.data.replace("</Relationships>",
                           "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    }
    parts.push_back(
        {QStringLiteral("xl/sharedStrings.xml"),
         "<sst xmlns=\"" + kSml + "\" count=\"2\" uniqueCount=\"2\"><si><t>가</t></si><si><t>나</t></si></sst>",
         true,
         {}});
    // An empty `std::function` tests false, so callers may omit the edit.
    if (edit)
        edit(parts);
    return parts;
}

// Returns the first entry whose name matches exactly, by reference, so edits change the package in
// place. A name that no entry has throws `std::runtime_error` carrying that name, so a template
// that looks up a part after renaming it fails loudly instead of editing nothing.
fixtures::RawZipEntry& part(Parts& parts, const char* name)
{
    for (auto& p : parts)
        if (p.name == QLatin1String(name))
            return p;
    throw std::runtime_error(name);
}

// The bytes of a file; empty when it cannot be read.
std::string fileBytes(const QString& path)
{
    // A file that exists but is empty also yields empty bytes. Every caller treats empty bytes as
    // failure.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// Writes the parts as a real zip in a temporary directory, reads the file back, and parses the
// bytes through `openZipPackage` and `WorkbookModel::load`. Reading follows the same path as for a
// file on disk. The directory and its file are removed when `dir` goes out of scope, after the
// bytes are already in memory. A `PackageError` from the load propagates to the caller.
std::unique_ptr<WorkbookModel> load(const Parts& parts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.xlsx"));
    fixtures::writeRawZip(path, parts);
    const std::string bytes = fileBytes(path);
    // `EXPECT`, not `ASSERT`: this helper returns a value, so a failed write is recorded and the
    // open below is still attempted.
    EXPECT_FALSE(bytes.empty());
    auto reader = openZipPackage(bytes);
    return WorkbookModel::load(*reader);
}

// Reads from the first sheet; `at(0)` throws if the model has no sheet. A missing cell or a cell
// that is not text returns a marker that can never equal real text, so the comparison fails with
// readable output. `c->text` is an index into the shared strings, checked by `at()`.
std::string text(const WorkbookModel& book, int row, int col)
{
    const Cell* c = book.sheets.at(0)->findCell(row, col);
    if (!c || c->type != CellType::String)
        return "<not a text>";
    return book.strings.texts.at(c->text);
}

// Returns -1 when the cell is missing or is not a number. No test expects -1, so that case fails
// the comparison.
double number(const WorkbookModel& book, int row, int col)
{
    const Cell* c = book.sheets.at(0)->findCell(row, col);
    return c && c->type == CellType::Number ? c->number : -1;
}

// Decodes UTF-8 into a `QString`, writes the two-byte order mark FF FE, then appends the string's
// 16-bit units. `size()` counts units, so it is doubled to get bytes. For example, "가<" is two
// units: 2 + 4 = 6 bytes in all.
QByteArray utf16le(const QByteArray& utf8)
{
    const QString s = QString::fromUtf8(utf8);
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return out;
}

// The schema check of a saved package: nullopt when the schemas are absent, else the errors found
// (empty when every part is valid).
std::optional<std::string> schemaErrors(const std::string& saved)
{
    // The bytes go to a file in a fresh temporary directory because the checker is an outside
    // process that reads a path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.xlsx"));
    QFile out(path);
    // A failed write returns a non-empty message, so the caller fails rather than skipping as if
    // the schemas were absent.
    if (!out.open(QIODevice::WriteOnly))
        return "cannot write " + path.toStdString();
    out.write(saved.data(), static_cast<qint64>(saved.size()));
    // Closed before the process starts so every byte is flushed to disk when the script reads the
    // file.
    out.close();
    QProcess validator;
    // Runs python3 on the script whose path comes from `GATHERLY_OOXML_VALIDATE_SCRIPT`, passing
    // the saved package path.
    validator.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(GATHERLY_OOXML_VALIDATE_SCRIPT), path});
    // Waits at most 120000 ms (two minutes). A check still running after that is reported as an
    // error, not as a skip.
    if (!validator.waitForFinished(120000))
        return "the schema check did not finish";
    // Exit code 77 is the script's signal that no schemas are installed. It maps to `nullopt`,
    // which callers turn into `GTEST_SKIP`.
    if (validator.exitCode() == 77)
        return std::nullopt;
    // Any other non-zero exit yields its code and the script's stderr, for example "exit 1: …",
    // which then fails `EXPECT_EQ(*errors, "")`.
    if (validator.exitCode() != 0)
        return "exit " + std::to_string(validator.exitCode()) + ": " + validator.readAllStandardError().toStdString();
    // Exit 0 yields the empty string that callers compare against.
    return std::string();
}

// The two cells every template must yield: A1 a shared string at index 0 ("가") and B1 the number
// 2.
const QByteArray kCells = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2</v></c></row>";

// One row of the parameter table. `name` becomes the gtest instance name through the lambda at the
// end of `INSTANTIATE_TEST_SUITE_P`, so it may hold only letters, digits and underscores.
struct ForeignCase {
    const char* name;
    // Called twice per test, once for the model load and once for the automation path, so each
    // call must build a fresh, equal package.
    std::function<Parts()> make;
};

class ForeignWriters : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignWriters, ReadTheSameCellsSaveThemAgainAndTakeAnAppendedRow)
{
    // First path: the model read directly. Every template, whatever its namespaces, part names or
    // encodings, must give one sheet named Sheet1 holding the same two cells.
    auto book = load(GetParam().make());
    ASSERT_EQ(book->sheets.size(), 1u);
    EXPECT_EQ(book->sheets[0]->name, "Sheet1");
    EXPECT_EQ(text(*book, 1, 1), "가");
    EXPECT_EQ(number(*book, 1, 2), 2);
    // Saved and read again: the same cells, the sheet transitional and unprefixed.
    auto again = openZipPackage(book->save());
    // The search needs the exact text `<worksheet xmlns="…main"`. A prefixed root (`<x:worksheet`)
    // or a Strict namespace from the input would not match.
    const std::string sheet = again->read("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<worksheet xmlns=\"" + kSml.toStdString() + "\""), std::string::npos);
    auto reread = WorkbookModel::load(*again);
    EXPECT_EQ(text(*reread, 1, 1), "가");
    EXPECT_EQ(number(*reread, 1, 2), 2);
    // Every package relationship names a part the saved package holds.
    const std::string rels = again->read("_rels/.rels");
    // Walks every `Target="` in the package relationships. `from` skips its 8 characters, and the
    // value runs to the next quote. For example, `Target="xl/workbook.xml"` gives
    // "xl/workbook.xml". In the missing-part template, this loop requires the saved package to
    // either drop the core-properties relationship or hold the part it names.
    for (size_t at = rels.find("Target=\""); at != std::string::npos; at = rels.find("Target=\"", at + 1)) {
        const size_t from = at + 8;
        EXPECT_TRUE(again->contains(rels.substr(from, rels.find('"', from) - from))) << rels;
    }

    // As the workbook that method B appends to: the row pasted below it, the result valid.
    QTemporaryDir dir;
    // Second path: the same template, written again and opened through the automation layer
    // instead of the model.
    const QString path = dir.filePath(QStringLiteral("in.xlsx"));
    fixtures::writeRawZip(path, GetParam().make());
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto target = app->openWorkbook(path);
    auto first = target->worksheet(1);
    // Copy A1:B1, select A3 and paste: the row lands two rows below the original, which the checks
    // read back at row 3.
    first->range(QStringLiteral("A1:B1"))->copy();
    first->range(QStringLiteral("A3"))->select();
    first->paste();
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    target->saveAs(out);
    const std::string appendedBytes = fileBytes(out);
    ASSERT_FALSE(appendedBytes.empty());
    auto appended = WorkbookModel::load(*openZipPackage(appendedBytes));
    EXPECT_EQ(text(*appended, 3, 1), "가");
    EXPECT_EQ(number(*appended, 3, 2), 2);
    // The schema check runs last. When the schemas are absent, the skip comes after every other
    // expectation has already been recorded.
    const std::optional<std::string> errors = schemaErrors(appendedBytes);
    if (!errors)
        GTEST_SKIP() << "schemas absent";
    EXPECT_EQ(*errors, "");
}

// Rewrites element names only: attributes such as `r:id` and their `xmlns:r` binding are
// untouched. For example, "<a></a>" becomes "<a></x:a>" after the first replace, "<x:a><x:/x:a>"
// after the second, and "<x:a></x:a>" after the third. The fourth restores "<?" of an XML
// declaration.
QByteArray prefixed(const QByteArray& xml, const QByteArray& root)
{
    // Every element of the SpreadsheetML namespace under the prefix x:, as some SDKs write them.
    QByteArray out = xml;
    out.replace("</", "</x:").replace("<", "<x:").replace("<x:/x:", "</x:").replace("<x:?", "<?");
    // The default namespace declaration becomes the binding of `x`, so the renamed elements stay
    // in SpreadsheetML.
    out.replace("xmlns=\"" + kSml + "\"", "xmlns:x=\"" + kSml + "\"");
    Q_UNUSED(root);
    return out;
}

// The final lambda names each instance after `ForeignCase::name`, so a failure names its template.
INSTANTIATE_TEST_SUITE_P(
    Table, ForeignWriters,
    ::testing::Values(
        ForeignCase{"prefixed_everywhere_absolute_targets_bom",
                    [] {
                        // Prefixes the sheet, the workbook and the strings, leaving the
                        // relationship parts plain.
                        return package(prefixed(fixtures::sheetXml(kCells), "worksheet"), [](Parts& p) {
                            auto& wb = part(p, "xl/workbook.xml");
                            // The UTF-8 byte-order mark is prepended after prefixing, so it stays
                            // the first three bytes of the part.
                            wb.data = "\xEF\xBB\xBF" + prefixed(wb.data, "workbook");
                            auto& sst = part(p, "xl/sharedStrings.xml");
                            sst.data = prefixed(sst.data, "sst");
                            auto& rels = part(p, "xl/_rels/workbook.xml.rels");
                            // Only worksheet targets become package-absolute ("/xl/worksheets/…").
                            // The shared strings target stays relative, so the reader must resolve
                            // both forms in one part.
                            rels.data.replace("Target=\"worksheets/", "Target=\"/xl/worksheets/");
                        });
                    }},
        // The workbook part plain, the sheet and the strings prefixed: read as empty once.
        ForeignCase{"sheet_and_strings_prefixed_only",
                    [] {
                        // The workbook stays unprefixed here, so its root element is in the
                        // default namespace while the sheet and strings use `x:`.
                        return package(prefixed(fixtures::sheetXml(kCells), "worksheet"), [](Parts& p) {
                            auto& sst = part(p, "xl/sharedStrings.xml");
                            sst.data = prefixed(sst.data, "sst");
                        });
                    }},
        ForeignCase{"relationships_prefix_of_its_own",
                    [] {
                        // The relationships namespace is bound to `rel` instead of `r`. A reader
                        // that matched the literal text "r:id" would find no sheet id.
                        return package(fixtures::sheetXml(kCells), [](Parts& p) {
                            auto& wb = part(p, "xl/workbook.xml");
                            wb.data.replace("xmlns:r=", "xmlns:rel=").replace("r:id=", "rel:id=");
                        });
                    }},
        ForeignCase{"backslash_entry_names_other_case",
                    [] {
                        return package(fixtures::sheetXml(kCells), [](Parts& p) {
                            // The workbook relationship still targets "worksheets/sheet1.xml", so
                            // the reader must map backslashes to slashes and match names
                            // regardless of case. Each `part()` call looks up the original name
                            // before renaming that entry.
                            part(p, "xl/worksheets/sheet1.xml").name = QStringLiteral("xl\\worksheets\\Sheet1.xml");
                            part(p, "xl/sharedStrings.xml").name = QStringLiteral("xl\\sharedStrings.xml");
                        });
                    }},
        ForeignCase{"rows_and_cells_without_references_empty_v_wrong_counts",
                    [] {
                        // No row or cell carries `r`: positions follow document order, so the
                        // first cell is A1 and the second B1. The third is a shared-string cell
                        // whose `<v/>` is empty; it must not fail the open.
                        return package(fixtures::sheetXml("<row><c t=\"s\"><v>0</v></c><c><v>2</v></c>"
                                                          "<c t=\"s\"><v/></c></row>"),
                                       [](Parts& p) {
                                           // A declared count of 7 against two `<si>` items: the
                                           // open must not depend on the count attribute.
                                           part(p, "xl/sharedStrings.xml").data.replace("count=\"2\"", "count=\"7\"");
                                       });
                    }},
        ForeignCase{"package_relationship_to_a_missing_part",
                    [] {
                        return package(fixtures::sheetXml(kCells), [](Parts& p) {
                            // A package relationship names docProps/core.xml, which the package
                            // does not hold. The target loop in the test then requires the saved
                            // package to be consistent.
                            part(p, "_rels/.rels")
                                .data.replace("</Relationships>",
                                              "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                                              "package/2006/relationships/metadata/core-properties\" "
                                              "Target=\"docProps/core.xml\"/></Relationships>");
                        });
                    }},
        ForeignCase{"utf16_parts",
                    [] {
                        // The sheet is re-encoded to UTF-16 with a byte-order mark. Everything
                        // before `<worksheet` in the fixture is dropped, so the UTF-16 declaration
                        // is the only declaration in the part.
                        return package(
                            utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                                    fixtures::sheetXml(kCells).mid(fixtures::sheetXml(kCells).indexOf("<worksheet"))),
                            [](Parts& p) {
                                auto& sst = part(p, "xl/sharedStrings.xml");
                                // Without a byte-order mark: recognised by its first "<".
                                sst.data = utf16le(sst.data).mid(2);
                            });
                    }},
        ForeignCase{"strict_namespaces",
                    [] {
                        // Takes its argument by value, so each call changes a copy. Both the
                        // SpreadsheetML namespace and the relationships stem are swapped, which
                        // moves relationship Type URIs to their Strict form too.
                        auto strict = [](QByteArray x) {
                            return x.replace(kSml, "http://purl.oclc.org/ooxml/spreadsheetml/main")
                                .replace(kRel, "http://purl.oclc.org/ooxml/officeDocument/relationships");
                        };
                        // Every part under xl/ is converted. Parts outside it, such as
                        // `_rels/.rels` and the content types, are left transitional. The sheet
                        // passes through `strict` twice; the second pass finds nothing to replace.
                        return package(strict(fixtures::sheetXml(kCells)), [&](Parts& p) {
                            for (auto& e : p)
                                if (e.name.startsWith(QLatin1String("xl/")))
                                    e.data = strict(e.data);
                        });
                    }}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

TEST(ForeignWritersCells, IsoDatesAndDurationsBecomeSerialNumbers)
{
    // `t="d"` cells hold ISO 8601 text that must become 1900-system serials. For example,
    // 2021-01-01 is serial 44197, and noon adds 0.5.
    const auto book = load(package(fixtures::sheetXml(
        "<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2021-01-01T12:00:00</v></c><c r=\"B1\" t=\"d\"><v>1900-02-28</v></c>"
        "<c r=\"C1\" t=\"d\"><v>PT6H</v></c><c r=\"D1\" t=\"d\"><v>1900-03-01</v></c></row>")));
    EXPECT_DOUBLE_EQ(number(*book, 1, 1), 44197.5);
    // 1900-02-28 is serial 59 and 1900-03-01 is serial 61. The 1900 system keeps 60 for the 29
    // February it counts, so dates from March 1900 on are one higher than a plain day count.
    EXPECT_DOUBLE_EQ(number(*book, 1, 2), 59);
    // The duration PT6H is 6 of 24 hours, 0.25 of a day.
    EXPECT_DOUBLE_EQ(number(*book, 1, 3), 0.25);
    EXPECT_DOUBLE_EQ(number(*book, 1, 4), 61);
    // Text in a `t="d"` cell that is neither date nor duration fails the whole open with
    // `PackageError` rather than reading as an empty or zero cell.
    EXPECT_THROW(load(package(fixtures::sheetXml("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>어제</v></c></row>"))),
                 PackageError);
}

TEST(ForeignWritersCells, StylesInsideAlternateContentAreRead)
{
    // The Choice requires the prefix "x99", which nothing declares, so only the Fallback's format
    // 164 ("0.000") may be taken. Taking the Choice would give "wrong".
    const QByteArray styles =
        "<styleSheet xmlns=\"" + kSml +
        "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:AlternateContent><mc:Choice Requires=\"x99\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
        "formatCode=\"wrong\"/></numFmts></mc:Choice><mc:Fallback><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
        "formatCode=\"0.000\"/></numFmts></mc:Fallback></mc:AlternateContent>"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
        "patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
        "</styleSheet>";
    const auto book =
        load(package(fixtures::sheetXml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>"), [&](Parts& p) {
            // Styles are attached through a workbook relationship (rId8) plus the part itself.
            part(p, "xl/_rels/workbook.xml.rels")
                .data.replace("</Relationships>", "<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/"
                                                  "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
                                                  "</Relationships>");
            p.push_back({QStringLiteral("xl/styles.xml"), styles, true, {}});
        }));
    // A1 has `s="1"`, the second `cellXfs` entry, whose `numFmtId` 164 must resolve to the
    // Fallback's code.
    EXPECT_EQ(book->styles.numFmtCode(book->sheets[0]->findCell(1, 1)->style), "0.000");
}

// A part the engine cannot read makes the open fail with its cause; it never reads as empty.
TEST(ForeignWritersCells, UnreadablePartsFailTheOpenWithTheirCause)
{
    // Each case names itself for the trace, edits one part, and gives a fragment the
    // `PackageError` cause must contain.
    const struct {
        const char* name;
        std::function<void(Parts&)> edit;
        const char* cause;
    } cases[] = {
        {"strings of another namespace",
         [](Parts& p) { part(p, "xl/sharedStrings.xml").data.replace(kSml, "urn:other"); }, "공유 문자열"},
        {"sheet cells under a name not read",
         [](Parts& p) { part(p, "xl/worksheets/sheet1.xml").data.replace("sheetData", "y:sheetData"); }, "sheetData"},
        {"sheet of another namespace",
         [](Parts& p) { part(p, "xl/worksheets/sheet1.xml").data.replace(kSml, "urn:other"); }, "워크시트가 아닙니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A load that returns records a failure and the loop moves on to the next case. An
        // exception of another type is not caught and ends the test.
        try {
            load(package(fixtures::sheetXml(kCells), c.edit));
            ADD_FAILURE() << "opened";
        } catch (const PackageError& e) {
            // `cause()` is a `QString`, so the expected fragment, stored as UTF-8 bytes in this
            // source, is decoded before the search.
            EXPECT_TRUE(e.cause().contains(QString::fromUtf8(c.cause))) << e.cause().toStdString();
        }
    }
}

// The chart sheet's whole content: one view and a drawing reached through its own rId1. It is
// compared byte for byte after saving, so it must be kept verbatim.
const QByteArray kChartsheet = "<chartsheet xmlns=\"" + kSml + "\" xmlns:r=\"" + kRel +
                               "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                               "<drawing r:id=\"rId1\"/></chartsheet>";
// An empty drawing root, also compared verbatim after saving.
const QByteArray kDrawing =
    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>";

// Sheet1, the chart sheet "차트" with its drawing, and Sheet2; names local to Sheet2 and to the
// chart sheet, and a VBA part.
Parts chartSheetPackage()
{
    // Common stem of the content types below.
    const QByteArray ct = "application/vnd.openxmlformats-officedocument.";
    return package(fixtures::sheetXml(kCells), [&](Parts& p) {
        auto& types = part(p, "[Content_Types].xml");
        // Declares every added part: overrides for the chart sheet, Sheet2, the drawing and the
        // shared strings, plus a Default for the .bin extension of the VBA part.
        types.data.replace("</Types>",
                           "<Override PartName=\"/xl/chartsheets/sheet1.xml\" ContentType=\"" + ct +
                               "spreadsheetml.chartsheet+xml\"/><Override PartName=\"/xl/worksheets/sheet2.xml\" "
                               "ContentType=\"" +
                               ct +
                               "spreadsheetml.worksheet+xml\"/><Override "
                               "PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"" +
                               ct +
                               "drawing+xml\"/>"
                               "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" +
                               ct +
                               "spreadsheetml.sharedStrings+xml\"/><Default Extension=\"bin\" "
                               "ContentType=\"application/vnd.ms-office.vbaProject\"/></Types>");
        auto& wb = part(p, "xl/workbook.xml");
        // Tab order is the order of `<sheet>` elements (Sheet1, 차트, Sheet2), not `sheetId` (1, 7,
        // 3). `localSheetId` is a 0-based tab position that counts the chart sheet, so 2 is Sheet2
        // and 1 is the chart sheet.
        wb.data.replace("</sheets>", "<sheet name=\"차트\" sheetId=\"7\" r:id=\"rId5\"/>"
                                     "<sheet name=\"Sheet2\" sheetId=\"3\" r:id=\"rId6\"/></sheets>"
                                     "<definedNames><definedName name=\"_xlnm.Print_Titles\" localSheetId=\"2\">"
                                     "Sheet2!$1:$1</definedName><definedName name=\"차트이름\" localSheetId=\"1\">"
                                     "Sheet1!$A$1</definedName></definedNames>");
        // rId5 to rId7 sit alongside rId1 (Sheet1) and rId9 (strings) in the same part.
        part(p, "xl/_rels/workbook.xml.rels")
            .data.replace("</Relationships>",
                          "<Relationship Id=\"rId5\" Type=\"" + kRel +
                              "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
                              "<Relationship Id=\"rId6\" Type=\"" +
                              kRel +
                              "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                              "<Relationship Id=\"rId7\" Type=\"http://schemas.microsoft.com/office/2006/relationships/"
                              "vbaProject\" Target=\"vbaProject.bin\"/></Relationships>");
        p.push_back({QStringLiteral("xl/chartsheets/sheet1.xml"), kChartsheet, true, {}});
        // Resolved against xl/chartsheets/, "../drawings/drawing1.xml" names
        // xl/drawings/drawing1.xml.
        p.push_back({QStringLiteral("xl/chartsheets/_rels/sheet1.xml.rels"),
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" +
                         kRel +
                         "/drawing\" Target=\"../drawings/drawing1.xml\"/>"
                         "</Relationships>",
                     true,
                     {}});
        p.push_back({QStringLiteral("xl/drawings/drawing1.xml"), kDrawing, true, {}});
        p.push_back({QStringLiteral("xl/worksheets/sheet2.xml"), fixtures::sheetXml(""), true, {}});
        // The length is given explicitly so exactly these seven bytes form the part. The saved
        // part is compared with the same seven bytes.
        p.push_back({QStringLiteral("xl/vbaProject.bin"), QByteArray("\xD0\xCF\x11\xE0vba", 7), false, {}});
    });
}

// A workbook with a chart sheet between two worksheets, names local to each, a VBA part and the
// engine's own flag for recalculation: saved again, the chart sheet stays in its place with its
// drawing, every name stays on its sheet, the VBA part is kept and the result is schema-valid.
TEST(ForeignWritersSheets, ChartSheetsStayInPlaceAndNamesOnTheirSheets)
{
    auto book = load(chartSheetPackage());
    // The model lists two sheets, the worksheets. The chart sheet is not among them, yet it must
    // be written back at its tab position.
    ASSERT_EQ(book->sheets.size(), 2u);
    const std::string saved = book->save();
    auto again = openZipPackage(saved);
    const std::string workbook = again->read("xl/workbook.xml");
    const size_t first = workbook.find("name=\"Sheet1\""), chart = workbook.find("name=\"차트\""),
                 second = workbook.find("name=\"Sheet2\"");
    // Only the chart sheet's entry is asserted present. The two comparisons that follow place it
    // after Sheet1 and before Sheet2.
    ASSERT_NE(chart, std::string::npos) << workbook;
    EXPECT_LT(first, chart);
    EXPECT_LT(chart, second);
    // Both `localSheetId` values must come back unchanged, so each name stays on the same tab with
    // the chart sheet still at position 1.
    EXPECT_NE(workbook.find("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"2\">"), std::string::npos)
        << workbook;
    EXPECT_NE(workbook.find("<definedName name=\"차트이름\" localSheetId=\"1\">"), std::string::npos) << workbook;
    EXPECT_EQ(again->read("xl/chartsheets/sheet1.xml"), kChartsheet.toStdString());
    EXPECT_EQ(again->read("xl/drawings/drawing1.xml"), kDrawing.toStdString());
    EXPECT_EQ(again->read("xl/vbaProject.bin"), std::string("\xD0\xCF\x11\xE0vba", 7));
    // The calculation chain is not written, and the workbook asks for a full recalculation instead.
    EXPECT_NE(workbook.find("fullCalcOnLoad=\"1\""), std::string::npos);

    // Checked on the model's own save, not on a file written through the automation layer.
    const std::optional<std::string> errors = schemaErrors(saved);
    if (!errors)
        GTEST_SKIP() << "schemas absent";
    EXPECT_EQ(*errors, "");
}

// The sheets of a saved workbook in their order.
QStringList sheetOrder(const QString& path)
{
    const std::string bytes = fileBytes(path);
    if (bytes.empty())
        return {};
    const std::string workbook = openZipPackage(bytes)->read("xl/workbook.xml");
    QStringList names;
    // The pattern includes " name=\"", so `<sheets>` never matches. `from` skips the pattern's 13
    // characters. For example, `<sheet name="Sheet2" …` gives "Sheet2", as the attribute text
    // stands in the XML.
    for (size_t at = workbook.find("<sheet name=\""); at != std::string::npos;
         at = workbook.find("<sheet name=\"", at + 1)) {
        const size_t from = at + 13;
        names << QString::fromStdString(workbook.substr(from, workbook.find('"', from) - from));
    }
    return names;
}

// Worksheets copied and deleted around a chart sheet: it keeps its place among them, its local
// name stays on it, and neither a copy nor a rename takes its name.
TEST(ForeignWritersSheets, ChartSheetKeepsItsPlaceWhenWorksheetsAreCopiedOrDeleted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("charts.xlsx"));
    fixtures::writeRawZip(path, chartSheetPackage());
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto book = app->openWorkbook(path);
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));

    // `worksheet(1)` is Sheet1. Its copy goes straight after it and takes "Sheet1 (2)", pushing
    // the chart sheet to tab position 2.
    book->worksheet(1)->copyAfter(*book->worksheet(1));
    book->saveAs(out);
    EXPECT_EQ(sheetOrder(out), QStringList({"Sheet1", "Sheet1 (2)", "차트", "Sheet2"}));

    // Copy Sheet2, then delete Sheet1. The chart sheet moves from position 2 back to position 1.
    book->worksheet(QStringLiteral("Sheet2"))->copyAfter(*book->worksheet(QStringLiteral("Sheet2")));
    book->worksheet(QStringLiteral("Sheet1"))->deleteSheet();
    book->saveAs(out);
    EXPECT_EQ(sheetOrder(out), QStringList({"Sheet1 (2)", "차트", "Sheet2", "Sheet2 (2)"}));
    {
        const std::string bytes = fileBytes(out);
        ASSERT_FALSE(bytes.empty());
        const std::string workbook = openZipPackage(bytes)->read("xl/workbook.xml");
        // The chart sheet's local name still has `localSheetId` 1. After the steps above, that is
        // true only because the index followed the chart sheet through the insertion and the
        // deletion.
        EXPECT_NE(workbook.find("<definedName name=\"차트이름\" localSheetId=\"1\">"), std::string::npos) << workbook;
    }

    // A worksheet cannot take the chart sheet's name: names are unique across all tabs, chart
    // sheets included.
    EXPECT_THROW(book->worksheet(QStringLiteral("Sheet2"))->setName(QStringLiteral("차트")), AutomationError);
    const QString chartNamed = dir.filePath(QStringLiteral("named.xlsx"));
    Parts named = chartSheetPackage();
    // In a second package the chart sheet already holds "Sheet2 (2)". Copying Sheet2 must skip
    // that taken name and produce "Sheet2 (3)".
    part(named, "xl/workbook.xml").data.replace("name=\"차트\"", "name=\"Sheet2 (2)\"");
    fixtures::writeRawZip(chartNamed, named);
    auto second = app->openWorkbook(chartNamed);
    second->worksheet(QStringLiteral("Sheet2"))->copyAfter(*second->worksheet(QStringLiteral("Sheet2")));
    // `out` is overwritten by every `saveAs`, so `sheetOrder` always reads the latest save.
    second->saveAs(out);
    EXPECT_EQ(sheetOrder(out), QStringList({"Sheet1", "Sheet2 (2)", "Sheet2", "Sheet2 (3)"}));
}

// A sheet's chart shows that sheet's cells: a copy's chart shows the copy, and renaming a sheet
// renames it in every chart, as it does in formulas.
TEST(ForeignWritersSheets, ChartsFollowTheirSheetThroughCopiesAndRenames)
{
    const QByteArray ct = "application/vnd.openxmlformats-officedocument.";
    // One bar series whose title is Sheet1!$A$1 and whose values are Sheet1!$B$1:$B$3. The values
    // formula is what the checks below follow.
    const QByteArray chart =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<c:chartSpace "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea><c:barChart><c:ser>"
        "<c:tx><c:strRef><c:f>Sheet1!$A$1</c:f></c:strRef></c:tx><c:val><c:numRef><c:f>Sheet1!$B$1:$B$3</c:f>"
        "</c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
    // Sheet1 gains a drawing element. The chart is reached only through relationships: sheet →
    // drawing (rId1) → chart (rId1 of the drawing), since the drawing itself is an empty root.
    Parts parts = package(
        fixtures::sheetXml(kCells).replace("</worksheet>", "<drawing r:id=\"rId1\"/></worksheet>"), [&](Parts& p) {
            part(p, "[Content_Types].xml")
                .data.replace("</Types>",
                              "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"" + ct +
                                  "drawing+xml\"/><Override PartName=\"/xl/charts/chart1.xml\" ContentType=\"" + ct +
                                  "drawingml.chart+xml\"/></Types>");
            const QByteArray rels =
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
            p.push_back({QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
                         rels + "<Relationship Id=\"rId1\" Type=\"" + kRel +
                             "/drawing\" Target=\"../drawings/drawing1.xml\"/>"
                             "</Relationships>",
                         true,
                         {}});
            p.push_back({QStringLiteral("xl/drawings/drawing1.xml"), kDrawing, true, {}});
            p.push_back({QStringLiteral("xl/drawings/_rels/drawing1.xml.rels"),
                         rels + "<Relationship Id=\"rId1\" Type=\"" + kRel +
                             "/chart\" Target=\"../charts/chart1.xml\"/>"
                             "</Relationships>",
                         true,
                         {}});
            p.push_back({QStringLiteral("xl/charts/chart1.xml"), chart, true, {}});
        });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.xlsx"));
    fixtures::writeRawZip(path, parts);
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto book = app->openWorkbook(path);
    auto original = book->worksheet(1);
    // The copy is named "Sheet1 (2)". Its chart must point at the copy, quoted because the name
    // holds a space and parentheses.
    original->copyAfter(*original);
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    // Saves and collects the values formula of every part under xl/charts/. A multiset ignores
    // part order but keeps duplicates, so two charts both pointing at Sheet1 would show as two
    // equal entries.
    auto charts = [&] {
        book->saveAs(out);
        const std::string bytes = fileBytes(out);
        EXPECT_FALSE(bytes.empty());
        auto saved = openZipPackage(bytes);
        std::multiset<std::string> series;
        for (const std::string& name : saved->names())
            if (name.starts_with("xl/charts/")) {
                const std::string text = saved->read(name);
                // 22 is the length of `<c:val><c:numRef><c:f>` (7 + 10 + 5), so `from` is the
                // formula's first character.
                const size_t from = text.find("<c:val><c:numRef><c:f>") + 22;
                series.insert(text.substr(from, text.find("</c:f>", from) - from));
            }
        return series;
    };
    EXPECT_EQ(charts(), std::multiset<std::string>({"Sheet1!$B$1:$B$3", "'Sheet1 (2)'!$B$1:$B$3"}));
    // `worksheet(2)` is the copy. "학교 1" holds a space and must be quoted in the formula; "원본"
    // does not. `original` still refers to the first sheet after the copy.
    book->worksheet(2)->setName(QStringLiteral("학교 1"));
    original->setName(QStringLiteral("원본"));
    EXPECT_EQ(charts(), std::multiset<std::string>({"원본!$B$1:$B$3", "'학교 1'!$B$1:$B$3"}));
}

// A rewritten sheet keeps its data tables and the link between a conditional format and its
// Excel 2010 extension. The table's first cell reads as a value, as the table's other cells do.
TEST(ForeignWritersSheets, RewrittenSheetKeepsDataTablesAndConditionalFormatExtensions)
{
    // The extension namespace of the conditional format's link. `id` is the key that joins the
    // rule in `<conditionalFormatting>` to its `x14:cfRule` in the worksheet's `extLst`.
    const QByteArray x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
    const QByteArray id = "{00000000-000E-0000-0000-000001000000}";
    // The data-table formula lives only in B2, the first cell of B2:B3. B3 carries only its value
    // 6.
    const QByteArray dataTable = "<f t=\"dataTable\" ref=\"B2:B3\" dt2D=\"0\" dtr=\"0\" r1=\"B1\"/>";
    const QByteArray cfRule =
        "<cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/>"
        "<color rgb=\"FF638EC6\"/></dataBar><extLst><ext xmlns:x14=\"" +
        x14 + "\" uri=\"{B025F937-C7B1-47D3-B67C-A29AEBA0A940}\"><x14:id>" + id + "</x14:id></ext></extLst></cfRule>";
    const QByteArray extension =
        "<extLst><ext xmlns:x14=\"" + x14 +
        "\" uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\">"
        "<x14:conditionalFormattings><x14:conditionalFormatting "
        "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><x14:cfRule type=\"dataBar\" id=\"" +
        id +
        "\"><x14:dataBar minLength=\"0\" maxLength=\"100\"><x14:cfvo type=\"autoMin\"/><x14:cfvo "
        "type=\"autoMax\"/></x14:dataBar></x14:cfRule><xm:sqref>B1:B3</xm:sqref></x14:conditionalFormatting>"
        "</x14:conditionalFormattings></ext></extLst>";
    // The sheet's elements follow the schema order: `sheetData`, `conditionalFormatting`,
    // `pageMargins`, then `extLst`. The saved parts are checked against the schemas at the end.
    const QByteArray sheet =
        "<worksheet xmlns=\"" + kSml + "\" xmlns:r=\"" + kRel +
        "\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\">" +
        dataTable +
        "<v>4</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><v>6</v></c></row></sheetData>"
        "<conditionalFormatting sqref=\"B1:B3\">" +
        cfRule +
        "</conditionalFormatting>"
        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>" +
        extension + "</worksheet>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.xlsx"));
    fixtures::writeRawZip(path, package(sheet));
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto book = app->openWorkbook(path);
    auto first = book->worksheet(1);
    // The data-table `<f>` is not offered as a formula, so B2 reads as its value 4, as B3 reads as
    // 6.
    EXPECT_EQ(first->range(QStringLiteral("B2"))->formula(), QString());
    EXPECT_EQ(first->range(QStringLiteral("B2"))->value().toDouble(), 4);
    // A6 is changed and the sheet is copied, so the checks below run on both the edited original
    // (sheet1) and its copy (sheet2).
    first->range(QStringLiteral("A6"))->setValue(9);
    first->copyAfter(*first);
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    book->saveAs(out);

    const std::string saved = fileBytes(out);
    ASSERT_FALSE(saved.empty());
    auto again = openZipPackage(saved);
    for (const char* name : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
        const std::string part = again->read(name);
        // The B2 cell must be written exactly as read: the data-table `<f>` followed by its value.
        EXPECT_NE(part.find("<c r=\"B2\">" + dataTable.toStdString() + "<v>4</v></c>"), std::string::npos) << part;
        // Both ends of the link must survive: the id inside the rule's own `extLst`, and the
        // `x14:cfRule` in the sheet's extension that carries the same id.
        EXPECT_NE(part.find("<x14:id>" + id.toStdString() + "</x14:id>"), std::string::npos) << part;
        EXPECT_NE(part.find("<x14:cfRule type=\"dataBar\" id=\"" + id.toStdString() + "\">"), std::string::npos);
    }
    const std::optional<std::string> errors = schemaErrors(saved);
    if (!errors)
        GTEST_SKIP() << "schemas absent";
    EXPECT_EQ(*errors, "");
}

// Colours as some writers give them (six hex digits, lower case, or no colour at all) reach the
// result as the format writes them: opaque ARGB in eight digits, or the automatic colour.
TEST(ForeignWritersPaste, ColoursOutsideTheFormatAreWrittenAsTheFormatAllows)
{
    // Fonts 1 to 3 carry colours as six lower-case digits, a value that is not hex at all, and
    // eight lower-case digits with alpha 80. `cellXfs` 1 to 3 point at fonts 1 to 3, and cells A1
    // to C1 use them.
    const QByteArray styles =
        "<styleSheet xmlns=\"" + kSml +
        "\"><fonts count=\"4\"><font><sz val=\"11\"/><name val=\"Arial\"/></font>"
        "<font><color rgb=\"ff0000\"/><sz val=\"11\"/><name val=\"Arial\"/></font>"
        "<font><color rgb=\"FED+\"/><sz val=\"12\"/><name val=\"Arial\"/></font>"
        "<font><color rgb=\"8000ff00\"/><sz val=\"13\"/><name val=\"Arial\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
        "patternType=\"gray125\"/>"
        "</fill></fills><borders count=\"1\"><border/></borders><cellXfs count=\"4\">"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" "
        "borderId=\"0\"/><xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\"/><xf numFmtId=\"0\" fontId=\"3\" "
        "fillId=\"0\" borderId=\"0\"/></cellXfs></styleSheet>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("colours.xlsx"));
    fixtures::writeRawZip(path,
                          package(fixtures::sheetXml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c>"
                                                     "<c r=\"B1\" s=\"2\"><v>2</v></c><c r=\"C1\" s=\"3\"><v>3</v>"
                                                     "</c></row>"),
                                  [&](Parts& p) {
                                      part(p, "xl/_rels/workbook.xml.rels")
                                          .data.replace("</Relationships>",
                                                        "<Relationship Id=\"rId8\" Type=\"" + kRel +
                                                            "/styles\" Target=\"styles.xml\"/></Relationships>");
                                      p.push_back({QStringLiteral("xl/styles.xml"), styles, true, {}});
                                  }));
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto source = app->openWorkbook(path);
    // The result is a new workbook, so the colours reach its styles only through the paste.
    auto result = app->addWorkbook();
    source->worksheet(1)->range(QStringLiteral("A1:C1"))->copy();
    result->worksheet(1)->range(QStringLiteral("A1"))->select();
    result->worksheet(1)->paste();
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    result->saveAs(out);
    const std::string saved = fileBytes(out);
    ASSERT_FALSE(saved.empty());
    const std::string written = openZipPackage(saved)->read("xl/styles.xml");
    // Six digits gain an opaque FF alpha and are written in upper case: ff0000 becomes FFFF0000.
    EXPECT_NE(written.find("<color rgb=\"FFFF0000\"/>"), std::string::npos) << written;
    // Eight digits keep their own alpha and only change case: 8000ff00 becomes 8000FF00.
    EXPECT_NE(written.find("<color rgb=\"8000FF00\"/>"), std::string::npos) << written;
    // The value that is not hex must not be written at all.
    EXPECT_EQ(written.find("FED+"), std::string::npos) << written;
    const std::optional<std::string> errors = schemaErrors(saved);
    if (!errors)
        GTEST_SKIP() << "schemas absent";
    EXPECT_EQ(*errors, "");
}

// A block pasted between workbooks keeps what its numbers mean: a target that redefines built-in
// number format 0 as a date does not turn plain numbers into dates, and a date from a workbook of
// the 1904 date system keeps its day in a 1900-system result (and back).
TEST(ForeignWritersPaste, NumberFormatsAndDateSystemsKeepTheirMeaning)
{
    // Builds a style sheet from given number formats and `cellXfs` entries. The fonts, fills,
    // borders and cell style are shared by both workbooks.
    auto stylesWith = [](const QByteArray& numFmts, const QByteArray& xfs) {
        return "<styleSheet xmlns=\"" + kSml + "\">" + numFmts +
               "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
               "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/>"
               "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
               "borderId=\"0\"/></cellStyleXfs><cellXfs>" +
               xfs + "</cellXfs></styleSheet>";
    };
    // Adds the styles relationship and part. For the 1904 system it inserts `workbookPr
    // date1904="1"` before `<sheets>`.
    auto withStyles = [&](const QByteArray& sheet, const QByteArray& styles, bool date1904) {
        return package(sheet, [&](Parts& p) {
            part(p, "xl/_rels/workbook.xml.rels")
                .data.replace("</Relationships>", "<Relationship Id=\"rId8\" Type=\"" + kRel +
                                                      "/styles\" Target=\"styles.xml\"/></Relationships>");
            if (date1904)
                part(p, "xl/workbook.xml").data.replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
            p.push_back({QStringLiteral("xl/styles.xml"), styles, true, {}});
        });
    };
    QTemporaryDir dir;
    // Each package is written under the same `dir`, which outlives every path the lambda returns.
    auto write = [&](const char* name, const Parts& parts) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        fixtures::writeRawZip(path, parts);
        return path;
    };
    // Style 0 uses format 0 and style 1 uses built-in format 14, a date format.
    const QByteArray plainAndDate = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                                    "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    // The source: 1904 system; A1 the plain number 1, B1 the date 2021-01-01 (serial 43830 there).
    const QString source =
        write("source.xlsx", withStyles(fixtures::sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                                           "<c r=\"B1\" s=\"1\"><v>43830</v></c></row>"),
                                        stylesWith("", plainAndDate), true));
    // The target: 1900 system, built-in format 0 redefined as a date.
    const QString target = write(
        "target.xlsx", withStyles(fixtures::sheetXml("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>"),
                                  stylesWith("<numFmts count=\"1\"><numFmt numFmtId=\"0\" formatCode=\"yyyy-mm-dd\"/>"
                                             "</numFmts>",
                                             plainAndDate),
                                  false));
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    // Both workbooks are open in one application. The target is opened first and the source
    // second, and the paste crosses between them.
    auto to = app->openWorkbook(target);
    auto from = app->openWorkbook(source);
    from->worksheet(1)->range(QStringLiteral("A1:B1"))->copy();
    to->worksheet(1)->range(QStringLiteral("A3"))->select();
    to->worksheet(1)->paste();
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    to->saveAs(out);

    const std::string bytes = fileBytes(out);
    ASSERT_FALSE(bytes.empty());
    auto reader = openZipPackage(bytes);
    auto book = WorkbookModel::load(*reader);
    // A3 keeps the plain number 1.
    EXPECT_EQ(number(*book, 3, 1), 1);
    // Its resolved format code is "General", not the target's redefined format 0 date, so the
    // paste must not map the source's format 0 onto the target's id 0.
    EXPECT_EQ(book->styles.numFmtCode(book->sheets[0]->findCell(3, 1)->style), "General");
    // 1462 is the 1900 serial of the 1904 system's day 0, so 43830 becomes 45292, the same day in
    // the 1900 result.
    EXPECT_EQ(number(*book, 3, 2), 43830 + 1462); // 2021-01-01 in the 1900 system
    // B3 still resolves to a date format after crossing workbooks.
    EXPECT_TRUE(StyleTable::isDateFormat(book->styles.resolve(book->sheets[0]->findCell(3, 2)->style)));
}

// Between the 1900 and 1904 date systems only days move: times of day, durations and plain numbers
// are the same numbers in both, and a day before 1904 has no serial in a 1904 workbook, so it is
// pasted as its text with a line naming the cell. The 1904 system's first day is its serial 0.
TEST(ForeignWritersPaste, DateSystemsMoveOnlyDays)
{
    // Style indexes for the cells below: 0 plain, 1 "hh:mm", 2 "[h]:mm", 3 built-in date 14, 4
    // "yyyy-mm-dd hh:mm", 5 "[hh]:mm:ss".
    const QByteArray styles =
        "<styleSheet xmlns=\"" + kSml +
        "\"><numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"hh:mm\"/><numFmt numFmtId=\"165\" "
        "formatCode=\"[h]:mm\"/><numFmt numFmtId=\"166\" formatCode=\"yyyy-mm-dd hh:mm\"/><numFmt numFmtId=\"167\" "
        "formatCode=\"[hh]:mm:ss\"/></numFmts><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
        "</fonts><fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills><borders count=\"1\">"
        "<border/></borders><cellStyleXfs count=\"1\"><xf/></cellStyleXfs><cellXfs><xf numFmtId=\"0\"/>"
        "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"14\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/>"
        "</cellXfs></styleSheet>";
    // Row 1 holds the given cells. `date1904` chooses the system, and the target is always given
    // the other one.
    auto workbook = [&](const QByteArray& cells, bool date1904) {
        return package(fixtures::sheetXml("<row r=\"1\">" + cells + "</row>"), [&](Parts& p) {
            part(p, "xl/_rels/workbook.xml.rels")
                .data.replace("</Relationships>", "<Relationship Id=\"rId8\" Type=\"" + kRel +
                                                      "/styles\" Target=\"styles.xml\"/></Relationships>");
            if (date1904)
                part(p, "xl/workbook.xml").data.replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
            p.push_back({QStringLiteral("xl/styles.xml"), styles, true, {}});
        });
    };
    // Expected values per column A to G: a double for a number, a `QString` for text pasted in
    // place of a date. `warnings` lists the exact lines, in order.
    struct Case {
        bool sourceIs1904;
        // A1 time, B1 duration, C1 early date, D1 later date, E1 number, F1 date and time, G1 the first
        // day of the source's system
        QByteArray cells;
        std::vector<QVariant> expected;
        QStringList warnings;
    };
    // 9.5 hours over 24 is 0.3958…, the stored value of A1 in both cases.
    const double nineThirty = 9.5 / 24;
    const std::vector<Case> cases = {
        // 09:30, 30:00, 1901-06-01, 2021-01-01, 1500 and 2021-01-01 12:00 of a 1900 workbook.
        {false,
         "<c r=\"A1\" s=\"1\"><v>0.39583333333333331</v></c><c r=\"B1\" s=\"2\"><v>1.25</v></c>"
         "<c r=\"C1\" s=\"3\"><v>518</v></c><c r=\"D1\" s=\"3\"><v>44197</v></c><c r=\"E1\"><v>1500</v></c>"
         "<c r=\"F1\" s=\"4\"><v>44197.5</v></c><c r=\"G1\" s=\"3\"><v>1</v></c>",
         {nineThirty, 1.25, QStringLiteral("1901-06-01"), 44197 - 1462, 1500, 44197.5 - 1462,
          QStringLiteral("1900-01-01")},
         {QStringLiteral("source.xlsx 파일 [Sheet1] 시트 C1 셀: 날짜 1901-06-01 은(는) 붙여넣을 통합 문서의 날짜 "
                         "체계(1904년부터)에 없어 글자로 붙여넣었습니다"),
          QStringLiteral("source.xlsx 파일 [Sheet1] 시트 G1 셀: 날짜 1900-01-01 은(는) 붙여넣을 통합 문서의 날짜 "
                         "체계(1904년부터)에 없어 글자로 붙여넣었습니다")}},
        // 09:30, 255:10:10, 1905-01-01, 2021-01-01, 1500 and 2021-01-01 12:00 of a 1904 workbook.
        {true,
         "<c r=\"A1\" s=\"1\"><v>0.39583333333333331</v></c><c r=\"B1\" s=\"5\"><v>10.632060185185185</v></c>"
         "<c r=\"C1\" s=\"3\"><v>366</v></c><c r=\"D1\" s=\"3\"><v>42735</v></c><c r=\"E1\"><v>1500</v></c>"
         "<c r=\"F1\" s=\"4\"><v>42735.5</v></c><c r=\"G1\" s=\"3\"><v>0</v></c>",
         {nineThirty, 10.632060185185185, 366 + 1462, 44197, 1500, 44197.5, 1462},
         {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.xlsx"));
        const QString target = dir.filePath(QStringLiteral("target.xlsx"));
        fixtures::writeRawZip(source, workbook(c.cells, c.sourceIs1904));
        // The target uses the opposite date system, so every case crosses systems.
        fixtures::writeRawZip(target, workbook("<c r=\"A1\"><v>5</v></c>", !c.sourceIs1904));
        auto automation = createXlsxAutomation();
        QStringList warnings;
        // The sink is set before the application is created and collects every warning line of
        // this case.
        automation->setWarningSink([&](const QString& w) { warnings << w; });
        auto app = automation->createApplication();
        auto to = app->openWorkbook(target);
        // The source workbook is opened, copied from and not kept. Only the clipboard range is
        // used.
        app->openWorkbook(source)->worksheet(1)->range(QStringLiteral("A1:G1"))->copy();
        to->worksheet(1)->range(QStringLiteral("A3"))->select();
        to->worksheet(1)->paste();
        const QString out = dir.filePath(QStringLiteral("out.xlsx"));
        to->saveAs(out);
        auto book = WorkbookModel::load(*openZipPackage(fileBytes(out)));
        // The result keeps the target's date system; the paste converts values, not the workbook.
        EXPECT_EQ(book->date1904, !c.sourceIs1904);
        for (int col = 1; col <= 7; ++col) {
            const Cell* cell = book->sheets[0]->findCell(3, col);
            ASSERT_TRUE(cell) << col;
            const QVariant& want = c.expected[size_t(col - 1)];
            // Text is expected where a date has no serial in the target: the cell must be a string
            // with exactly that text.
            if (want.typeId() == QMetaType::QString) {
                ASSERT_EQ(cell->type, CellType::String) << col;
                EXPECT_EQ(QString::fromStdString(book->strings.texts[cell->text]), want.toString());
            } else {
                ASSERT_EQ(cell->type, CellType::Number) << col;
                // `EXPECT_DOUBLE_EQ` tolerates rounding of a few units in the last place, as
                // 9.5/24 and the stored 0.39583333333333331 need.
                EXPECT_DOUBLE_EQ(cell->number, want.toDouble()) << c.sourceIs1904 << " column " << col;
            }
        }
        // Compared as whole lists, so a missing, extra or reordered line fails.
        EXPECT_EQ(warnings, c.warnings);
    }
}

// A sheet saved again keeps its frozen panes and other view settings, and the markup of newer
// versions it keeps stays covered by mc:Ignorable, with the prefixes that Requires names bound, so
// the part is still valid.
TEST(ForeignWritersSheets, RewrittenSheetKeepsItsViewsAndIgnorableMarkup)
{
    // The root binds x14ac, x14 and xr and marks x14ac and xr as ignorable. It carries `xr:uid`, a
    // frozen pane with two selections, a row attribute from x14ac, and an `AlternateContent` whose
    // Choice requires x14.
    const QByteArray sheet =
        "<worksheet xmlns=\"" + kSml + "\" xmlns:r=\"" + kRel +
        "\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
        "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" mc:Ignorable=\"x14ac xr\" "
        "xr:uid=\"{00000000-0001-0000-0000-000000000000}\"><sheetViews><sheetView showGridLines=\"0\" "
        "tabSelected=\"1\" workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" "
        "activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"topRight\" activeCell=\"B1\" sqref=\"B1\"/>"
        "<selection pane=\"bottomRight\" activeCell=\"C5\" sqref=\"C5\"/></sheetView></sheetViews>"
        "<sheetData><row r=\"1\" x14ac:dyDescent=\"0.3\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2</v></c></row>"
        "</sheetData><mc:AlternateContent>"
        "<mc:Choice Requires=\"x14\"><controls/></mc:Choice></mc:AlternateContent></worksheet>";
    auto book = load(package(sheet));
    // Row 7, column 1 is A7. The new active cell and selection must be written to the selection of
    // the active pane, bottomRight, replacing C5.
    book->sheets[0]->activeCell = {7, 1};
    book->sheets[0]->selection = {7, 1, 7, 1};
    const std::string saved = book->save();
    const std::string part = openZipPackage(saved)->read("xl/worksheets/sheet1.xml");
    // The frozen pane must be written back attribute for attribute.
    EXPECT_NE(
        part.find("<pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\"/>"),
        std::string::npos)
        << part;
    EXPECT_NE(part.find("showGridLines=\"0\""), std::string::npos);
    EXPECT_NE(part.find("<selection pane=\"bottomRight\" activeCell=\"A7\" sqref=\"A7\"/>"), std::string::npos) << part;
    // Only the first 600 characters are printed on failure, enough to show the root element.
    EXPECT_NE(part.find("mc:Ignorable=\"x14ac xr\""), std::string::npos) << part.substr(0, 600);

    const std::optional<std::string> errors = schemaErrors(saved);
    if (!errors)
        GTEST_SKIP() << "schemas absent";
    EXPECT_EQ(*errors, "");
}

// A Strict workbook is saved transitional throughout: sheets, strings, the theme and every kept
// part and relationship type.
TEST(ForeignWritersSheets, StrictWorkbookIsSavedTransitionalThroughout)
{
    // The same Strict conversion as in the parameter table: both namespaces, applied to every part
    // under xl/.
    auto strict = [](QByteArray x) {
        return x.replace(kSml, "http://purl.oclc.org/ooxml/spreadsheetml/main")
            .replace(kRel, "http://purl.oclc.org/ooxml/officeDocument/relationships");
    };
    auto book = load(package(strict(fixtures::sheetXml(kCells)), [&](Parts& p) {
        for (auto& e : p)
            if (e.name.startsWith(QLatin1String("xl/")))
                e.data = strict(e.data);
        // The theme relationship is added after the loop, already in its Strict type form.
        part(p, "xl/_rels/workbook.xml.rels")
            .data.replace("</Relationships>", "<Relationship Id=\"rId8\" Type=\"http://purl.oclc.org/ooxml/"
                                              "officeDocument/relationships/theme\" Target=\"theme/theme1.xml\"/>"
                                              "</Relationships>");
        // The theme is pushed after the loop and so never passes through `strict`. It is Strict
        // from the start, in its own drawing namespace.
        p.push_back({QStringLiteral("xl/theme/theme1.xml"),
                     "<a:theme xmlns:a=\"http://purl.oclc.org/ooxml/drawingml/main\" name=\"t\"><a:themeElements/>"
                     "</a:theme>",
                     true,
                     {}});
    }));
    EXPECT_EQ(text(*book, 1, 1), "가");
    auto saved = openZipPackage(book->save());
    // Every saved part, relationship parts included, must be free of any Strict namespace.
    for (const std::string& name : saved->names())
        EXPECT_EQ(saved->read(name).find("purl.oclc.org"), std::string::npos) << name;
    // The Strict drawing namespace of the theme must become the transitional one.
    EXPECT_NE(saved->read("xl/theme/theme1.xml").find("http://schemas.openxmlformats.org/drawingml/2006/main"),
              std::string::npos);
}

// A theme whose background is a picture fill reaches the picture through relationships of its own:
// saved again, the theme keeps them and the picture.
TEST(ForeignWritersParts, ThemeKeepsItsOwnRelationshipsAndPicture)
{
    // 21 bytes, with the length given explicitly, compared byte for byte after two saves.
    const QByteArray png("\x89PNG\r\n\x1a\n-picture-fill-", 21);
    auto book = load(package(fixtures::sheetXml(kCells), [&](Parts& p) {
        part(p, "xl/_rels/workbook.xml.rels")
            .data.replace("</Relationships>", "<Relationship Id=\"rId8\" Type=\"" + kRel +
                                                  "/theme\" Target=\"theme/theme1.xml\"/></Relationships>");
        // The theme's picture fill names rId1, which only the theme's own relationship part
        // resolves.
        p.push_back({QStringLiteral("xl/theme/theme1.xml"),
                     "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kRel +
                         "\" name=\"t\"><a:themeElements/><a:objectDefaults><a:spDef><a:spPr><a:blipFill>"
                         "<a:blip r:embed=\"rId1\"/></a:blipFill></a:spPr></a:spDef></a:objectDefaults></a:theme>",
                     true,
                     {}});
        p.push_back({QStringLiteral("xl/theme/_rels/theme1.xml.rels"),
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" +
                         kRel + "/image\" Target=\"../media/image1.png\"/></Relationships>",
                     true,
                     {}});
        p.push_back({QStringLiteral("xl/media/image1.png"), png, true, {}});
    }));
    // Twice: what a re-saved workbook keeps, it keeps again.
    auto saved = openZipPackage(book->save());
    // A second load and save of the first save's output, so the kept parts must also survive a
    // round trip through a package the engine wrote itself.
    saved = openZipPackage(WorkbookModel::load(*saved)->save());
    ASSERT_TRUE(saved->contains("xl/theme/_rels/theme1.xml.rels"));
    const std::string rels = saved->read("xl/theme/_rels/theme1.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos) << rels;
    const size_t target = rels.find("Target=\"../media/");
    ASSERT_NE(target, std::string::npos) << rels;
    // The image name is taken from the saved relationship because the save may rename it. `target
    // + 11` skips `Target="../` (8 + 3 characters), and the search for the closing quote starts at
    // the value's first character, `target + 8`. For example, `Target="../media/image1.png"` gives
    // "xl/media/image1.png".
    const std::string image = "xl/" + rels.substr(target + 11, rels.find('"', target + 8) - target - 11);
    ASSERT_TRUE(saved->contains(image)) << image;
    EXPECT_EQ(saved->read(image), png.toStdString());
    // The theme still names its picture by the same id, which the relationship above still
    // carries.
    EXPECT_NE(saved->read("xl/theme/theme1.xml").find("r:embed=\"rId1\""), std::string::npos);
}

// Form controls and OLE objects of a Strict sheet anchor themselves in the drawing namespace: the
// kept elements are written with the transitional one, like the rest.
TEST(ForeignWritersSheets, StrictControlsAndOleObjectsAreWrittenTransitional)
{
    const QByteArray strictSml = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    const QByteArray strictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    // The anchor's inner elements are in the xdr namespace, which this sheet binds to its Strict
    // form.
    const QByteArray anchor = "<anchor moveWithCells=\"1\"><from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>"
                              "<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>2</xdr:col>"
                              "<xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></to></anchor>";
    // Both the OLE object and the control carry the same anchor, so both must be converted.
    const QByteArray sheet = "<worksheet xmlns=\"" + strictSml + "\" xmlns:r=\"" + strictRel +
                             "\" xmlns:xdr=\"http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing\"><sheetData>" +
                             kCells +
                             "</sheetData><oleObjects><oleObject progId=\"Package\" shapeId=\"1026\">"
                             "<objectPr defaultSize=\"0\">" +
                             anchor +
                             "</objectPr></oleObject></oleObjects><controls><control shapeId=\"1025\" name=\"c\">"
                             "<controlPr defaultSize=\"0\">" +
                             anchor + "</controlPr></control></controls></worksheet>";
    auto book = load(package(sheet));
    auto saved = openZipPackage(book->save());
    const std::string part = saved->read("xl/worksheets/sheet1.xml");
    // No Strict namespace may remain anywhere in the saved sheet.
    EXPECT_EQ(part.find("purl.oclc.org"), std::string::npos) << part;
    for (const char* element : {"<oleObjects", "<controls"}) {
        // For each kept element, the transitional xdr declaration must appear at or after where
        // the element starts.
        const size_t at = part.find(element);
        ASSERT_NE(at, std::string::npos) << element;
        EXPECT_NE(part.find("xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"", at),
                  std::string::npos)
            << part.substr(at);
    }
}

// A hidden sheet that is the active one (as read, or made so by an operation) never opens as the
// shown tab: the next visible sheet does, and the hidden one is not selected.
TEST(ForeignWritersSheets, HiddenSheetNeverBecomesTheActiveTab)
{
    auto book = load(package(fixtures::sheetXml(kCells)));
    // A hidden sheet marked as the selected tab is put first, and the model's active tab is
    // pointed at it.
    auto hidden = std::make_shared<Sheet>();
    hidden->name = "숨김";
    hidden->state = "hidden";
    hidden->tabSelected = true;
    // Unselects the original sheet so that only the hidden sheet claims the tab.
    book->sheets.front()->tabSelected = false;
    book->sheets.insert(book->sheets.begin(), hidden);
    book->activeTab = 0;
    auto reread = WorkbookModel::load(*openZipPackage(book->save()));
    ASSERT_EQ(reread->sheets.size(), 2u);
    // After the round trip, the active tab is 1, the next visible sheet.
    EXPECT_EQ(reread->activeTab, 1);
    // The hidden sheet loses its selection and keeps its hidden state.
    EXPECT_FALSE(reread->sheets[0]->tabSelected);
    EXPECT_TRUE(reread->sheets[1]->tabSelected);
    EXPECT_EQ(reread->sheets[0]->state, "hidden");
}

// A row number written in several <row> elements (as some writers do, a row's cells split over
// them) is one row holding every element's cells, read as a source or opened, changed and saved
// again; a column written twice keeps its later cell, and a later element's height wins.
TEST(ForeignWritersCells, RepeatedRowNumbersKeepEveryCell)
{
    // Row 1 appears twice and row 2 twice, interleaved. Merged, row 1 holds A1 "가" (index 0), B1
    // 2, C1 33 (the later element's, not 3) and D1 "나" (index 1), with height 30. Row 2 holds A2
    // 20 and B2 21.
    const QByteArray sheet =
        fixtures::sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\"><v>3</v></c></row>"
                           "<row r=\"2\"><c r=\"A2\"><v>20</v></c></row>"
                           "<row r=\"1\" ht=\"30\" customHeight=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>33</v></c>"
                           "<c r=\"D1\" t=\"s\"><v>1</v></c></row>"
                           "<row r=\"2\"><c r=\"B2\"><v>21</v></c></row>");
    auto check = [](const WorkbookModel& book, const char* when) {
        const Sheet& s = *book.sheets.at(0);
        // At least two rows; the first two must be rows 1 and 2, each merged.
        ASSERT_GE(s.rows.size(), 2u) << when;
        EXPECT_EQ(s.rows[0].index, 1) << when;
        EXPECT_EQ(s.rows[1].index, 2) << when;
        EXPECT_EQ(text(book, 1, 1), "가") << when;
        EXPECT_EQ(number(book, 1, 2), 2) << when;
        EXPECT_EQ(number(book, 1, 3), 33) << when;
        EXPECT_EQ(text(book, 1, 4), "나") << when;
        EXPECT_EQ(s.rows[0].height, 30) << when;
        EXPECT_EQ(number(book, 2, 1), 20) << when;
        EXPECT_EQ(number(book, 2, 2), 21) << when;
    };
    // First path: the model reading the sheet as a source.
    const auto book = load(package(sheet));
    check(*book, "read");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("result.xlsx"));
    // Second path: opened through the automation layer, changed and saved, so the merged rows are
    // written and read back.
    fixtures::writeRawZip(path, package(sheet));
    auto automation = createXlsxAutomation();
    auto workbook = automation->createApplication()->openWorkbook(path);
    workbook->worksheet(1)->range(QStringLiteral("A3"))->setValue(7);
    // Saved over its own input path, then loaded from that file.
    workbook->saveAs(path);
    auto saved = WorkbookModel::load(*openZipPackage(fileBytes(path)));
    check(*saved, "saved");
    EXPECT_EQ(number(*saved, 3, 1), 7);
}

// A sheet copied into another workbook and renamed, as method C does with each return: its rules
// naming its own sheet (a validation, a conditional format, a hyperlink kept as a relationship to
// "#학교현황!B2") name the copy; a hyperlink relationship to a sheet left behind ("#Other!A2") goes;
// and what points nowhere (a picture part that is missing, a comments relationship to a drawing, a
// drawing that is not UTF-8, an element naming no relationship) stays behind with one line, so the
// result is valid.
TEST(ForeignWritersSheets, CopiedSheetKeepsItsOwnRulesAndLeavesWhatPointsNowhere)
{
    // The sheet references its own name, 학교현황, in a conditional format and a validation. Its
    // hyperlinks, by relationship, point at Other (A1, C1) and at itself (B1). Its drawing, legacy
    // drawing and picture each point at something unusable.
    const QByteArray sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + kSml + "\" xmlns:r=\"" + kRel +
        "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2</v></c></row></sheetData>"
        "<conditionalFormatting sqref=\"A1:B1\"><cfRule type=\"expression\" priority=\"1\"><formula>"
        "$B1&gt;학교현황!$B$1+300</formula></cfRule></conditionalFormatting>"
        "<dataValidations count=\"1\"><dataValidation type=\"whole\" operator=\"lessThanOrEqual\" sqref=\"B1\">"
        "<formula1>학교현황!$B$1+100</formula1></dataValidation></dataValidations>"
        "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"B1\" r:id=\"rId2\"/>"
        "<hyperlink ref=\"C1\" r:id=\"rId3\"/></hyperlinks>"
        "<drawing r:id=\"rId6\"/><legacyDrawing r:id=\"rId99\"/><picture r:id=\"rId4\"/></worksheet>";
    const QByteArray ct = "application/vnd.openxmlformats-officedocument.";
    const Parts parts = package(sheet, [&](Parts& p) {
        part(p, "[Content_Types].xml")
            .data.replace("</Types>", "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + ct +
                                          "spreadsheetml.worksheet+xml\"/><Override PartName=\"/xl/drawings/"
                                          "drawing1.xml\" ContentType=\"" +
                                          ct +
                                          "drawing+xml\"/><Override PartName=\"/xl/drawings/drawing2.xml\" "
                                          "ContentType=\"" +
                                          ct + "drawing+xml\"/></Types>");
        // Sheet1 is renamed 학교현황, and Other is added as a second sheet behind relationship rId2.
        part(p, "xl/workbook.xml")
            .data.replace("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>",
                          "<sheet name=\"학교현황\" sheetId=\"1\" r:id=\"rId1\"/>"
                          "<sheet name=\"Other\" sheetId=\"2\" r:id=\"rId2\"/>");
        part(p, "xl/_rels/workbook.xml.rels")
            .data.replace("</Relationships>", "<Relationship Id=\"rId2\" Type=\"" + kRel +
                                                  "/worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>");
        p.push_back({QStringLiteral("xl/worksheets/sheet2.xml"), fixtures::sheetXml(""), true, {}});
        // rId1 and rId3 link to Other and rId2 to 학교현황. rId4 names a missing image, rId5 a
        // comments part that is a drawing, and rId6 a drawing that is not UTF-8. `legacyDrawing`'s
        // rId99 names no relationship.
        p.push_back({QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" +
                         kRel + "/hyperlink\" Target=\"#Other!A2\" TargetMode=\"External\"/>" +
                         "<Relationship Id=\"rId2\" Type=\"" + kRel +
                         "/hyperlink\" Target=\"#학교현황!B2\" TargetMode=\"External\"/>" +
                         "<Relationship Id=\"rId3\" Type=\"" + kRel + "/hyperlink\" Target=\"#Other!A3\"/>" +
                         "<Relationship Id=\"rId4\" Type=\"" + kRel + "/image\" Target=\"../media/없음.png\"/>" +
                         "<Relationship Id=\"rId5\" Type=\"" + kRel +
                         "/comments\" Target=\"../drawings/drawing1.xml\"/>" + "<Relationship Id=\"rId6\" Type=\"" +
                         kRel + "/drawing\" Target=\"../drawings/drawing2.xml\"/></Relationships>",
                     true,
                     {}});
        p.push_back({QStringLiteral("xl/drawings/drawing1.xml"), kDrawing, true, {}});
        // A drawing whose comment holds bytes that are not valid UTF-8.
        p.push_back({QStringLiteral("xl/drawings/drawing2.xml"),
                     "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\">"
                     "<!-- \xC3\x28 --></xdr:wsDr>",
                     true,
                     {}});
    });
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("가람.xlsx"));
    fixtures::writeRawZip(source, parts);
    auto automation = createXlsxAutomation();
    QStringList warnings;
    automation->setWarningSink([&](const QString& w) { warnings << w; });
    auto app = automation->createApplication();
    auto to = app->addWorkbook();
    // The source sheet is copied into the new workbook after its first sheet.
    app->openWorkbook(source)->worksheet(QStringLiteral("학교현황"))->copyAfter(*to->worksheet(1));
    // `activeSheet()` is the copy just made; renaming it must rewrite every reference to its old
    // name.
    to->activeSheet()->setName(QStringLiteral("가람"));
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    to->saveAs(out);

    // Exactly two lines. The first is for the two hyperlinks to Other (A1 and C1). The second is
    // for three relationships (rId4, rId5, rId6) and three elements (drawing, legacyDrawing,
    // picture).
    EXPECT_EQ(warnings, (QStringList{QStringLiteral("가람.xlsx 파일 [학교현황] 시트: Other 시트를 가리키는 하이퍼링크 "
                                                    "2개를 지웠습니다"),
                                     QStringLiteral("가람.xlsx 파일 [학교현황] 시트: 가리키는 부분이 없거나 손상되어 "
                                                    "관계 3개와 시트 항목 3개를 복사하지 않았습니다")}));
    auto saved = openZipPackage(fileBytes(out));
    const std::string copy = saved->read("xl/worksheets/sheet2.xml");
    const std::string rels = saved->read("xl/worksheets/_rels/sheet2.xml.rels");
    // Neither the copied sheet nor its relationships may mention the old sheet name or Other.
    for (const std::string* text : {&copy, &rels}) {
        EXPECT_EQ(text->find("학교현황"), std::string::npos) << *text;
        EXPECT_EQ(text->find("Other"), std::string::npos) << *text;
    }
    // The renamed formula keeps its escaped `&gt;`.
    EXPECT_NE(copy.find("<formula>$B1&gt;가람!$B$1+300</formula>"), std::string::npos) << copy;
    EXPECT_NE(copy.find("<formula1>가람!$B$1+100</formula1>"), std::string::npos) << copy;
    // The self-link follows the rename: "#학교현황!B2" becomes "#가람!B2".
    EXPECT_NE(rels.find("Target=\"#가람!B2\""), std::string::npos) << rels;
    // Each element that pointed nowhere, and each hyperlink to Other, is absent from the copy.
    for (const char* gone :
         {"<drawing", "<legacyDrawing", "<picture", "<hyperlink ref=\"A1\"", "<hyperlink ref=\"C1\""})
        EXPECT_EQ(copy.find(gone), std::string::npos) << gone;
    const std::optional<std::string> errors = schemaErrors(fileBytes(out));
    if (!errors)
        GTEST_SKIP() << "schemas absent";
    EXPECT_EQ(*errors, "");
}

// A formula whose cached result is the empty text (=IF(...,"",...) as stored) is an empty cell
// rightly: pasted or copied with its sheet, it gives no line; a formula with no value at all does.
TEST(ForeignWritersPaste, CachedEmptyTextIsNoFinding)
{
    // A1 and C1 are text formulas whose cached result is empty, as `<v></v>` and as `<v/>`. B1 and
    // D1 are formulas with no cached value at all.
    const QByteArray sheet = fixtures::sheetXml(
        "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>IF(B1=0,\"\",\"x\")</f><v></v></c><c r=\"B1\"><f>B9*2</f></c>"
        "<c r=\"C1\" t=\"str\"><f>Other!A1&amp;\"\"</f><v/></c><c r=\"D1\"><f>Other!A2</f></c></row>");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.xlsx"));
    fixtures::writeRawZip(source, package(sheet));
    auto automation = createXlsxAutomation();
    QStringList warnings;
    automation->setWarningSink([&](const QString& w) { warnings << w; });
    auto app = automation->createApplication();
    auto from = app->openWorkbook(source);
    auto to = app->addWorkbook();
    // A1:B1 is pasted, so the single warning must name B1 and none may name A1.
    from->worksheet(1)->range(QStringLiteral("A1:B1"))->copy();
    to->worksheet(1)->range(QStringLiteral("A3"))->select();
    to->worksheet(1)->paste();
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("B1 셀"))) << warnings[0].toStdString();
    // Cleared so the sheet copy's warnings are counted on their own.
    warnings.clear();
    // Copying the whole sheet must give exactly one warning, naming D1.
    from->worksheet(1)->copyAfter(*to->worksheet(1));
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("D1 셀"))) << warnings[0].toStdString();
}

} // namespace
