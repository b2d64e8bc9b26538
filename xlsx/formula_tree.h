// The parsed shape of a formula, shared by the parser (formula.cpp), the evaluator
// (formula_eval.cpp) and nothing else: internal to xlsx/.
#pragma once

#include "xlsx/formula.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace gatherly::xlsx::formula_detail {

inline QString q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool isNameByte(char c)
{
    return isAsciiLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

struct RefPart {
    int row = 0; // 0 when the part names whole columns
    int col = 0; // 0 when the part names whole rows
    bool absRow = false, absCol = false;
};

} // namespace gatherly::xlsx::formula_detail

namespace gatherly::xlsx {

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
    formula_detail::RefPart a, b;
    bool isArea = false;
};

} // namespace gatherly::xlsx
