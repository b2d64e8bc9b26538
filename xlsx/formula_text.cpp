// Changes made on a formula's text without parsing it whole: the sheets it names, a sheet renamed in
// it, its references shifted for a moved cell or moved by a caller's rule, and a sheet name quoted
// where the format needs it.
#include "xlsx/formula.h"

#include "xlsx/formula_tree.h"
#include "xlsx/workbook_model.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace gatherly::xlsx {

using namespace formula_detail;

std::vector<SheetReference> sheetReferences(const std::string& text, bool* external)
{
    std::vector<SheetReference> out;
    if (external)
        *external = false;
    auto split = [](SheetReference& ref, const std::string& name) {
        const size_t colon = name.find(':');
        ref.first = name.substr(0, colon);
        if (colon != std::string::npos)
            ref.last = name.substr(colon + 1);
    };
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < n; ++i)
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"')
                        ++i;
                    else
                        break;
                }
            ++i;
        } else if (c == '\'') {
            const size_t begin = i;
            std::string name;
            for (++i; i < n; ++i) {
                if (text[i] == '\'') {
                    if (i + 1 < n && text[i + 1] == '\'') {
                        name += '\'';
                        ++i;
                        continue;
                    }
                    break;
                }
                name += text[i];
            }
            ++i;
            if (i < n && text[i] == '!') {
                ++i;
                if (!name.empty() && name.front() == '[' && external)
                    *external = true;
                SheetReference ref;
                ref.begin = begin;
                ref.end = i;
                split(ref, name);
                out.push_back(std::move(ref));
            }
        } else if (c == '[') {
            if (external)
                *external = true;
            ++i;
        } else if (c == '#') {
            // Error values such as #REF! end in "!" without naming a sheet.
            ++i;
            while (i < n && (isNameByte(text[i]) || text[i] == '/' || text[i] == '?' || text[i] == '!'))
                ++i;
        } else if (isNameByte(c)) {
            const size_t begin = i;
            while (i < n && isNameByte(text[i]))
                ++i;
            size_t end = i;
            if (end < n && text[end] == ':') {
                size_t e2 = end + 1;
                while (e2 < n && isNameByte(text[e2]))
                    ++e2;
                if (e2 < n && text[e2] == '!' && e2 > end + 1)
                    end = e2;
            }
            if (end < n && text[end] == '!') {
                SheetReference ref;
                ref.begin = begin;
                ref.end = end + 1;
                split(ref, text.substr(begin, end - begin));
                out.push_back(std::move(ref));
                i = end + 1;
            }
        } else {
            ++i;
        }
    }
    return out;
}

