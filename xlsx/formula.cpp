// Formula texts read into a tree (tokenising, the grammar, known functions) and written back from
// it with references moved; the evaluator is in formula_eval.cpp, changes made on the text alone
// (sheet renames, reference shifts, quoting) in formula_text.cpp.
#include "xlsx/formula.h"

#include "xlsx/formula_tree.h"
#include "xlsx/workbook_model.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace gatherly::xlsx {

using namespace formula_detail;

namespace {

// Functions a formula may call. A name outside this list is refused, as a spreadsheet program
// shows #NAME? for it and the result would silently lose its numbers.
const std::unordered_set<std::string>& knownFunctions()
{
    static const std::unordered_set<std::string> names = {
        "ABS",       "AND",     "AVERAGE",    "AVERAGEA",    "AVERAGEIF", "AVERAGEIFS", "CEILING",    "CHOOSE",
        "COLUMN",    "COLUMNS", "CONCAT",     "CONCATENATE", "COUNT",     "COUNTA",     "COUNTBLANK", "COUNTIF",
        "COUNTIFS",  "DATE",    "DAY",        "DAYS",        "EDATE",     "EOMONTH",    "EXACT",      "FIND",
        "FLOOR",     "HLOOKUP", "HOUR",       "IF",          "IFERROR",   "IFNA",       "IFS",        "INDEX",
        "INDIRECT",  "INT",     "ISBLANK",    "ISERROR",     "ISNUMBER",  "ISTEXT",     "LARGE",      "LEFT",
        "LEN",       "LOWER",   "MATCH",      "MAX",         "MAXA",      "MEDIAN",     "MID",        "MIN",
        "MINA",      "MINUTE",  "MOD",        "MONTH",       "NOT",       "NOW",        "OFFSET",     "OR",
        "PI",        "POWER",   "PRODUCT",    "RANK",        "REPLACE",   "REPT",       "RIGHT",      "ROUND",
        "ROUNDDOWN", "ROUNDUP", "ROW",        "ROWS",        "SEARCH",    "SECOND",     "SIGN",       "SMALL",
        "SQRT",      "STDEV",   "SUBSTITUTE", "SUBTOTAL",    "SUM",       "SUMIF",      "SUMIFS",     "SUMPRODUCT",
        "TEXT",      "TIME",    "TODAY",      "TRIM",        "TRUNC",     "UPPER",      "VALUE",      "VAR",
        "VLOOKUP",   "WEEKDAY", "XLOOKUP",    "YEAR"};
    return names;
}

// A recursive-descent reader with one method per precedence level, lowest first: comparison, then
// "&", "+"/"-", "*"/"/", "^", then signs and percent, then primary. Each level reads its operands
// through the next level. Every refusal throws FormulaError through fail(), so a parse either
// returns a whole tree or nothing. The parser holds only a read position and a nesting depth
// beside the text and workbook.
class Parser {
public:
    // m_s keeps a reference, so the text must outlive the parser; Formula::parse keeps it alive
    // for the whole parse. A null book turns off the checks of sheet and defined names.
    Parser(const std::string& text, const WorkbookModel* book) : m_s(text), m_book(book) {}

