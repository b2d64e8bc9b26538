#include "engine/xlsx/formula.h"

#include "engine/xlsx/workbook_model.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace gatherly::xlsx {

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

QString q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isNameByte(char c)
{
    return isAsciiLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

struct RefPart {
    int row = 0; // 0 when the part names whole columns
    int col = 0; // 0 when the part names whole rows
    bool absRow = false, absCol = false;
};

} // namespace

struct FormulaNode {
    enum Kind { Number, String, Boolean, ErrorValue, Reference, Function, Binary, Unary, Percent, Paren, Name } kind;
    std::string text; // number text, string value, error, function or defined name, operator
    double number = 0;
    std::vector<std::unique_ptr<FormulaNode>> children;
    // A chain of operators of one precedence ("1+2-3"): ops[i] stands between children i and i+1.
    // Kept flat, so a long chain costs no stack depth when it is written or evaluated.
    std::vector<std::string> ops;
    // References.
    bool hasSheet = false;
    std::string sheet1, sheet2; // sheet2 set for a span of sheets
    RefPart a, b;
    bool isArea = false;
};

namespace {

class Parser {
public:
    Parser(const std::string& text, const WorkbookModel* book) : m_s(text), m_book(book) {}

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
    char peek(size_t ahead = 0) const { return m_pos + ahead < m_s.size() ? m_s[m_pos + ahead] : '\0'; }
    void skipSpace()
    {
        while (!atEnd() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r'))
            ++m_pos;
    }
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
        return chainOf({"^"}, [this] { return unary(); });
    }
    std::unique_ptr<FormulaNode> unary()
    {
        if (accept("-") || accept("+")) {
            Nesting guard(*this);
            auto n = std::make_unique<FormulaNode>();
            n->kind = FormulaNode::Unary;
            n->text = m_s.substr(m_pos - 1, 1);
            n->children.push_back(unary());
            return n;
        }
        auto node = primary();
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
            if (!r.col)
                return false;
        } else if (r.absCol) {
            // "$7": a row with a dollar.
            r.absCol = false;
            r.absRow = true;
        }
        if (p < m_s.size() && m_s[p] == '$') {
            if (!r.col || r.absRow)
                return false;
            r.absRow = true;
            ++p;
        }
        const size_t digits = p;
        while (p < m_s.size() && isDigit(m_s[p]))
            ++p;
        if (p > digits) {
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
        for (const std::string* s : {&n.sheet1, &n.sheet2}) {
            if (s->empty())
                continue;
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
            const auto r = std::from_chars(n->text.data(), n->text.data() + n->text.size(), n->number);
            if (r.ec != std::errc() || r.ptr != n->text.data() + n->text.size())
                fail(QStringLiteral("숫자 '%1' 이(가) 올바르지 않습니다").arg(q(n->text)));
            m_pos = end;
            if (m_pos < m_s.size() && (isNameByte(m_s[m_pos]) || m_s[m_pos] == '!'))
                fail(QStringLiteral("'%1' 부근의 수식을 해석할 수 없습니다")
                         .arg(q(m_s.substr(m_pos - n->text.size(), 12))));
            return n;
        }
        if (isNameByte(c) || c == '$') {
            size_t end = m_pos;
            while (end < m_s.size() && (isNameByte(m_s[end]) || m_s[end] == '$'))
                ++end;
            const std::string word = m_s.substr(m_pos, end - m_pos);
            // Sheet prefix: Name!A1 or First:Last!A1.
            if (end < m_s.size() && m_s[end] == '!') {
                m_pos = end + 1;
                return area(true, word, {});
            }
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
                size_t p = m_pos;
                RefPart part;
                if (refPart(part, p))
                    return area(false, {}, {});
            }
            const QString upper = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())).toUpper();
            if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE")) {
                m_pos = end;
                auto n = std::make_unique<FormulaNode>();
                n->kind = FormulaNode::Boolean;
                n->number = upper == QLatin1String("TRUE") ? 1 : 0;
                return n;
            }
            bool defined = false;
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
        if (n.hasSheet) {
            const bool quote = sheetNameNeedsQuotes(n.sheet1) || (!n.sheet2.empty() && sheetNameNeedsQuotes(n.sheet2));
            std::string prefix = n.sheet1;
            if (!n.sheet2.empty())
                prefix += ":" + n.sheet2;
            if (quote) {
                out += '\'';
                for (char c : prefix) {
                    if (c == '\'')
                        out += '\'';
                    out += c;
                }
                out += '\'';
            } else {
                out += prefix;
            }
            out += '!';
        }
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
        out.append(static_cast<size_t>(n.number), '%');
        break;
    case FormulaNode::Paren:
        out += '(';
        write(out, *n.children[0], dRow, dCol);
        out += ')';
        break;
    }
}

