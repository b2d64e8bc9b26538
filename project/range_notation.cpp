#include "project/range_notation.h"

#include <limits>

namespace gatherly {

const QStringList& ColumnLetters()
{
    static const QStringList letters = [] {
        QStringList names;
        names.reserve(256);
        // Prefix 1 is the single letters; prefix p > 1 is the name p - 1 followed by A to Z. The
        // tenth prefix, I, stops after IV: the sheet had 256 columns.
        for (int p = 1; p <= 10 && names.size() < 256; ++p) {
            const QString prefix = p == 1 ? QString() : names.at(p - 2);
            for (char c = 'A'; c <= 'Z' && names.size() < 256; ++c)
                names.append(prefix + QLatin1Char(c));
        }
        return names;
    }();
    return letters;
}

std::optional<int> ColumnIndex(const QString& name)
{
    if (name.isEmpty())
        return kNoColumn;
    const QString upper = name.toUpper();
    if (upper.size() > 2)
        return std::nullopt;
    const qsizetype index = ColumnLetters().indexOf(upper);
    if (index < 0)
        return std::nullopt;
    return int(index) + 1;
}

QString fGetNum(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            digits.append(c);
    return digits;
}

QString fGetchar(const QString& text)
{
    QString letters;
    for (QChar c : text)
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            letters.append(c);
    return letters;
}

std::optional<int> rowOf(const QString& reference)
{
    const QString digits = fGetNum(reference);
    if (digits.isEmpty() || digits.contains(QLatin1Char('.')))
        return std::nullopt;
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

std::pair<QString, QString> splitCorners(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {QString(), text};
    return {text.left(colon), text.mid(colon + 1)};
}

std::optional<RangeBounds> RangeBoundsOf(const QString& text)
{
    const auto [first, last] = splitCorners(text);
    const auto firstRow = rowOf(first);
    const auto lastRow = rowOf(last);
    if (!firstRow || !lastRow)
        return std::nullopt;
    RangeBounds bounds;
    bounds.firstRow = *firstRow;
    bounds.lastRow = *lastRow;
    bounds.firstColumn = fGetchar(first);
    bounds.lastColumn = fGetchar(last);
    const auto firstIndex = ColumnIndex(bounds.firstColumn);
    const auto lastIndex = ColumnIndex(bounds.lastColumn);
    if (!firstIndex || !lastIndex)
        return std::nullopt;
    bounds.firstColumnIndex = *firstIndex;
    bounds.lastColumnIndex = *lastIndex;
    return bounds;
}

QStringList SplitRangeList(const QString& text)
{
    if (!text.contains(QLatin1Char(',')))
        return {text};
    QStringList items;
    QString rest = text;
    qsizetype comma;
    while ((comma = rest.indexOf(QLatin1Char(','))) >= 0) {
        items.append(rest.left(comma).trimmed());
        rest = rest.mid(comma + 1).trimmed();
    }
    items.append(rest);
    return items;
}

} // namespace gatherly
