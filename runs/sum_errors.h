#pragma once
// After a run whose sum cells came out as error values, the log names the first source cell behind
// each of them, so the user knows which workbook and cell to open without checking every block.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace gatherly {

// Whether a cell value is one of the format's error values (#N/A, #DIV/0!, ...): the engine gives an
// error cell's value as its text.
bool isErrorValue(const QVariant& value);

// Whether a value breaks a sum of "+" terms: an error value, or a text that arithmetic cannot take
// as a number (a word, "12명"; "1,234", " 12 " and the empty text are numbers there, as the engine and
// a recalculating program take them). Booleans count as 1 and 0; empty cells as 0.
bool breaksAPlusChain(const QVariant& value);

// One source cell behind a sum cell's error: the file and cell ("학교2.xlsx C7") and what it holds.
struct SumErrorSource {
    QString where;
    QVariant held;
};

// Collects the lines for the run log: at most kMaxSumErrorLines sum cells are named, then one line
// says how many more there are, then a line points to the value check.
class SumErrorReport {
public:
    static constexpr int kMaxSumErrorLines = 20;
    // Source cells named on one sum cell's line; a last word counts the others.
    static constexpr int kMaxSourcesPerLine = 3;

    // sumCell: the sum cell's address in the result ("C37"); error: its value ("#VALUE!"); sources:
    // every cell behind it, in the order the sum meets them (none when no cell could be named).
    void add(const QString& sumCell, const QString& error, const QList<SumErrorSource>& sources);
    // Logs the collected lines through `log`; nothing when no sum cell was an error.
    void logTo(const std::function<void(const QString&)>& log) const;
    bool empty() const { return m_count == 0; }

private:
    QStringList m_lines;
    int m_count = 0;
};

} // namespace gatherly
