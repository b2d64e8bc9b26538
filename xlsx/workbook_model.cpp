// The cell and sheet model: rows and cells kept sorted by position, the string pool, sheet
// lookups, column widths and row heights. Reading is in workbook_read.cpp and sheet_read.cpp,
// writing in workbook_write.cpp, sheet copy between workbooks in sheet_transfer.cpp.

#include "xlsx/workbook_model.h"

#include "xlsx/formula.h"

#include <algorithm>

namespace gatherly::xlsx {

// Plain texts are pooled by their exact text, so adding the same text twice gives the first id
// again; rich texts never enter this index.
uint32_t StringPool::add(const std::string& text)
{
    auto it = index.find(text);
    if (it != index.end())
        return it->second;
    const uint32_t id = static_cast<uint32_t>(texts.size());
    texts.push_back(text);
    index.emplace(text, id);
    return id;
}

// Rich texts are deduplicated by their runs XML alone, so two entries with the same runs share one
// id whatever `text` says. `runs` grows only up to the new id, so it can stay shorter than `texts`
// after plain texts are added.
uint32_t StringPool::addRich(const std::string& text, const std::string& runsXml)
{
    if (runsXml.empty())
        return add(text);
    auto it = richIndex.find(runsXml);
    if (it != richIndex.end())
        return it->second;
    const uint32_t id = static_cast<uint32_t>(texts.size());
    texts.push_back(text);
    runs.resize(texts.size());
    runs.back() = runsXml;
    richIndex.emplace(runsXml, id);
    return id;
}

// An id past the end of `runs`, which is usual for plain texts added after the last rich one,
// gives the empty string, meaning plain.
const std::string& StringPool::runsOf(uint32_t i) const
{
    static const std::string none;
    return i < runs.size() ? runs[i] : none;
}

// Re-pools the text under this pool's own ids, keeping it rich when the other pool has runs for
// it; `i` must be a valid index of `other.texts`.
uint32_t StringPool::addFrom(const StringPool& other, uint32_t i)
{
    const std::string& r = other.runsOf(i);
    return r.empty() ? add(other.texts[i]) : addRich(other.texts[i], r);
}

Cell* Row::find(int col)
{
    // Binary search works because `cells` is kept sorted by column.
    auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
    return it != cells.end() && it->col == col ? &*it : nullptr;
}

const Cell* Row::find(int col) const
{
    return const_cast<Row*>(this)->find(col);
}

// Writing left to right takes the append path without a search; an insert in the middle moves
// later cells, so pointers or references to this row's cells may no longer be valid afterwards.
Cell& Row::at(int col)
{
    if (cells.empty() || cells.back().col < col) {
        cells.push_back(Cell{});
        cells.back().col = col;
        return cells.back();
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
    if (it != cells.end() && it->col == col)
        return *it;
    Cell c;
    c.col = col;
    return *cells.insert(it, c);
}

Row* Sheet::findRow(int index)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), index, [](const Row& r, int v) { return r.index < v; });
    return it != rows.end() && it->index == index ? &*it : nullptr;
}

const Row* Sheet::findRow(int index) const
{
    return const_cast<Sheet*>(this)->findRow(index);
}

// As in Row::at, appending is the fast path, and an insert can move other rows along with their
// cell vectors.
Row& Sheet::row(int index)
{
    if (rows.empty() || rows.back().index < index) {
        rows.emplace_back();
        rows.back().index = index;
        return rows.back();
    }
    auto it = std::lower_bound(rows.begin(), rows.end(), index, [](const Row& r, int v) { return r.index < v; });
    if (it != rows.end() && it->index == index)
        return *it;
    Row r;
    r.index = index;
    return *rows.insert(it, std::move(r));
}

const Cell* Sheet::findCell(int r, int c) const
{
    const Row* row = findRow(r);
    return row ? row->find(c) : nullptr;
}

Cell& Sheet::cell(int r, int c)
{
    return row(r).at(c);
}

// An index outside `formulas` gives the empty text. For a shared group the master's text is
// shifted by this cell's distance from the master: with the master at row 2, column 3 and the cell
// at row 5, column 3, references move 3 rows and 0 columns.
std::string Sheet::formulaText(int r, const Cell& c) const
{
    if (c.formula < 0 || static_cast<size_t>(c.formula) >= formulas.size())
        return {};
    const std::string& text = formulas[static_cast<size_t>(c.formula)];
    if (sharedFormulas.empty())
        return text;
    auto it = sharedFormulas.find(c.formula);
    if (it == sharedFormulas.end())
        return text;
    return shiftFormulaText(text, r - it->second.row, c.col - it->second.col);
}