// Evaluation: values, with "unknown" (nullopt) spreading upwards.
using Value = Formula::Value;
using Maybe = std::optional<Value>;

Value errorValue(const char* e)
{
    Value v;
    v.kind = Value::Error;
    v.text = e;
    return v;
}

Value number(double d)
{
    Value v;
    v.number = d;
    return v;
}

struct Context {
    const WorkbookModel& book;
    const Sheet& sheet;
    int dRow, dCol;
};

int partRow(const RefPart& p, int dRow)
{
    return p.absRow ? p.row : p.row + dRow;
}
int partCol(const RefPart& p, int dCol)
{
    return p.absCol ? p.col : p.col + dCol;
}

// Sheets a reference covers, in workbook order.
std::vector<const Sheet*> referencedSheets(const Context& ctx, const FormulaNode& n)
{
    if (!n.hasSheet)
        return {&ctx.sheet};
    auto find = [&](const std::string& name) {
        int i = ctx.book.sheetIndex(name);
        if (i < 0)
            for (size_t k = 0; k < ctx.book.sheets.size(); ++k)
                if (QString::fromUtf8(ctx.book.sheets[k]->name.data(),
                                      static_cast<qsizetype>(ctx.book.sheets[k]->name.size()))
                        .compare(q(name), Qt::CaseInsensitive) == 0)
                    i = static_cast<int>(k);
        return i;
    };
    const int first = find(n.sheet1);
    const int last = n.sheet2.empty() ? first : find(n.sheet2);
    if (first < 0 || last < 0)
        return {};
    std::vector<const Sheet*> out;
    for (int i = std::min(first, last); i <= std::max(first, last); ++i)
        out.push_back(ctx.book.sheets[static_cast<size_t>(i)].get());
    return out;
}

// Value of one stored cell; nullopt when a formula there has no value yet. Empty cells give an
// empty text with kind Number and `text` "\x01" as a marker of emptiness.
Maybe cellValue(const WorkbookModel& book, const Cell* c)
{
    if (!c || c->type == CellType::Empty) {
        if (c && c->formula >= 0)
            return std::nullopt;
        Value v;
        v.text = "\x01";
        return v;
    }
    Value v;
    switch (c->type) {
    case CellType::Number: v.number = c->number; break;
    case CellType::Boolean:
        v.kind = Value::Boolean;
        v.number = c->number;
        break;
    case CellType::String:
        v.kind = Value::Text;
        v.text = book.strings.texts[c->text];
        break;
    case CellType::Error:
        v.kind = Value::Error;
        v.text = book.strings.texts[c->text];
        break;
    case CellType::Empty: break;
    }
    return v;
}

bool isEmptyMarker(const Value& v)
{
    return v.kind == Value::Number && v.text == "\x01";
}

