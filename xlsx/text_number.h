#pragma once
// What a text cell counts as when a formula does arithmetic with it ("=C7+C11", "=-C7", "=C7*2"), as a
// spreadsheet program that recalculates the workbook takes it: "1,234", " 12 ", "(123)", "12%" and the
// empty text are numbers there, a word is #VALUE!. The evaluator caches what this gives, so programs
// that read the cached values show what one that recalculates shows. A SUM over a range still skips
// texts: that rule is the evaluator's, not this one's.

#include <QStringView>

namespace gatherly::xlsx {

struct TextAsNumber {
    enum Kind {
        Number,     // `value` is the number
        NotANumber, // the arithmetic gives #VALUE!
        // Read by the locale or the program (dates "1/2", times "12:30", currency "$12" or "₩12",
        // "TRUE"): the evaluator leaves the value to the program that recalculates.
        Unknown,
    };
    Kind kind = NotANumber;
    double value = 0;
};

// Blanks (space, no-break space, narrow no-break space) around the text and inside parentheses are
// dropped; then: an optional sign (blanks may follow it), digits with "," between groups of three
// after the first group, an optional "." and decimals, an optional exponent ("1e3"), an optional "%"
// (blanks may precede it). Parentheses around the number make it negative ("(1,234.5)", "(12)%").
// The empty text is 0.
TextAsNumber textAsNumber(QStringView text);

} // namespace gatherly::xlsx