// A cell that owns a plain formula has its slot rewritten and loses any array or data table entry
// at that index. A member of a shared group gets a new slot instead, so the other members keep the
// master text.
void Sheet::setFormulaText(Cell& c, std::string text)
{
    if (c.formula >= 0 && !sharedFormulas.count(c.formula)) {
        arrayRefs.erase(c.formula);
        dataTables.erase(c.formula);
        formulas[static_cast<size_t>(c.formula)] = std::move(text);
        return;
    }
    c.formula = static_cast<int32_t>(formulas.size());
    formulas.push_back(std::move(text));
}

// Only cells are removed; rows in the range stay, even when they are left with no cells, together
// with their height and format.
void Sheet::clear(const RangeRef& range)
{
    auto first =
        std::lower_bound(rows.begin(), rows.end(), range.firstRow, [](const Row& r, int v) { return r.index < v; });
    for (auto it = first; it != rows.end() && it->index <= range.lastRow; ++it) {
        auto& cells = it->cells;
        auto b = std::lower_bound(cells.begin(), cells.end(), range.firstCol,
                                  [](const Cell& c, int v) { return c.col < v; });
        auto e =
            std::upper_bound(cells.begin(), cells.end(), range.lastCol, [](int v, const Cell& c) { return v < c.col; });
        cells.erase(b, e);
    }
}

// Returns the first entry with that name; the pointer lasts only until `extras` changes.
std::string* Sheet::extra(const std::string& name)
{
    for (auto& [n, xml] : extras)
        if (n == name)
            return &xml;
    return nullptr;
}

void Sheet::removeExtra(const std::string& name)
{
    extras.erase(std::remove_if(extras.begin(), extras.end(), [&](const auto& e) { return e.first == name; }),
                 extras.end());
}

// The first column entry that covers `col` with a positive width wins; otherwise the sheet default
// applies, and otherwise the base width, for example 8 + 0.43 = 8.43.
double Sheet::columnWidth(int col) const
{
    for (const ColumnInfo& c : columns)
        if (col >= c.first && col <= c.last && c.width > 0)
            return c.width;
    if (defaultColWidth > 0)
        return defaultColWidth;
    // The format's rule: base width plus padding, 8.43 characters for the usual fonts.
    return baseColWidth + 0.43;
}

// Entries that overlap the new range are trimmed so that none overlap. For example, an existing
// 2..6 set to 4..5 leaves 2..3 and 6..6, and the sort gives 2..3, 4..5, 6..6.
void Sheet::setColumnWidth(int first, int last, double width)
{
    std::vector<ColumnInfo> out;
    for (const ColumnInfo& c : columns) {
        if (c.last < first || c.first > last) {
            out.push_back(c);
            continue;
        }
        if (c.first < first) {
            ColumnInfo left = c;
            left.last = first - 1;
            out.push_back(left);
        }
        if (c.last > last) {
            ColumnInfo right = c;
            right.first = last + 1;
            out.push_back(right);
        }
    }
    ColumnInfo set;
    set.first = first;
    set.last = last;
    set.width = width;
    // Keep hidden state and format of the first column touched.
    for (const ColumnInfo& c : columns)
        if (first >= c.first && first <= c.last) {
            set.hidden = c.hidden;
            set.style = c.style;
            set.outline = c.outline;
        }
    out.push_back(set);
    std::sort(out.begin(), out.end(), [](const ColumnInfo& a, const ColumnInfo& b) { return a.first < b.first; });
    columns.swap(out);
}

double Sheet::rowHeight(int index) const
{
    const Row* r = findRow(index);
    // A negative row height stands for the sheet default.
    return r && r->height >= 0 ? r->height : defaultRowHeight;
}

int Sheet::maxColumn() const
{
    // Each row's last cell has its largest column because cells are sorted, so no full scan is
    // needed; the result is 0 when no row has cells.
    int m = 0;
    for (const Row& r : rows)
        if (!r.cells.empty())
            m = std::max(m, r.cells.back().col);
    return m;
}

WorkbookModel::WorkbookModel()
{
    // Loading clears this default sheet before it reads the file's sheets.
    auto sheet = std::make_shared<Sheet>();
    sheet->name = "Sheet1";
    sheet->tabSelected = true;
    // 맑은 고딕 11 rows are 16.5 points high; Korean Excel sets new sheets up for A4.
    sheet->defaultRowHeight = 16.5;
    sheet->pageSetup.paperSize = 9;
    sheets.push_back(sheet);
}

int WorkbookModel::sheetIndex(const std::string& name) const
{
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

// Compares by identity, not by name.
int WorkbookModel::sheetIndexOf(const Sheet* sheet) const
{
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].get() == sheet)
            return static_cast<int>(i);
    return -1;
}

} // namespace gatherly::xlsx