bool sameSheetName(const std::string& a, const std::string& b)
{
    return a == b ||
           QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
                   .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

std::string renameSheetInFormula(const std::string& text, const std::string& from, const std::string& to)
{
    if (text.find('!') == std::string::npos)
        return text;
    const auto refs = sheetReferences(text);
    std::string out;
    size_t last = 0;
    for (const SheetReference& r : refs) {
        const bool firstMatches = sameSheetName(r.first, from);
        const bool lastMatches = !r.last.empty() && sameSheetName(r.last, from);
        if (!firstMatches && !lastMatches)
            continue;
        const std::string first = firstMatches ? to : r.first;
        const std::string second = lastMatches ? to : r.last;
        out += text.substr(last, r.begin - last);
        out += sheetPrefix(first, second);
        last = r.end;
    }
    if (last == 0)
        return text;
    return out + text.substr(last);
}

namespace {

// One part of an A1 reference as written: "$B", "7", "$B$7".
struct WrittenRef {
    int row = 0, col = 0;
    bool absRow = false, absCol = false;
};

// Reads `word` whole as a cell ("B7", "$B$7"), a column ("B", "$B") or a row ("7", "$7"); which
// kinds are accepted is up to the caller.
bool readWrittenRef(std::string_view word, WrittenRef& ref)
{
    size_t p = 0;
    WrittenRef r;
    if (p < word.size() && word[p] == '$') {
        r.absCol = true;
        ++p;
    }
    const size_t letters = p;
    while (p < word.size() && isAsciiLetter(word[p]))
        ++p;
    if (p > letters) {
        r.col = columnNumber(word.substr(letters, p - letters));
        if (!r.col)
            return false;
        if (p < word.size() && word[p] == '$') {
            r.absRow = true;
            ++p;
        }
    } else if (r.absCol) {
        r.absCol = false;
        r.absRow = true;
    }
    const size_t digits = p;
    while (p < word.size() && isDigit(word[p]))
        ++p;
    if (p != word.size())
        return false;
    if (p > digits) {
        if (p - digits > 7)
            return false;
        int row = 0;
        std::from_chars(word.data() + digits, word.data() + p, row);
        if (row < 1 || row > kMaxRows)
            return false;
        r.row = row;
    } else if (r.absRow) {
        return false;
    }
    if (!r.row && !r.col)
        return false;
    ref = r;
    return true;
}

// Writes a reference part as moved; false when it lies off the sheet.
bool appendWritten(std::string& out, const WrittenRef& r)
{
    if (r.col) {
        if (r.col < 1 || r.col > kMaxColumns)
            return false;
        if (r.absCol)
            out += '$';
        out += columnName(r.col);
    }
    if (r.row) {
        if (r.row < 1 || r.row > kMaxRows)
            return false;
        if (r.absRow)
            out += '$';
        out += std::to_string(r.row);
    }
    return true;
}

// Moves a reference part by `move` and writes it; false when it lands off the sheet.
template <class Move>
bool appendMoved(std::string& out, WrittenRef r, int end, bool prefixed, Move& move)
{
    return move(r, end, prefixed) && appendWritten(out, r);
}

bool isWordByte(char c)
{
    return isNameByte(c) || c == '$';
}

size_t wordEnd(const std::string& text, size_t i)
{
    while (i < text.size() && isWordByte(text[i]))
        ++i;
    return i;
}

// The end of what holds no reference, starting at `i`: a text or a quoted sheet name (the quote
// doubled inside), another workbook ("[1]") or a table's columns ("Table1[[#This Row],[Amount]]",
// nested brackets and the table's escape character "'" included).
size_t literalEnd(const std::string& text, size_t i)
{
    const char open = text[i];
    const bool brackets = open == '[';
    int depth = 1;
    size_t j = i + 1;
    while (j < text.size()) {
        const char c = text[j];
        if (!brackets) {
            if (c != open)
                ++j;
            else if (j + 1 < text.size() && text[j + 1] == open)
                j += 2;
            else
                return j + 1;
        } else if (c == '\'' && j + 1 < text.size()) {
            j += 2;
        } else {
            if (c == '[')
                ++depth;
            else if (c == ']' && --depth == 0)
                return j + 1;
            ++j;
        }
    }
    return j;
}

// A tokenizer that knows references and nothing else: function names, defined names, table
// references and whatever a newer spreadsheet program writes pass through as they stand, so a
// function this engine has never heard of cannot stop its arguments from moving. `move` gets each
// reference part with its place (0 a single cell, 1 and 2 the corners of an area or of whole rows
// or columns) and whether a sheet prefix stands before it.
template <class Move>
std::string moveReferences(const std::string& text, Move&& move)
{
    std::string out;
    out.reserve(text.size() + 16);
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '"' || c == '\'' || c == '[') {
            const size_t j = literalEnd(text, i);
            out.append(text, i, j - i);
            i = j;
            continue;
        }
        if (c == '#') {
            // Error values ("#REF!", "#DIV/0!") hold characters that would read as references.
            static const char* const errors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",  "#NAME?",
                                                 "#NUM!",  "#N/A",    "#SPILL!", "#CALC!", "#GETTING_DATA"};
            size_t len = 1;
            for (const char* e : errors) {
                const size_t l = std::char_traits<char>::length(e);
                if (text.compare(i, l, e) == 0) {
                    len = l;
                    break;
                }
            }
            out.append(text, i, len);
            i += len;
            continue;
        }
        if (!isWordByte(c)) {
            out += c;
            ++i;
            continue;
        }
        const size_t end = wordEnd(text, i);
        const std::string_view word(text.data() + i, end - i);
        size_t after = end;
        while (after < n && text[after] == ' ')
            ++after;
        // A sheet name ("Sheet1!", "Jan:Mar!"), a function ("LOG10("), a table ("Tbl1[") or a
        // number: as written.
        if (end < n && (text[end] == '!' || text[end] == '[')) {
            out.append(word);
            i = end;
            continue;
        }
        if (end < n && text[end] == ':') {
            const size_t end2 = wordEnd(text, end + 1);
            if (end2 < n && text[end2] == '!' && end2 > end + 1) {
                out.append(text, i, end2 - i);
                i = end2;
                continue;
            }
        }
        // A reference after a sheet prefix ("Sheet1!A1", "'학교 1'!A1") points into that sheet.
        const bool prefixed = !out.empty() && out.back() == '!';
        if ((after < n && text[after] == '(') || isDigit(word.front()) || word.front() == '.') {
            // Whole rows ("7:9", "$7:$9") start with a digit too.
            WrittenRef a, b;
            if (end < n && text[end] == ':' && readWrittenRef(word, a) && !a.col) {
                const size_t end2 = wordEnd(text, end + 1);
                if (readWrittenRef(std::string_view(text.data() + end + 1, end2 - end - 1), b) && !b.col) {
                    std::string moved;
                    const bool ok =
                        appendMoved(moved, a, 1, prefixed, move) && (moved += ':', appendMoved(moved, b, 2, prefixed, move));
                    out += ok ? moved : std::string("#REF!");
                    i = end2;
                    continue;
                }
            }
            out.append(word);
            i = end;
            continue;
        }
        WrittenRef a;
        if (!readWrittenRef(word, a) || (!a.col && !a.row)) {
            out.append(word);
            i = end;
            continue;
        }
        // A cell, or the start of an area, whole columns ("B:D") or whole rows ("$7:$9").
        WrittenRef b;
        bool pair = false;
        size_t next = end;
        if (end < n && text[end] == ':') {
            const size_t end2 = wordEnd(text, end + 1);
            if (end2 > end + 1 && readWrittenRef(std::string_view(text.data() + end + 1, end2 - end - 1), b) &&
                (b.row != 0) == (a.row != 0) && (b.col != 0) == (a.col != 0)) {
                pair = true;
                next = end2;
            }
        }
        if (!pair && (!a.row || !a.col)) {
            // "B" or "$7" alone is a name or a stray word, never a reference.
            out.append(word);
            i = end;
            continue;
        }
        std::string moved;
        bool ok = appendMoved(moved, a, pair ? 1 : 0, prefixed, move);
        if (pair) {
            moved += ':';
            ok = ok && appendMoved(moved, b, 2, prefixed, move);
        }
        // A reference moved off the sheet is what a spreadsheet program shows for it.
        out += ok ? moved : std::string("#REF!");
        i = next;
    }
    return out;
}

} // namespace