// Calls `fn` for every stored cell value a reference covers; false when one is unknown.
template <typename Fn>
bool forEachCell(const Context& ctx, const FormulaNode& n, Fn fn)
{
    const auto sheets = referencedSheets(ctx, n);
    if (sheets.empty())
        return false;
    int r1 = n.a.row ? partRow(n.a, ctx.dRow) : 1;
    int c1 = n.a.col ? partCol(n.a, ctx.dCol) : 1;
    int r2 = r1, c2 = c1;
    if (n.isArea) {
        r2 = n.b.row ? partRow(n.b, ctx.dRow) : kMaxRows;
        c2 = n.b.col ? partCol(n.b, ctx.dCol) : kMaxColumns;
    } else {
        if (!n.a.row)
            r2 = kMaxRows;
        if (!n.a.col)
            c2 = kMaxColumns;
    }
    if (r1 > r2)
        std::swap(r1, r2);
    if (c1 > c2)
        std::swap(c1, c2);
    for (const Sheet* s : sheets) {
        auto it = std::lower_bound(s->rows.begin(), s->rows.end(), r1, [](const Row& r, int v) { return r.index < v; });
        for (; it != s->rows.end() && it->index <= r2; ++it) {
            auto c = std::lower_bound(it->cells.begin(), it->cells.end(), c1,
                                      [](const Cell& x, int v) { return x.col < v; });
            for (; c != it->cells.end() && c->col <= c2; ++c) {
                Maybe v = cellValue(ctx.book, &*c);
                if (!v)
                    return false;
                if (!isEmptyMarker(*v))
                    fn(*v);
            }
        }
    }
    return true;
}

Maybe eval(const Context& ctx, const FormulaNode& n);

std::optional<double> toNumber(const Value& v)
{
    if (v.kind == Value::Number || v.kind == Value::Boolean)
        return isEmptyMarker(v) ? 0.0 : v.number;
    if (v.kind == Value::Text) {
        double d = 0;
        const auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
        if (r.ec == std::errc() && r.ptr == v.text.data() + v.text.size() && !v.text.empty())
            return d;
    }
    return std::nullopt;
}

// Aggregates the arguments of SUM-like functions: references count numbers only, typed values
// count when they are numbers.
bool aggregate(const Context& ctx, const FormulaNode& fn, std::vector<double>& numbers, int& nonEmpty, Value& error)
{
    for (const auto& arg : fn.children) {
        if (arg->kind == FormulaNode::Reference) {
            bool bad = false;
            const bool ok = forEachCell(ctx, *arg, [&](const Value& v) {
                ++nonEmpty;
                if (v.kind == Value::Error && !bad) {
                    bad = true;
                    error = v;
                } else if (v.kind == Value::Number) {
                    numbers.push_back(v.number);
                }
            });
            if (!ok)
                return false;
            if (bad)
                return true;
            continue;
        }
        Maybe v = eval(ctx, *arg);
        if (!v)
            return false;
        if (v->kind == Value::Error) {
            error = *v;
            return true;
        }
        ++nonEmpty;
        auto d = toNumber(*v);
        if (!d) {
            error = errorValue("#VALUE!");
            return true;
        }
        numbers.push_back(*d);
    }
    return true;
}

