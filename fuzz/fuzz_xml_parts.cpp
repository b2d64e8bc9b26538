// XML parts zipped into a valid package: the first byte picks the part, the rest is its text, and
// the other parts are those of a small valid workbook (a sheet with a drawing, shared strings,
// styles). The zip layer always succeeds, so every run reaches the XML readers.
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <zlib.h>
#include <string>
#include <utility>
#include <vector>

namespace {

void put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip of stored entries, written here: deflating every part again for each input would cost
// the fuzzer most of its time.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& parts)
{
    std::string out, central;
    for (const auto& [name, data] : parts) {
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800); // names in UTF-8
        put16(out, 0);      // stored
        put32(out, 0);      // time and date
        put32(out, crc);
        put32(out, static_cast<uint32_t>(data.size()));
        put32(out, static_cast<uint32_t>(data.size()));
        put16(out, static_cast<uint32_t>(name.size()));
        put16(out, 0);
        out += name;
        out += data;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, 0);
        put32(central, 0);
        put32(central, crc);
        put32(central, static_cast<uint32_t>(data.size()));
        put32(central, static_cast<uint32_t>(data.size()));
        put16(central, static_cast<uint32_t>(name.size()));
        put32(central, 0); // extra and comment lengths
        put32(central, 0); // disk, internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, static_cast<uint32_t>(parts.size()));
    put16(out, static_cast<uint32_t>(parts.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

std::vector<std::pair<std::string, std::string>> basePackage()
{
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/drawings/drawing1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"학교현황\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "<sheet name=\"참고\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
                                "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">"
                                "학교현황!$A$1:$C$3</definedName></definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId4\" Type=\"" + rel +
             "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + rel +
             "\"><sheetData><row r=\"1\" ht=\"20\" customHeight=\"1\"><c r=\"A1\" t=\"s\" s=\"1\"><v>0</v></c>"
             "<c r=\"B1\"><v>2.5</v></c><c r=\"C1\"><f t=\"shared\" ref=\"C1:C3\" "
             "si=\"0\">B1*2+SIN(A1)</f><v>5</v></c></row>"
             "<row r=\"2\"><c r=\"B2\"><v>3</v></c><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>"
             "<row r=\"3\"><c r=\"C3\"><f t=\"shared\" si=\"0\"/></c></row></sheetData>"
             "<mergeCells count=\"1\"><mergeCell ref=\"D1:E2\"/></mergeCells>"
             "<conditionalFormatting sqref=\"B1:B3\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
             "operator=\"greaterThan\"><formula>2</formula></cfRule></conditionalFormatting>"
             "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
             "<drawing r:id=\"rId1\"/></worksheet>"},
        {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships xmlns=\"" + pkg +
                                                    "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                                    "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>"},
        {"xl/drawings/drawing1.xml",
         "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>"},
        {"xl/worksheets/sheet2.xml", "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>"},
        {"xl/sharedStrings.xml",
         "<sst xmlns=\"" + main +
             "\"><si><t>학교</t></si><si><r><rPr><b/></rPr><t>굵게</t></r><r><t> 보통</t></r></si></sst>"},
        {"xl/styles.xml", "<styleSheet xmlns=\"" + main +
                              "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0\"/></numFmts>"
                              "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"맑은 고딕\"/></font></fonts>"
                              "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                              "patternType=\"gray125\"/></fill></fills>"
                              "<borders count=\"1\"><border/></borders><cellXfs count=\"2\"><xf/><xf numFmtId=\"164\" "
                              "applyNumberFormat=\"1\"/></cellXfs>"
                              "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs></styleSheet>"},
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const auto base = basePackage();
    auto parts = base;
    parts[data[0] % parts.size()].second.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    auto book = gatherly::fuzz::load(storedZip(parts));
    if (book)
        gatherly::fuzz::exercise(*book);
    return 0;
}