    // Reads exactly one comparison expression. Anything but spaces left after it is refused, so "1
    // 2" fails at "2" rather than yielding 1.
    std::unique_ptr<FormulaNode> parseAll()
    {
        // The format's own limit; it also bounds the depth of operator chains.
        if (m_s.size() > 8192)
            fail(QStringLiteral("수식이 너무 깁니다(8192자 초과)"));
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("수식이 비어 있습니다"));
        auto node = comparison();
        skipSpace();
        if (!atEnd())
            fail(QStringLiteral("'%1' 부근의 수식을 해석할 수 없습니다").arg(q(m_s.substr(m_pos, 12))));
        return node;
    }

private:
    [[noreturn]] void fail(const QString& why) const { throw FormulaError(why); }
    bool atEnd() const { return m_pos >= m_s.size(); }
    // Returns '\0' past the end, so callers can compare a character ahead without a bounds check
    // of their own.
    char peek(size_t ahead = 0) const { return m_pos + ahead < m_s.size() ? m_s[m_pos + ahead] : '\0'; }
    void skipSpace()
    {
        // Only space, line feed and carriage return count as space between tokens; any other byte
        // reaches primary() and is judged there.
        while (!atEnd() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r'))
            ++m_pos;
    }
    // Skips space first, then matches the literal exactly and moves past it only on a match.
    // Callers try operators in list order, so a longer operator must be listed before its prefix.
    bool accept(const char* op)
    {
        skipSpace();
        const size_t n = std::char_traits<char>::length(op);
        if (m_s.compare(m_pos, n, op) == 0) {
            m_pos += n;
            return true;
        }
        return false;
    }

    // Left-associative operators of one precedence, read into one flat node.
    template <typename Next>
    std::unique_ptr<FormulaNode> chainOf(std::initializer_list<const char*> ops, Next next)
    {
        // "1-2+3" gives one Binary node with children 1, 2, 3 and ops "-", "+"; a lone operand
        // comes back as itself, not wrapped. Because ops[i] sits between children[i] and
        // children[i+1], write() can rebuild the text in order.
        auto left = next();
        std::unique_ptr<FormulaNode> chain;
        for (;;) {
            const char* found = nullptr;
            for (const char* op : ops)
                if (accept(op)) {
                    found = op;
                    break;
                }
            if (!found)
                break;
            if (!chain) {
                chain = std::make_unique<FormulaNode>();
                chain->kind = FormulaNode::Binary;
                chain->children.push_back(std::move(left));
            }
            chain->ops.emplace_back(found);
            chain->children.push_back(next());
        }
        return chain ? std::move(chain) : std::move(left);
    }

    // Nesting a spreadsheet program accepts is far below this; a text nested deeper would only
    // exhaust the stack of the recursive parser.
    struct Nesting {
        // Raised by every comparison() entry, which parentheses and function arguments both go
        // through, and by every sign. A refusal in the constructor skips the destructor, but the
        // thrown error ends the whole parse anyway.
        explicit Nesting(Parser& p) : parser(p)
        {
            if (++parser.m_depth > 200)
                parser.fail(QStringLiteral("수식이 너무 깊게 중첩되었습니다"));
        }
        ~Nesting() { --parser.m_depth; }
        Parser& parser;
    };

    std::unique_ptr<FormulaNode> comparison()
    {
        Nesting guard(*this);
        // "<>", "<=" and ">=" come before "<", ">" and "=": otherwise "A1<=B1" would take "<" and
        // then fail on "=B1".
        return chainOf({"<>", "<=", ">=", "=", "<", ">"}, [this] { return concat(); });
    }
    std::unique_ptr<FormulaNode> concat()
    {
        return chainOf({"&"}, [this] { return additive(); });
    }
    std::unique_ptr<FormulaNode> additive()
    {
        return chainOf({"+", "-"}, [this] { return term(); });
    }
    std::unique_ptr<FormulaNode> term()
    {
        return chainOf({"*", "/"}, [this] { return power(); });
    }
    std::unique_ptr<FormulaNode> power()
    {
        // The operands of "^" come from unary(), so a sign binds tighter than a power: "-2^2" is
        // read as (-2)^2.
        return chainOf({"^"}, [this] { return unary(); });
    }
    std::unique_ptr<FormulaNode> unary()
    {
        // accept() has just moved one byte past the sign, so m_pos - 1 is the sign itself. Signs
        // nest by recursion: "--A1" becomes two Unary nodes.
        if (accept("-") || accept("+")) {
            Nesting guard(*this);
            auto n = std::make_unique<FormulaNode>();
            n->kind = FormulaNode::Unary;
            n->text = m_s.substr(m_pos - 1, 1);
            n->children.push_back(unary());
            return n;
        }
        auto node = primary();
        // The percent signs follow the primary and are counted into the node's number, so "5%%"
        // keeps 2 and is written back with two signs.
        int percents = 0;
        while (accept("%"))
            ++percents;
        if (!percents)
            return node;
        // "5%%" is one node that divides by 100 twice, however many signs follow.
        auto p = std::make_unique<FormulaNode>();
        p->kind = FormulaNode::Percent;
        p->number = percents;
        p->children.push_back(std::move(node));
        return p;
    }

    // $?letters$?digits, $?letters or $?digits at m_pos.
    bool refPart(RefPart& part, size_t& pos) const
    {
        // Works on a copy r and a local position; part and pos change only on success, so a caller
        // may try a reference and fall back to other readings. "$A$1" sets both absolute flags,
        // col 1 and row 1.
        size_t p = pos;
        RefPart r;
        if (p < m_s.size() && m_s[p] == '$') {
            r.absCol = true;
            ++p;
        }
        const size_t letters = p;
        while (p < m_s.size() && isAsciiLetter(m_s[p]))
            ++p;
        std::string_view cols(m_s.data() + letters, p - letters);
        if (!cols.empty()) {
            r.col = columnNumber(cols);
            // A zero from columnNumber refuses the whole part.
            if (!r.col)
                return false;
        } else if (r.absCol) {
            // "$7": a row with a dollar.
            r.absCol = false;
            r.absRow = true;
        }
        if (p < m_s.size() && m_s[p] == '$') {
            // A second "$" is refused when no letters came before it, or when a "$" was already
            // taken as the row's: "$$7" and "$7$" both fail.
            if (!r.col || r.absRow)
                return false;
            r.absRow = true;
            ++p;
        }
        const size_t digits = p;
        while (p < m_s.size() && isDigit(m_s[p]))
            ++p;
        if (p > digits) {
            // More than seven digits is refused before from_chars, so the int cannot overflow; the
            // range check then keeps rows between 1 and kMaxRows.
            if (p - digits > 7)
                return false;
            int row = 0;
            std::from_chars(m_s.data() + digits, m_s.data() + p, row);
            if (row < 1 || row > kMaxRows)
                return false;
            r.row = row;
        } else if (r.absRow && r.col) {
            return false;
        }
        if (!r.row && !r.col)
            return false;
        // A name byte or "(" right after means a longer word or a call, such as "A1B" or "LOG10(",
        // not a reference.
        if (p < m_s.size() && (isNameByte(m_s[p]) || m_s[p] == '('))
            return false;
        part = r;
        pos = p;
        return true;
    }

    // After an optional sheet prefix: a cell, an area, whole rows or whole columns.
    std::unique_ptr<FormulaNode> area(bool hasSheet, std::string sheet1, std::string sheet2)
    {
        auto n = std::make_unique<FormulaNode>();
        n->kind = FormulaNode::Reference;
        n->hasSheet = hasSheet;
        n->sheet1 = std::move(sheet1);
        n->sheet2 = std::move(sheet2);
        size_t p = m_pos;
        if (!refPart(n->a, p))
            fail(QStringLiteral("'%1' 은(는) 올바른 셀 참조가 아닙니다").arg(q(m_s.substr(m_pos, 12))));
        if (p < m_s.size() && m_s[p] == ':') {
            size_t p2 = p + 1;
            if (!refPart(n->b, p2))
                fail(QStringLiteral("'%1' 의 범위 끝이 올바른 셀 참조가 아닙니다").arg(q(m_s.substr(m_pos, 16))));
            const bool kindA = n->a.row && n->a.col;
            const bool kindB = n->b.row && n->b.col;
            // Both ends must be of one kind: "A1:B2", "A:C" or "7:10". "A1:B" is refused because
            // one end is a cell and the other is not; "A:7" because, with neither a cell, one end
            // has a row and the other has none.
            if (kindA != kindB || (!kindA && ((n->a.row == 0) != (n->b.row == 0))))
                fail(QStringLiteral("'%1' 의 범위 양 끝이 맞지 않습니다").arg(q(m_s.substr(m_pos, p2 - m_pos))));
            n->isArea = true;
            p = p2;
        } else if (!n->a.row || !n->a.col) {
            // A lone row number or column letters is no reference: "!7" is refused.
            fail(n->a.col ? QStringLiteral("'%1' 에 행 번호가 없습니다").arg(q(m_s.substr(m_pos, p - m_pos)))
                          : QStringLiteral("'%1' 에 열 문자가 없습니다").arg(q(m_s.substr(m_pos, p - m_pos))));
        }
        m_pos = p;
        if (hasSheet)
            checkSheets(*n);
        return n;
    }

    void checkSheets(const FormulaNode& n) const
    {
        // sheet2 is empty unless a span such as "Jan:Mar" was given, so a single-sheet prefix
        // checks one name.
        for (const std::string* s : {&n.sheet1, &n.sheet2}) {
            if (s->empty())
                continue;
            // The exact lookup through sheetIndex comes first; only when that misses are all
            // sheets scanned without regard to case. With no workbook, no sheet is checked.
            if (m_book && m_book->sheetIndex(*s) < 0) {
                // Sheet names match without regard to letter case.
                bool found = false;
                for (const auto& sheet : m_book->sheets)
                    if (QString::fromUtf8(sheet->name.data(), static_cast<qsizetype>(sheet->name.size()))
                            .compare(q(*s), Qt::CaseInsensitive) == 0)
                        found = true;
                if (!found)
                    fail(QStringLiteral("수식의 시트 [%1] 이(가) 통합 문서에 없습니다").arg(q(*s)));
            }
        }
    }

    // Dispatches on the first byte after space: "(" group, '"' text, "#" error value, "'" quoted
    // sheet, a digit or "." for a number or whole rows, and a name byte or "$" for a word.
    std::unique_ptr<FormulaNode> primary()
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("수식이 중간에 끝났습니다"));
        const char c = peek();
        if (c == '(') {
            ++m_pos;
            auto n = std::make_unique<FormulaNode>();
            n->kind = FormulaNode::Paren;
            // Re-enters at the lowest level, so anything may stand inside parentheses. The Paren
            // node is kept, so the grouping survives write().
            n->children.push_back(comparison());
            if (!accept(")"))
                fail(QStringLiteral("괄호가 닫히지 않았습니다"));
            return n;
        }
        if (c == '"') {
            std::string value;
            size_t p = m_pos + 1;
            for (;;) {
                if (p >= m_s.size())
                    fail(QStringLiteral("큰따옴표가 짝이 맞지 않습니다"));
                if (m_s[p] == '"') {
                    // A doubled quote is one quote in the value: "a""b" reads as a"b. The closing
                    // quote is the first quote that is not doubled.
                    if (p + 1 < m_s.size() && m_s[p + 1] == '"') {
                        value += '"';
                        p += 2;
                        continue;
                    }
                    break;
                }
                value += m_s[p++];
            }
            m_pos = p + 1;
            auto n = std::make_unique<FormulaNode>();
            n->kind = FormulaNode::String;
            n->text = std::move(value);
            return n;
        }
        if (c == '#') {
            // Matched case-sensitively as a prefix at m_pos; "#n/a" or "#FOO" falls through to the
            // refusal.
            static const char* const errors[] = {"#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!"};
            for (const char* e : errors) {
                const size_t len = std::char_traits<char>::length(e);
                if (m_s.compare(m_pos, len, e) == 0) {
                    m_pos += len;
                    auto n = std::make_unique<FormulaNode>();
                    n->kind = FormulaNode::ErrorValue;
                    n->text = e;
                    return n;
                }
            }
            fail(QStringLiteral("알 수 없는 오류 값입니다"));
        }
        if (c == '\'') {
            // A quoted sheet name (or span of sheets): quotes inside are doubled.
            std::string name;
            size_t p = m_pos + 1;
            for (;;) {
                if (p >= m_s.size())
                    fail(QStringLiteral("시트 이름의 작은따옴표가 짝이 맞지 않습니다"));
                if (m_s[p] == '\'') {
                    // Doubled quotes inside a quoted sheet name read as one: 'It''s'!A1 names the
                    // sheet It's.
                    if (p + 1 < m_s.size() && m_s[p + 1] == '\'') {
                        name += '\'';
                        p += 2;
                        continue;
                    }
                    break;
                }
                name += m_s[p++];
            }
            ++p;
            if (p >= m_s.size() || m_s[p] != '!')
                fail(QStringLiteral("시트 이름의 작은따옴표가 짝이 맞지 않거나 '!' 가 없습니다"));
            m_pos = p + 1;
            if (name.empty())
                fail(QStringLiteral("시트 이름이 비어 있습니다"));
            std::string first = name, second;
            // Split at the first colon, so 'Jan:Mar'!A1 spans two sheets; an empty side, as in
            // ':Mar', is refused.
            if (const size_t colon = name.find(':'); colon != std::string::npos) {
                first = name.substr(0, colon);
                second = name.substr(colon + 1);
                if (first.empty() || second.empty())
                    fail(QStringLiteral("시트 범위 '%1' 이(가) 올바르지 않습니다").arg(q(name)));
            }
            return area(true, first, second);
        }
        if (c == '!')
            fail(QStringLiteral("'!' 앞에 시트 이름이 없습니다"));
        if (isDigit(c) || c == '.') {
            // Whole rows (7:10) or a number.
            size_t p = m_pos;
            RefPart part;
            // Whole rows are tried only when the digits run straight into ":"; refPart reads "7"
            // from "7:10" as a row, and area() then reads the whole span from m_pos.
            if (isDigit(c)) {
                size_t p2 = p;
                while (p2 < m_s.size() && isDigit(m_s[p2]))
                    ++p2;
                if (p2 < m_s.size() && m_s[p2] == ':' && refPart(part, p))
                    return area(false, {}, {});
            }
            size_t end = m_pos;
            while (end < m_s.size() && (isDigit(m_s[end]) || m_s[end] == '.'))
                ++end;
            // An exponent is taken only when a digit follows its optional sign; in "1E" the E
            // stays outside the number, and the check below refuses it.
            if (end < m_s.size() && (m_s[end] == 'E' || m_s[end] == 'e')) {
                size_t e = end + 1;
                if (e < m_s.size() && (m_s[e] == '+' || m_s[e] == '-'))
                    ++e;
                if (e < m_s.size() && isDigit(m_s[e])) {
                    while (e < m_s.size() && isDigit(m_s[e]))
                        ++e;
                    end = e;
                }
            }
            auto n = std::make_unique<FormulaNode>();
            n->kind = FormulaNode::Number;
            n->text = m_s.substr(m_pos, end - m_pos);
            // The whole text must parse as a double: "1.2.3" stops at the second "." and is
            // refused. The text is kept as written, so write() gives it back unchanged, for
            // example "1e5".
            const auto r = std::from_chars(n->text.data(), n->text.data() + n->text.size(), n->number);
            if (r.ec != std::errc() || r.ptr != n->text.data() + n->text.size())
                fail(QStringLiteral("숫자 '%1' 이(가) 올바르지 않습니다").arg(q(n->text)));
            m_pos = end;
            // A number must not run straight into a word or a sheet mark: "3A" and "3!" are
            // refused.
            if (m_pos < m_s.size() && (isNameByte(m_s[m_pos]) || m_s[m_pos] == '!'))
                fail(QStringLiteral("'%1' 부근의 수식을 해석할 수 없습니다")
                         .arg(q(m_s.substr(m_pos - n->text.size(), 12))));
            return n;
        }
        if (isNameByte(c) || c == '$') {
            size_t end = m_pos;
            // "$" is taken into the word, so "$B$2" is read whole and handed to the reference
            // reader below.
            while (end < m_s.size() && (isNameByte(m_s[end]) || m_s[end] == '$'))
                ++end;
            const std::string word = m_s.substr(m_pos, end - m_pos);
            // Sheet prefix: Name!A1 or First:Last!A1.
            if (end < m_s.size() && m_s[end] == '!') {
                m_pos = end + 1;
                return area(true, word, {});
            }
            // Only "First:Last!" is a sheet span. In "A1:B2" the scan after the colon meets the
            // end or another byte, not "!", so it falls through to the reference reader.
            if (end < m_s.size() && m_s[end] == ':') {
                size_t e2 = end + 1;
                while (e2 < m_s.size() && isNameByte(m_s[e2]))
                    ++e2;
                if (e2 < m_s.size() && m_s[e2] == '!' && e2 > end + 1) {
                    const std::string second = m_s.substr(end + 1, e2 - end - 1);
                    m_pos = e2 + 1;
                    return area(true, word, second);
                }
            }
            size_t after = end;
            while (after < m_s.size() && m_s[after] == ' ')
                ++after;
            // A word with "$" is never a call. The name is matched in upper case, with the
            // "_XLFN." prefix dropped, so "_xlfn.xlookup(" is stored as XLOOKUP and written back
            // without the prefix.
            if (after < m_s.size() && m_s[after] == '(' && word.find('$') == std::string::npos) {
                std::string upper =
                    QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())).toUpper().toStdString();
                if (upper.rfind("_XLFN.", 0) == 0)
                    upper = upper.substr(6);
                if (!knownFunctions().count(upper))
                    fail(QStringLiteral("알 수 없는 함수 %1 입니다").arg(q(word)));
                m_pos = after + 1;
                auto n = std::make_unique<FormulaNode>();
                n->kind = FormulaNode::Function;
                n->text = upper;
                skipSpace();
                // "NOW()" gets no children. An argument left out, as in IF(A1,,2) or a trailing
                // "F(1,)", becomes a Name node with empty text; write() prints nothing for it and
                // names() skips it.
                if (!accept(")")) {
                    for (;;) {
                        skipSpace();
                        if (peek() == ',' || peek() == ')') {
                            auto empty = std::make_unique<FormulaNode>();
                            empty->kind = FormulaNode::Name; // a missing argument
                            n->children.push_back(std::move(empty));
                        } else {
                            n->children.push_back(comparison());
                        }
                        if (accept(","))
                            continue;
                        if (accept(")"))
                            break;
                        fail(QStringLiteral("함수 %1 의 괄호가 닫히지 않았습니다").arg(q(upper)));
                    }
                }
                return n;
            }
            {
                // Tried from the start of the word, so a word that refPart reads as a reference
                // start goes to area(), which gives the final verdict or the error.
                size_t p = m_pos;
                RefPart part;
                if (refPart(part, p))
                    return area(false, {}, {});
            }
            const QString upper = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())).toUpper();
            // TRUE and FALSE are matched in any case and stored as 1 or 0, so write() always gives
            // them back in upper case.
            if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE")) {
                m_pos = end;
                auto n = std::make_unique<FormulaNode>();
                n->kind = FormulaNode::Boolean;
                n->number = upper == QLatin1String("TRUE") ? 1 : 0;
                return n;
            }
            bool defined = false;
            // Defined names match without regard to case, but the node keeps the word as written.
            // With no workbook, any word left at this point is refused.
            if (m_book)
                for (const DefinedName& dn : m_book->names)
                    if (QString::fromUtf8(dn.name.data(), static_cast<qsizetype>(dn.name.size()))
                            .compare(q(word), Qt::CaseInsensitive) == 0)
                        defined = true;
            if (!defined)
                fail(QStringLiteral("'%1' 은(는) 셀 참조도 정의된 이름도 아닙니다").arg(q(word)));
            m_pos = end;
            auto n = std::make_unique<FormulaNode>();
            n->kind = FormulaNode::Name;
            n->text = word;
            return n;
        }
        fail(QStringLiteral("'%1' 부근의 수식을 해석할 수 없습니다").arg(q(m_s.substr(m_pos, 12))));
    }

    const std::string& m_s;
    const WorkbookModel* m_book;
    size_t m_pos = 0;
    int m_depth = 0;
};