Maybe eval(const Context& ctx, const FormulaNode& n)
{
    switch (n.kind) {
    case FormulaNode::Number: return number(n.number);
    case FormulaNode::String: {
        Value v;
        v.kind = Value::Text;
        v.text = n.text;
        return v;
    }
    case FormulaNode::Boolean: {
        Value v;
        v.kind = Value::Boolean;
        v.number = n.number;
        return v;
    }
    case FormulaNode::ErrorValue: return errorValue(n.text.c_str());
    case FormulaNode::Name: return std::nullopt;
    case FormulaNode::Paren: return eval(ctx, *n.children[0]);
    case FormulaNode::Reference: {
        if (n.isArea || !n.sheet2.empty())
            return std::nullopt;
        if (!n.a.row || !n.a.col)
            return std::nullopt;
        const auto sheets = referencedSheets(ctx, n);
        if (sheets.size() != 1)
            return std::nullopt;
        return cellValue(ctx.book, sheets[0]->findCell(partRow(n.a, ctx.dRow), partCol(n.a, ctx.dCol)));
    }
    case FormulaNode::Unary: {
        Maybe v = eval(ctx, *n.children[0]);
        if (!v || v->kind == Value::Error)
            return v;
        auto d = toNumber(*v);
        if (!d)
            return errorValue("#VALUE!");
        return number(n.text == "-" ? -*d : *d);
    }
    case FormulaNode::Percent: {
        Maybe v = eval(ctx, *n.children[0]);
        if (!v || v->kind == Value::Error)
            return v;
        auto d = toNumber(*v);
        return d ? number(*d / std::pow(100.0, n.number)) : errorValue("#VALUE!");
    }
    case FormulaNode::Binary: {
        std::vector<Value> values;
        values.reserve(n.children.size());
        for (const auto& child : n.children) {
            Maybe v = eval(ctx, *child);
            if (!v)
                return std::nullopt;
            values.push_back(std::move(*v));
        }
        for (const std::string& op : n.ops)
            if (op != "+" && op != "-" && op != "*" && op != "/" && op != "^")
                return std::nullopt; // texts joined and comparisons: left to the spreadsheet program
        Value acc = values[0];
        for (size_t i = 1; i < values.size(); ++i) {
            if (acc.kind == Value::Error)
                return acc;
            if (values[i].kind == Value::Error)
                return values[i];
            auto a = toNumber(acc);
            auto b = toNumber(values[i]);
            if (!a || !b)
                return errorValue("#VALUE!");
            const std::string& op = n.ops[i - 1];
            if (op == "+")
                acc = number(*a + *b);
            else if (op == "-")
                acc = number(*a - *b);
            else if (op == "*")
                acc = number(*a * *b);
            else if (op == "/")
                acc = *b == 0 ? errorValue("#DIV/0!") : number(*a / *b);
            else
                acc = number(std::pow(*a, *b));
        }
        return acc;
    }
    case FormulaNode::Function: {
        const std::string& f = n.text;
        if (f == "SUM" || f == "AVERAGE" || f == "MIN" || f == "MAX" || f == "COUNT") {
            std::vector<double> numbers;
            int nonEmpty = 0;
            Value error;
            error.kind = Value::Number;
            if (!aggregate(ctx, n, numbers, nonEmpty, error))
                return std::nullopt;
            if (error.kind == Value::Error)
                return error;
            if (f == "COUNT")
                return number(static_cast<double>(numbers.size()));
            if (f == "SUM") {
                double s = 0;
                for (double d : numbers)
                    s += d;
                return number(s);
            }
            if (numbers.empty())
                return f == "AVERAGE" ? errorValue("#DIV/0!") : number(0);
            if (f == "AVERAGE") {
                double s = 0;
                for (double d : numbers)
                    s += d;
                return number(s / static_cast<double>(numbers.size()));
            }
            return number(f == "MIN" ? *std::min_element(numbers.begin(), numbers.end())
                                     : *std::max_element(numbers.begin(), numbers.end()));
        }
        if ((f == "ABS" || f == "INT") && n.children.size() == 1) {
            Maybe v = eval(ctx, *n.children[0]);
            if (!v || v->kind == Value::Error)
                return v;
            auto d = toNumber(*v);
            if (!d)
                return errorValue("#VALUE!");
            return number(f == "ABS" ? std::fabs(*d) : std::floor(*d));
        }
        if (f == "ROUND" && n.children.size() == 2) {
            Maybe v = eval(ctx, *n.children[0]);
            Maybe digits = eval(ctx, *n.children[1]);
            if (!v || !digits)
                return std::nullopt;
            auto d = toNumber(*v);
            auto k = toNumber(*digits);
            if (!d || !k)
                return errorValue("#VALUE!");
            const double scale = std::pow(10.0, std::trunc(*k));
            return number(std::round(*d * scale) / scale);
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

Formula::Formula() = default;
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;
Formula::~Formula() = default;

Formula Formula::parse(const std::string& text, const WorkbookModel* workbook)
{
    Parser parser(text, workbook);
    Formula f;
    f.m_root = parser.parseAll();
    return f;
}

std::string Formula::text(int dRow, int dCol) const
{
    std::string out;
    write(out, *m_root, dRow, dCol);
    return out;
}

std::optional<Formula::Value> Formula::evaluate(const WorkbookModel& workbook, const Sheet& sheet, int dRow,
                                                int dCol) const
{
    Context ctx{workbook, sheet, dRow, dCol};
    Maybe v = eval(ctx, *m_root);
    if (v && isEmptyMarker(*v)) {
        v->text.clear();
        v->number = 0;
    }
    return v;
}

std::vector<std::string> Formula::names() const
{
    std::vector<std::string> out;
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
        std::string prefix = first;
        if (!second.empty())
            prefix += ":" + second;
        const bool quote = sheetNameNeedsQuotes(first) || (!second.empty() && sheetNameNeedsQuotes(second));
        out += text.substr(last, r.begin - last);
        if (quote) {
            out += '\'';
            for (char c : prefix) {
                if (c == '\'')
                    out += '\'';
                out += c;
            }
            out += '\'';
        } else {
            out += prefix;
        }
        out += '!';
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

// False when the moved reference leaves the sheet.
bool appendMoved(std::string& out, const WrittenRef& r, int dRow, int dCol)
{
    if (r.col) {
        const long long col = r.absCol ? r.col : static_cast<long long>(r.col) + dCol;
        if (col < 1 || col > kMaxColumns)
            return false;
        if (r.absCol)
            out += '$';
        out += columnName(static_cast<int>(col));
    }
    if (r.row) {
        const long long row = r.absRow ? r.row : static_cast<long long>(r.row) + dRow;
        if (row < 1 || row > kMaxRows)
            return false;
        if (r.absRow)
            out += '$';
        out += std::to_string(row);
    }
    return true;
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

} // namespace

std::string shiftFormulaText(const std::string& text, int dRow, int dCol)
{
    if (dRow == 0 && dCol == 0)
        return text;
    // A tokenizer that knows references and nothing else: function names, defined names, table
    // references and whatever a newer spreadsheet program writes pass through as they stand, so a
    // function this engine has never heard of cannot stop its arguments from moving.
    std::string out;
    out.reserve(text.size() + 16);
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            // A text, or a quoted sheet name; the quote doubled inside.
            size_t j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            out.append(text, i, j - i);
            i = j;
            continue;
        }
        if (c == '[') {
            // Another workbook ("[1]") or a table's columns ("Table1[[#This Row],[Amount]]"): as
            // written, nested brackets and the table's escape character "'" included.
            size_t j = i;
            int depth = 0;
            while (j < n) {
                if (text[j] == '\'' && j + 1 < n) {
                    j += 2;
                    continue;
                }
                if (text[j] == '[')
                    ++depth;
                else if (text[j] == ']' && --depth == 0) {
                    ++j;
                    break;
                }
                ++j;
            }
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
        if ((after < n && text[after] == '(') || isDigit(word.front()) || word.front() == '.') {
            // Whole rows ("7:9", "$7:$9") start with a digit too.
            WrittenRef a, b;
            if (end < n && text[end] == ':' && readWrittenRef(word, a) && !a.col) {
                const size_t end2 = wordEnd(text, end + 1);
                if (readWrittenRef(std::string_view(text.data() + end + 1, end2 - end - 1), b) && !b.col) {
                    std::string moved;
                    const bool ok =
                        appendMoved(moved, a, dRow, dCol) && (moved += ':', appendMoved(moved, b, dRow, dCol));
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
        bool ok = appendMoved(moved, a, dRow, dCol);
        if (pair) {
            moved += ':';
            ok = ok && appendMoved(moved, b, dRow, dCol);
        }
        // A reference moved off the sheet is what a spreadsheet program shows for it.
        out += ok ? moved : std::string("#REF!");
        i = next;
    }
    return out;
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

std::string quoteSheetName(const std::string& name)
{
    if (!sheetNameNeedsQuotes(name))
        return name;
    std::string out = "'";
    for (char c : name) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

} // namespace gatherly::xlsx