std::string shiftFormulaText(const std::string& text, int dRow, int dCol)
{
    if (dRow == 0 && dCol == 0)
        return text;
    return moveReferences(text, [dRow, dCol](WrittenRef& r, int, bool) {
        const long long col = r.col && !r.absCol ? static_cast<long long>(r.col) + dCol : r.col;
        const long long row = r.row && !r.absRow ? static_cast<long long>(r.row) + dRow : r.row;
        if ((r.col && (col < 1 || col > kMaxColumns)) || (r.row && (row < 1 || row > kMaxRows)))
            return false;
        r.col = static_cast<int>(col);
        r.row = static_cast<int>(row);
        return true;
    });
}

std::string moveFormulaReferences(const std::string& text, const ReferenceMover& move)
{
    return moveReferences(text, [&move](WrittenRef& r, int end, bool prefixed) {
        MovedReference m{r.row, r.col, r.absRow, r.absCol, end, prefixed};
        if (!move(m))
            return false;
        r.row = m.row;
        r.col = m.col;
        return true;
    });
}

bool sheetNameNeedsQuotes(const std::string& name)
{
    if (name.empty())
        return true;
    const QString s = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // A leading digit or "." would read as a number.
    if (s[0].isDigit() || s[0] == QLatin1Char('.'))
        return true;
    for (const QChar c : s)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.')))
            return true;
    // A name that reads as a cell reference (A1, XFD100) or as R1C1 notation must be quoted.
    {
        std::string upper = s.toUpper().toStdString();
        if (parseCell(upper))
            return true;
        if (!upper.empty() && (upper[0] == 'R' || upper[0] == 'C')) {
            bool rc = true;
            for (char c : upper)
                if (!(c == 'R' || c == 'C' || isDigit(c)))
                    rc = false;
            if (rc)
                return true;
        }
        if (upper == "TRUE" || upper == "FALSE")
            return true;
    }
    return false;
}

namespace {

std::string quoted(const std::string& name)
{
    std::string out = "'";
    for (char c : name) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

} // namespace

std::string quoteSheetName(const std::string& name)
{
    return sheetNameNeedsQuotes(name) ? quoted(name) : name;
}

std::string sheetPrefix(const std::string& first, const std::string& second)
{
    std::string prefix = first;
    if (!second.empty())
        prefix += ":" + second;
    const bool quote = sheetNameNeedsQuotes(first) || (!second.empty() && sheetNameNeedsQuotes(second));
    return (quote ? quoted(prefix) : prefix) + '!';
}

} // namespace gatherly::xlsx