// Relative parts move by dRow and dCol, absolute parts stay: B2 with dRow 1 and dCol 1 becomes C3,
// and $B2 becomes $B3. A whole-row or whole-column part writes only the part it has. A result
// outside the sheet throws, not writing #REF!.
void appendPart(std::string& out, const RefPart& p, int dRow, int dCol)
{
    if (p.col) {
        const int col = p.absCol ? p.col : p.col + dCol;
        if (col < 1 || col > kMaxColumns)
            throw FormulaError(QStringLiteral("채우기로 옮긴 참조가 시트 범위를 벗어납니다(#REF!)"));
        if (p.absCol)
            out += '$';
        out += columnName(col);
    }
    if (p.row) {
        const int row = p.absRow ? p.row : p.row + dRow;
        if (row < 1 || row > kMaxRows)
            throw FormulaError(QStringLiteral("채우기로 옮긴 참조가 시트 범위를 벗어납니다(#REF!)"));
        if (p.absRow)
            out += '$';
        out += std::to_string(row);
    }
}

// Rebuilds the text from the tree. Space between tokens is not kept, function names come out in
// upper case, and quotes in strings are doubled again, so the output can be read back by parse()
// to an equal tree.
void write(std::string& out, const FormulaNode& n, int dRow, int dCol)
{
    switch (n.kind) {
    case FormulaNode::Number: out += n.text; break;
    case FormulaNode::String:
        out += '"';
        for (char c : n.text) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
        break;
    case FormulaNode::Boolean: out += n.number != 0 ? "TRUE" : "FALSE"; break;
    case FormulaNode::ErrorValue: out += n.text; break;
    case FormulaNode::Name: out += n.text; break;
    case FormulaNode::Reference:
        if (n.hasSheet)
            out += sheetPrefix(n.sheet1, n.sheet2);
        appendPart(out, n.a, dRow, dCol);
        if (n.isArea) {
            out += ':';
            appendPart(out, n.b, dRow, dCol);
        }
        break;
    case FormulaNode::Function:
        out += n.text;
        out += '(';
        for (size_t i = 0; i < n.children.size(); ++i) {
            if (i)
                out += ',';
            const FormulaNode& c = *n.children[i];
            // An empty Name is a missing argument and prints nothing, so the commas alone keep its
            // place: IF(A1,,2) comes back as IF(A1,,2).
            if (!(c.kind == FormulaNode::Name && c.text.empty()))
                write(out, c, dRow, dCol);
        }
        out += ')';
        break;
    case FormulaNode::Binary:
        for (size_t i = 0; i < n.children.size(); ++i) {
            if (i)
                out += n.ops[i - 1];
            write(out, *n.children[i], dRow, dCol);
        }
        break;
    case FormulaNode::Unary:
        out += n.text;
        write(out, *n.children[0], dRow, dCol);
        break;
    case FormulaNode::Percent:
        write(out, *n.children[0], dRow, dCol);
        // number is a double holding the count of percent signs; the cast turns it into the count
        // of "%" characters to append.
        out.append(static_cast<size_t>(n.number), '%');
        break;
    case FormulaNode::Paren:
        out += '(';
        write(out, *n.children[0], dRow, dCol);
        out += ')';
        break;
    }
}

} // namespace

Formula::Formula() = default;
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;
Formula::~Formula() = default;

// A refusal propagates as FormulaError out of here, so the caller never receives a Formula with a
// half-built tree.
Formula Formula::parse(const std::string& text, const WorkbookModel* workbook)
{
    Parser parser(text, workbook);
    Formula f;
    f.m_root = parser.parseAll();
    return f;
}

// With dRow and dCol both 0 the references stay put, but the text is still rebuilt in write()'s
// form, not copied.
std::string Formula::text(int dRow, int dCol) const
{
    std::string out;
    write(out, *m_root, dRow, dCol);
    return out;
}

std::vector<std::string> Formula::names() const
{
    std::vector<std::string> out;
    // A depth-first walk with an explicit stack, so deep trees use no recursion. Children are
    // popped last-first, so names do not come out in textual order, and a name used twice appears
    // twice.
    std::vector<const FormulaNode*> stack{m_root.get()};
    while (!stack.empty()) {
        const FormulaNode* n = stack.back();
        stack.pop_back();
        if (n->kind == FormulaNode::Name && !n->text.empty())
            out.push_back(n->text);
        for (const auto& c : n->children)
            stack.push_back(c.get());
    }
    return out;
}

} // namespace gatherly::xlsx
