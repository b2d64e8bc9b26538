#pragma once
// The cell formats of one workbook. Fonts, fills and borders are kept as canonical XML texts and
// found by value, so a format carried into another workbook is matched or added there by what it
// looks like, never by its index in the workbook it came from.

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace gatherly::xlsx {

// Everything a cell format says, by value: what travels between workbooks.
struct ResolvedStyle {
    std::string numFmtCode; // empty for "General"
    int builtinNumFmt = 0;  // the built-in id when numFmtCode is empty
    std::string font, fill, border, alignment, protection;
    bool quotePrefix = false;
    bool operator==(const ResolvedStyle&) const = default;
};

struct CellXf {
    uint32_t numFmtId = 0, fontId = 0, fillId = 0, borderId = 0, xfId = 0;
    std::string alignment, protection; // canonical XML or empty
    bool quotePrefix = false;
    bool operator==(const CellXf&) const = default;
};

class StyleTable {
public:
    StyleTable();
    // Reads styles.xml; throws PackageError on a part that is not a style sheet.
    void load(const pugi::xml_document& doc);
    std::string save() const;

    size_t xfCount() const { return m_xfs.size(); }
    const CellXf& xf(uint32_t index) const { return m_xfs[index < m_xfs.size() ? index : 0]; }
    ResolvedStyle resolve(uint32_t xfIndex) const;
    uint32_t findOrAdd(const ResolvedStyle& style);
    uint32_t findOrAddXf(const CellXf& xf);
    uint32_t findOrAddFill(const std::string& canonicalFill);
    // The number-format code of a cell format ("General" for id 0).
    std::string numFmtCode(uint32_t xfIndex) const;
    // Whether a format shows its number as a date or a time.
    static bool isDateFormat(const ResolvedStyle& style);
    // Whether a format shows a day, a month or a year (not only a time of day or a duration):
    // such a number is a day of its workbook's date system.
    static bool showsCalendarDate(const ResolvedStyle& style);

    // Differential formats (conditional formats) kept as they are; remapped by value on sheet copy.
    const std::vector<std::string>& dxfs() const { return m_dxfs; }
    uint32_t findOrAddDxf(const std::string& dxf);

    // Canonical XML of an element: attributes sorted; children sorted too where the schema leaves
    // their order free (fonts).
    static std::string canonical(const pugi::xml_node& node, bool sortChildren);

private:
    uint32_t findOrAddIn(std::vector<std::string>& list, std::unordered_map<std::string, uint32_t>& index,
                         const std::string& value);
    uint32_t findOrAddNumFmt(const std::string& code);

    std::unordered_map<uint32_t, std::string> m_numFmts;
    std::unordered_map<std::string, uint32_t> m_numFmtIndex;
    uint32_t m_nextNumFmt = 164;
    std::vector<std::string> m_fonts, m_fills, m_borders, m_dxfs;
    std::unordered_map<std::string, uint32_t> m_fontIndex, m_fillIndex, m_borderIndex, m_dxfIndex;
    std::vector<CellXf> m_xfs;
    std::unordered_map<std::string, uint32_t> m_xfIndex;
    std::string m_cellStyleXfs, m_cellStyles, m_colors; // kept as they are
};

} // namespace gatherly::xlsx
