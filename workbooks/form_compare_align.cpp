// Lining up two forms' rows and columns as a text diff lines up lines: by what the form fixes, with
// moved lines paired up, and the insertions, deletions and moves described.
#include "workbooks/form_compare_shape.h"

#include <algorithm>
#include <map>

namespace gatherly::form_compare_detail {

Matching commonSubsequence(const std::vector<size_t>& a, const std::vector<size_t>& b)
{
    const size_t n = a.size(), m = b.size();
    Matching match(n, -1);
    // Beyond this many cells the table is not worth its memory; the sheets are then taken as lined up.
    if (n * m > 4'000'000) {
        for (size_t i = 0; i < std::min(n, m); ++i)
            match[i] = int(i);
        return match;
    }
    std::vector<uint16_t> table((n + 1) * (m + 1), 0);
    const auto at = [m, &table](size_t i, size_t j) -> uint16_t& { return table[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? uint16_t(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            match[i++] = int(j++);
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

namespace {

// A grid's size with the tokens the alignment keys on for this pair of forms.
struct TokenGrid {
    int rows = 0, cols = 0;
    const std::vector<size_t>* tokens = nullptr;
    size_t at(int row, int column) const { return (*tokens)[size_t(row) * size_t(cols) + size_t(column)]; }
};

size_t mix(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Keys of the rows (or columns) of a grid. With `pairs` empty, a line's key is its non-empty tokens
// in order, so that an empty line inserted across it changes nothing; otherwise the tokens at the
// given cross positions.
std::vector<size_t> lineKeys(const TokenGrid& grid, bool rows, const std::vector<int>* across)
{
    const int count = rows ? grid.rows : grid.cols;
    const int width = rows ? grid.cols : grid.rows;
    std::vector<size_t> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        size_t key = 17;
        const auto token = [&](int k) { return rows ? grid.at(i, k) : grid.at(k, i); };
        if (!across) {
            for (int k = 0; k < width; ++k)
                if (const size_t t = token(k))
                    key = mix(key, t);
        } else {
            for (const int k : *across)
                key = mix(key, k >= 0 ? token(k) : 3);
        }
        keys[size_t(i)] = key;
    }
    return keys;
}

struct Alignment {
    Matching rows, cols; // first grid's index -> other grid's index, -1 where none
    // Lines of the first grid matched to a line of the other that has the same contents but stands
    // elsewhere (moved), and lines changed in place (paired by position, not by contents).
    std::vector<bool> rowMoved, colMoved;
};

// The matched cross positions: for each matched line of the first grid, {its index, the other's}.
std::pair<std::vector<int>, std::vector<int>> matchedPositions(const Matching& match)
{
    std::vector<int> first, other;
    for (size_t i = 0; i < match.size(); ++i)
        if (match[i] >= 0) {
            first.push_back(int(i));
            other.push_back(match[i]);
        }
    return {first, other};
}

Matching alignAlong(const TokenGrid& a, const TokenGrid& b, bool rows, const Matching* across)
{
    if (!across)
        return commonSubsequence(lineKeys(a, rows, nullptr), lineKeys(b, rows, nullptr));
    const auto [fa, fb] = matchedPositions(*across);
    return commonSubsequence(lineKeys(a, rows, &fa), lineKeys(b, rows, &fb));
}

// Lines of the first grid left unmatched whose contents stand unmatched elsewhere in the other are
// moved lines.
void findMoves(const TokenGrid& a, const TokenGrid& b, bool rows, Matching& match, const Matching& across,
               std::vector<bool>& moved)
{
    const auto [fa, fb] = matchedPositions(across);
    const std::vector<size_t> ka = lineKeys(a, rows, &fa), kb = lineKeys(b, rows, &fb);
    const std::vector<size_t> emptyA = lineKeys(a, rows, nullptr), emptyB = lineKeys(b, rows, nullptr);
    const size_t empty = 17; // the key of a line without tokens
    std::vector<bool> taken(kb.size(), false);
    for (const int m : match)
        if (m >= 0)
            taken[size_t(m)] = true;
    moved.assign(match.size(), false);
    for (size_t i = 0; i < match.size(); ++i) {
        if (match[i] >= 0 || emptyA[i] == empty)
            continue;
        for (size_t j = 0; j < kb.size(); ++j)
            if (!taken[j] && emptyB[j] != empty && kb[j] == ka[i]) {
                match[i] = int(j);
                taken[j] = true;
                moved[i] = true;
                break;
            }
    }
}

AxisChanges describeAxis(const Matching& match, const std::vector<bool>& moved, int otherCount, int firstStart,
                         bool rows, bool openEnded)
{
    AxisChanges out;
    out.map = match;
    const int n = int(match.size());
    const auto name = [rows](int index) { return rows ? rowLabel(index) : columnLabel(index); };
    const QString unit = rows ? QStringLiteral("행") : QStringLiteral("열");
    std::vector<bool> otherTaken(size_t(otherCount), false);
    for (const int m : match)
        if (m >= 0)
            otherTaken[size_t(m)] = true;

    // Walk the hunks between lined-up (not moved) lines: first lines [i0, i1), other lines [j0, j1).
    int i = 0, j = 0;
    while (i <= n) {
        int i1 = i;
        while (i1 < n && (match[size_t(i1)] < 0 || moved[size_t(i1)]))
            ++i1;
        const int j1 = i1 < n ? match[size_t(i1)] : otherCount;
        std::vector<int> deleted, inserted;
        for (int k = i; k < i1; ++k)
            if (match[size_t(k)] < 0)
                deleted.push_back(k);
        for (int k = j; k < j1; ++k)
            if (!otherTaken[size_t(k)])
                inserted.push_back(k);
        const bool trailing = i1 >= n;
        // Lines in place of each other are changed lines, compared cell by cell; the rest were
        // inserted or deleted.
        const size_t paired = std::min(deleted.size(), inserted.size());
        for (size_t k = 0; k < paired; ++k)
            out.map[size_t(deleted[k])] = inserted[k];
        // Past the end of an open-ended list the shorter form simply ends.
        if (deleted.size() > paired && !(trailing && openEnded)) {
            const int from = firstStart + deleted[paired];
            const int count = int(deleted.size() - paired);
            out.lines << (count == 1 ? name(from) + QStringLiteral("이 삭제되었습니다")
                                     : name(from) + QStringLiteral("부터 ") + unit +
                                           QStringLiteral(" %1개가 삭제되었습니다").arg(count));
        }
        // Lines after the last lined-up one stand outside the first's ranges: what lies there is
        // told by the range checks, not as an insertion.
        if (inserted.size() > paired && !trailing) {
            const int count = int(inserted.size() - paired);
            const int before = i - 1; // the lined-up line above the hunk in the first grid
            QString where;
            if (before < 0)
                where = name(firstStart) + (rows ? QStringLiteral(" 위에 ") : QStringLiteral(" 왼쪽에 "));
            else
                where = name(firstStart + before) + (rows ? QStringLiteral(" 아래에 ") : QStringLiteral(" 오른쪽에 "));
            out.lines << where + unit + QStringLiteral(" %1개가 삽입되었습니다").arg(count);
        }
        if (i1 >= n)
            break;
        i = i1 + 1;
        j = j1 + 1;
    }
    // A line that stands where it stood is no move, whatever the lines around it did.
    for (int k = 0; k < n; ++k)
        if (moved[size_t(k)] && out.map[size_t(k)] != k)
            out.lines << QStringLiteral("첫 파일의 ") + name(firstStart + k) + QStringLiteral("이 ") +
                             name(firstStart + out.map[size_t(k)]) +
                             (rows ? QStringLiteral("으로") : QStringLiteral("로")) + QStringLiteral(" 옮겨졌습니다");
    return out;
}

// Cells whose alignment tokens still differ once the rows and columns are mapped.
int mismatchedCells(const TokenGrid& a, const TokenGrid& b, const std::vector<int>& rows, const std::vector<int>& cols)
{
    int count = 0;
    for (int r = 0; r < a.rows; ++r) {
        if (rows[size_t(r)] < 0)
            continue;
        for (int c = 0; c < a.cols; ++c)
            if (cols[size_t(c)] >= 0 && a.at(r, c) != b.at(rows[size_t(r)], cols[size_t(c)]))
                ++count;
    }
    return count;
}

} // namespace

Matching alignColumns(const Grid& gridA, const std::vector<size_t>& tokensA, const Grid& gridB,
                      const std::vector<size_t>& tokensB)
{
    const TokenGrid a{gridA.rows, gridA.cols, &tokensA};
    const TokenGrid b{gridB.rows, gridB.cols, &tokensB};
    const Matching cols = alignAlong(a, b, false, nullptr);
    const Matching rows = alignAlong(a, b, true, &cols);
    return alignAlong(a, b, false, &rows);
}

AlignedAxes align(const Grid& gridA, const std::vector<size_t>& tokensA, const Grid& gridB,
                  const std::vector<size_t>& tokensB, bool openEndedRows)
{
    const TokenGrid a{gridA.rows, gridA.cols, &tokensA};
    const TokenGrid b{gridB.rows, gridB.cols, &tokensB};
    const auto finish = [&](Alignment& candidate) {
        const Matching rowsBefore = candidate.rows;
        findMoves(a, b, true, candidate.rows, candidate.cols, candidate.rowMoved);
        findMoves(a, b, false, candidate.cols, rowsBefore, candidate.colMoved);
        AlignedAxes axes;
        axes.rows = describeAxis(candidate.rows, candidate.rowMoved, b.rows, gridA.firstRow, true, openEndedRows);
        axes.cols = describeAxis(candidate.cols, candidate.colMoved, b.cols, gridA.firstCol, false, false);
        axes.cost =
            int(axes.rows.lines.size() + axes.cols.lines.size()) + mismatchedCells(a, b, axes.rows.map, axes.cols.map);
        return axes;
    };
    Alignment byRows;
    byRows.rows = alignAlong(a, b, true, nullptr);
    byRows.cols = alignAlong(a, b, false, &byRows.rows);
    byRows.rows = alignAlong(a, b, true, &byRows.cols);
    AlignedAxes rowsFirst = finish(byRows);
    Alignment byCols;
    byCols.cols = alignAlong(a, b, false, nullptr);
    byCols.rows = alignAlong(a, b, true, &byCols.cols);
    byCols.cols = alignAlong(a, b, false, &byCols.rows);
    AlignedAxes colsFirst = finish(byCols);
    return colsFirst.cost < rowsFirst.cost ? colsFirst : rowsFirst;
}

} // namespace gatherly::form_compare_detail
