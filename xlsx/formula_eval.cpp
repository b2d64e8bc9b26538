// The evaluator: the value a parsed formula takes over a workbook's cells, as a spreadsheet program
// would compute it, with "unknown" spreading upwards where a value cannot be known here.
#include "xlsx/formula.h"

#include "xlsx/formula_tree.h"
#include "xlsx/text_number.h"
#include "xlsx/workbook_model.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace gatherly::xlsx {

using namespace formula_detail;

namespace {

// Evaluation: values, with "unknown" (nullopt) spreading upwards.
using Value = Formula::Value;
using Maybe = std::optional<Value>;

// Builds an Error value whose text is the code a spreadsheet program shows, such as "#VALUE!"; its
// number stays 0.
Value errorValue(const char* e)
{
    Value v;
    v.kind = Value::Error;
    v.text = e;
    return v;
}

// The kind stays Number and the text stays empty, so a computed number is never mistaken for the
// empty-cell marker.
Value number(double d)
{
    Value v;
    v.number = d;
    return v;
}

// Carries the workbook, the sheet the formula stands on, and the offsets for relative parts
// through every recursive eval call.
struct Context {
    const WorkbookModel& book;
    const Sheet& sheet;
    int dRow, dCol;
};

// An absolute part ignores the offset: relative row 3 with dRow 2 gives 5, while $3 stays 3.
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
    // Without a sheet prefix the reference points into the sheet the formula stands on.
    if (!n.hasSheet)
        return {&ctx.sheet};
    // Tries the exact lookup first, then scans the sheets ignoring letter case; the scan keeps the
    // last index that matches.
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
    // A name that matches no sheet gives an empty list, which callers treat as unknown.
    if (first < 0 || last < 0)
        return {};
    std::vector<const Sheet*> out;
    // A span written in either order, such as "Mar:Jan" or "Jan:Mar", covers the same sheets in
    // workbook order.
    for (int i = std::min(first, last); i <= std::max(first, last); ++i)
        out.push_back(ctx.book.sheets[static_cast<size_t>(i)].get());
    return out;
}

// Value of one stored cell; nullopt when a formula there has no value yet. Empty cells give an
// empty text with kind Number and `text` "\x01" as a marker of emptiness.
Maybe cellValue(const WorkbookModel& book, const Cell* c)
{
    // An Empty cell flagged emptyText holds a formula whose result is "", so it reads as a Text
    // value with no characters.
    if (c && c->type == CellType::Empty && c->emptyText) {
        // A formula whose value is the empty text (="").
        Value v;
        v.kind = Value::Text;
        return v;
    }
    if (!c || c->type == CellType::Empty) {
        // An Empty cell that has a formula index has not been computed yet, so its value is
        // unknown.
        if (c && c->formula >= 0)
            return std::nullopt;
        // A missing or empty cell becomes the marker: kind Number and number 0, so arithmetic
        // reads it as 0, while aggregates can skip it by its text.
        Value v;
        v.text = "\x01";
        return v;
    }
    Value v;
    // Booleans keep 0 or 1 in `number`; string and error texts are looked up by index in the
    // workbook's shared strings.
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
    // A part with row or column 0 covers whole columns or rows. For "B:D", rows run from 1 to
    // kMaxRows and columns from 2 to 4.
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
    // Corners given in reverse, such as B5:A1, are put in order so they cover the same rectangle.
    if (r1 > r2)
        std::swap(r1, r2);
    if (c1 > c2)
        std::swap(c1, c2);
    for (const Sheet* s : sheets) {
        // The binary searches need rows and cells sorted by index. Only stored cells are visited,
        // so a whole-column area costs no more than its stored cells.
        auto it = std::lower_bound(s->rows.begin(), s->rows.end(), r1, [](const Row& r, int v) { return r.index < v; });
        for (; it != s->rows.end() && it->index <= r2; ++it) {
            auto c = std::lower_bound(it->cells.begin(), it->cells.end(), c1,
                                      [](const Cell& x, int v) { return x.col < v; });
            for (; c != it->cells.end() && c->col <= c2; ++c) {
                // One uncomputed formula cell makes the whole result unknown, even when fn has
                // already seen earlier cells.
                Maybe v = cellValue(ctx.book, &*c);
                if (!v)
                    return false;
                // Empty cells are skipped, so they are neither counted nor passed to fn.
                if (!isEmptyMarker(*v))
                    fn(*v);
            }
        }
    }
    return true;
}

