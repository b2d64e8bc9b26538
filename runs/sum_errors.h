#pragma once
// After a run whose sum cells came out as error values, the log names the first source cell behind
// each of them, so the user knows which workbook and cell to open without checking every block.

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace gatherly {

// Whether a cell value is one of the format's error values (#N/A, #DIV/0!, ...): the engine gives an
// error cell's value as its text.
bool isErrorValue(const QVariant& value);

// Whether a value breaks a sum of "+" terms: an error value, or a text that is not a plain number
// (a plain number's text is taken as the number). Booleans count as 1 and 0; empty cells as 0.
bool breaksAPlusChain(const QVariant& value);

// Collects the lines for the run log: at most kMaxSumErrorLines sum cells are named, then one line
// says how many more there are, then a line points to the value check.
class SumErrorReport {
public:
    static constexpr int kMaxSumErrorLines = 20;

    // sumCell: the sum cell's address in the result ("C37"); error: its value ("#VALUE!"); source:
    // the file and cell behind it ("학교2.xlsx C7"), and what that cell holds, or nothing when no
    // single cell could be named.
    void add(const QString& sumCell, const QString& error, const std::optional<QString>& source,
             const QVariant& sourceValue);
    // Logs the collected lines through `log`; nothing when no sum cell was an error.
    void logTo(const std::function<void(const QString&)>& log) const;
    bool empty() const { return m_count == 0; }

private:
    QStringList m_lines;
    int m_count = 0;
};

} // namespace gatherly
