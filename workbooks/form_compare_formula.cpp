// Formulas compared across two forms' alignment: the first form's formula with its references moved
// as inserting and deleting the rows and columns the alignment found would have moved them, so that
// a total that still adds its whole row matches and one that leaves out a column does not.
#include "workbooks/form_compare_shape.h"

#include "xlsx/formula.h"

namespace gatherly::form_compare_detail {

namespace {

// A row or column of the first sheet in the other's numbering. Inside the grid through the map; a
// deleted line takes the next kept one inward when it is an area's corner (as deleting a range's
// edge shrinks the range) and is gone for a single cell; above the grid as it stands; below it by
// what the insertions and deletions of the grid added up to.
std::optional<int> mapped(const AxisMap& axis, int index, int end)
{
    const int count = int(axis.map->size());
    const int k = index - axis.firstStart;
    if (k < 0)
        return index;
    if (k >= count) {
        for (int last = count - 1; last >= 0; --last)
            if (const int m = (*axis.map)[size_t(last)]; m >= 0)
                return index + (axis.otherStart + m) - (axis.firstStart + last);
        return index;
    }
    if (const int m = (*axis.map)[size_t(k)]; m >= 0)
        return axis.otherStart + m;
    const int step = end == 1 ? 1 : end == 2 ? -1 : 0;
    if (step == 0)
        return std::nullopt;
    for (int j = k + step; j >= 0 && j < count; j += step)
        if (const int m = (*axis.map)[size_t(j)]; m >= 0)
            return axis.otherStart + m;
    return std::nullopt;
}

} // namespace

QString movedFormula(const QString& formula, const AxisMap& rows, const AxisMap& cols)
{
    const std::string moved =
        xlsx::moveFormulaReferences(formula.toStdString(), [&rows, &cols](xlsx::MovedReference& ref) {
            // Another sheet's cells do not move with this sheet's rows.
            if (ref.onOtherSheet)
                return true;
            if (ref.row) {
                const std::optional<int> r = mapped(rows, ref.row, ref.end);
                if (!r)
                    return false;
                ref.row = *r;
            }
            if (ref.col) {
                const std::optional<int> c = mapped(cols, ref.col, ref.end);
                if (!c)
                    return false;
                ref.col = *c;
            }
            return true;
        });
    return QString::fromStdString(moved);
}

QString normalisedFormula(const QString& formula)
{
    QString out;
    out.reserve(formula.size());
    QChar quote;
    for (const QChar ch : formula) {
        if (!quote.isNull()) {
            out += ch;
            if (ch == quote)
                quote = QChar();
            continue;
        }
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            quote = ch;
            out += ch;
        } else if (ch != QLatin1Char(' ')) {
            out += ch.toUpper();
        }
    }
    return out;
}

} // namespace gatherly::form_compare_detail