// Declared ahead because aggregate and ofNumber call back into eval.
Maybe eval(const Context& ctx, const FormulaNode& n);

// A value in arithmetic: its number, #VALUE!, or unknown here (a text the recalculating program
// reads by its locale).
struct AsNumber {
    // The kind defaults to NotANumber, so a plain `return {}` means #VALUE!.
    enum Kind { Number, NotANumber, Unknown } kind = NotANumber;
    double value = 0;
    explicit operator bool() const { return kind == Number; }
    double operator*() const { return value; }
};

AsNumber toNumber(const Value& v)
{
    // TRUE and FALSE count as 1 and 0, and the empty marker counts as 0.
    if (v.kind == Value::Number || v.kind == Value::Boolean)
        return {AsNumber::Number, isEmptyMarker(v) ? 0.0 : v.number};
    if (v.kind == Value::Text) {
        // How a text reads as a number is decided by textAsNumber; Unknown stands for a text whose
        // number depends on the reader's locale.
        const TextAsNumber read = textAsNumber(QString::fromStdString(v.text));
        switch (read.kind) {
        case TextAsNumber::Number: return {AsNumber::Number, read.value};
        case TextAsNumber::Unknown: return {AsNumber::Unknown, 0};
        case TextAsNumber::NotANumber: break;
        }
    }
    return {};
}

// Aggregates the arguments of SUM-like functions: references count numbers only, typed values
// count when they are numbers.
bool aggregate(const Context& ctx, const FormulaNode& fn, std::vector<double>& numbers, int& nonEmpty, Value& error)
{
    for (const auto& arg : fn.children) {
        if (arg->kind == FormulaNode::Reference) {
            bool bad = false;
            // Each non-empty cell is counted in nonEmpty. Only the first error is kept, and texts
            // and booleans inside references are ignored.
            const bool ok = forEachCell(ctx, *arg, [&](const Value& v) {
                ++nonEmpty;
                if (v.kind == Value::Error && !bad) {
                    bad = true;
                    error = v;
                } else if (v.kind == Value::Number) {
                    numbers.push_back(v.number);
                }
            });
            // An unknown cell takes precedence over an error already seen in the same reference.
            if (!ok)
                return false;
            // The first error ends the work, so later arguments are never evaluated and cannot
            // turn the result unknown.
            if (bad)
                return true;
            continue;
        }
        // A typed argument counts when it reads as a number: "3" counts as 3 and TRUE as 1. A text
        // like "x" gives #VALUE!, so SUM(A1:A2,"x") is #VALUE!.
        Maybe v = eval(ctx, *arg);
        if (!v)
            return false;
        if (v->kind == Value::Error) {
            error = *v;
            return true;
        }
        ++nonEmpty;
        const AsNumber d = toNumber(*v);
        if (d.kind == AsNumber::Unknown)
            return false;
        if (!d) {
            error = errorValue("#VALUE!");
            return true;
        }
        numbers.push_back(*d);
    }
    return true;
}

// A function of one number: the argument's own error, or #VALUE! for a text that is no number,
// is the result instead; a text whose number depends on the reader's locale leaves it unknown.
template <typename Op>
Maybe ofNumber(const Context& ctx, const FormulaNode& argument, Op op)
{
    // An unknown or error argument passes through unchanged as the result.
    Maybe v = eval(ctx, argument);
    if (!v || v->kind == Value::Error)
        return v;
    const AsNumber d = toNumber(*v);
    if (d.kind == AsNumber::Unknown)
        return std::nullopt;
    if (!d)
        return errorValue("#VALUE!");
    return number(op(*d));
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
    // Defined names are not resolved here, so their value is unknown.
    case FormulaNode::Name: return std::nullopt;
    case FormulaNode::Paren: return eval(ctx, *n.children[0]);
    case FormulaNode::Reference: {
        // A bare area or a span of sheets has no single value to take here.
        if (n.isArea || !n.sheet2.empty())
            return std::nullopt;
        if (!n.a.row || !n.a.col)
            return std::nullopt;
        const auto sheets = referencedSheets(ctx, n);
        if (sheets.size() != 1)
            return std::nullopt;
        // findCell's result goes straight to cellValue, which reads a null cell as the empty
        // marker.
        return cellValue(ctx.book, sheets[0]->findCell(partRow(n.a, ctx.dRow), partCol(n.a, ctx.dCol)));
    }
    // Only "-" negates; any other sign (unary "+") keeps the value.
    case FormulaNode::Unary: return ofNumber(ctx, *n.children[0], [&n](double d) { return n.text == "-" ? -d : d; });
    case FormulaNode::Percent:
        // n.number counts the percent signs: 50%% gives 50 / 100^2 = 0.005.
        return ofNumber(ctx, *n.children[0], [&n](double d) { return d / std::pow(100.0, n.number); });
    case FormulaNode::Binary: {
        // All operands are evaluated first, so an unknown operand makes the result unknown even
        // when an error stands further left.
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
        // Folds left to right in stored order, with ops[i-1] joining the running value and
        // values[i]. For 10-4-3 the running value goes 10, then 6, then 3.
        Value acc = values[0];
        for (size_t i = 1; i < values.size(); ++i) {
            // Errors are checked left to right, so the leftmost error becomes the result.
            if (acc.kind == Value::Error)
                return acc;
            if (values[i].kind == Value::Error)
                return values[i];
            const AsNumber a = toNumber(acc);
            const AsNumber b = toNumber(values[i]);
            if (a.kind == AsNumber::Unknown || b.kind == AsNumber::Unknown)
                return std::nullopt;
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
        // SUM, AVERAGE, MIN, MAX and COUNT share one pass over their arguments.
        if (f == "SUM" || f == "AVERAGE" || f == "MIN" || f == "MAX" || f == "COUNT") {
            std::vector<double> numbers;
            int nonEmpty = 0;
            Value error;
            // A Number kind marks "no error yet"; aggregate replaces it with the first Error it
            // finds.
            error.kind = Value::Number;
            if (!aggregate(ctx, n, numbers, nonEmpty, error))
                return std::nullopt;
            if (error.kind == Value::Error)
                return error;
            // COUNT counts only the numbers collected: numeric cells plus typed arguments that
            // read as numbers.
            if (f == "COUNT")
                return number(static_cast<double>(numbers.size()));
            if (f == "SUM") {
                double s = 0;
                for (double d : numbers)
                    s += d;
                return number(s);
            }
            // With no numbers, AVERAGE gives #DIV/0!, while MIN and MAX give 0.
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
        // INT floors rather than truncates, so INT(-2.5) is -3.
        if ((f == "ABS" || f == "INT") && n.children.size() == 1)
            return ofNumber(ctx, *n.children[0], [&f](double d) { return f == "ABS" ? std::fabs(d) : std::floor(d); });
        if (f == "ROUND" && n.children.size() == 2) {
            Maybe v = eval(ctx, *n.children[0]);
            Maybe digits = eval(ctx, *n.children[1]);
            if (!v || !digits)
                return std::nullopt;
            const AsNumber d = toNumber(*v);
            const AsNumber k = toNumber(*digits);
            if (d.kind == AsNumber::Unknown || k.kind == AsNumber::Unknown)
                return std::nullopt;
            if (!d || !k)
                return errorValue("#VALUE!");
            // The digit count is truncated toward zero. ROUND(2.345,1.9) uses scale 10 and gives
            // 2.3. ROUND(1234,-2) uses scale 0.01 and gives 1200.
            const double scale = std::pow(10.0, std::trunc(*k));
            return number(std::round(*d * scale) / scale);
        }
        // Any other function, or a known one with another argument count, is left unknown.
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

std::optional<Formula::Value> Formula::evaluate(const WorkbookModel& workbook, const Sheet& sheet, int dRow,
                                                int dCol) const
{
    Context ctx{workbook, sheet, dRow, dCol};
    Maybe v = eval(ctx, *m_root);
    // The empty marker leaves as a plain 0 with empty text, so a formula pointing only at an empty
    // cell shows 0.
    if (v && isEmptyMarker(*v)) {
        v->text.clear();
        v->number = 0;
    }
    return v;
}

} // namespace gatherly::xlsx
