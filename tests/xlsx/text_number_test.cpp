// Texts in arithmetic: what the engine takes as a number, as LibreOffice Calc recalculates the same
// formula (the table was read off its recalculation), and what the evaluator then caches.
#include "xlsx/text_number.h"
#include "xlsx/xlsx_automation.h"
#include "tests/fixtures/fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace gatherly;

namespace {

// Short names for the three kinds textAsNumber can report.
constexpr auto kNumber = xlsx::TextAsNumber::Number;
constexpr auto kNotANumber = xlsx::TextAsNumber::NotANumber;
constexpr auto kUnknown = xlsx::TextAsNumber::Unknown;

// Each text goes through textAsNumber and its kind is compared. The value is compared only when
// the kind is Number.
TEST(TextAsNumber, FollowsARecalculatingProgram)
{
    struct Case {
        const char* text;
        xlsx::TextAsNumber::Kind kind;
        double value;
    };
    // Accepted forms include commas followed by three digits, parentheses or a sign for negatives,
    // a percent sign that divides by 100, trimmed no-break spaces and the empty text as 0. For
    // example, "1,234%" reads 1234 and then divides to 12.34. Rejected forms include tabs, the
    // ideographic space, full-width digits, misplaced commas and doubled signs. Unknown covers
    // dates, times, fractions, currencies, truth words and "1e400", which overflows.
    const std::vector<Case> cases = {
        {"1,234", kNumber, 1234},
        {" 12 ", kNumber, 12},
        {"(123)", kNumber, -123},
        {"12,345.6", kNumber, 12345.6},
        {"12%", kNumber, 0.12},
        {"1,200", kNumber, 1200},
        {"15\u00A0", kNumber, 15},
        {"", kNumber, 0},
        {"\u00A0 ", kNumber, 0},
        {"\u202F12", kNumber, 12},
        {"1,234,567", kNumber, 1234567},
        {"1234,567", kNumber, 1234567},
        {" (1,234.5) ", kNumber, -1234.5},
        {"( 12 )", kNumber, -12},
        {"(12)%", kNumber, -0.12},
        {"12 %", kNumber, 0.12},
        {"1,234%", kNumber, 12.34},
        {"-12%", kNumber, -0.12},
        {"- 5", kNumber, -5},
        {"+5", kNumber, 5},
        {".5", kNumber, 0.5},
        {"5.", kNumber, 5},
        {"1,000.", kNumber, 1000},
        {"1e3", kNumber, 1000},
        {"1.5E-2", kNumber, 0.015},
        {"1,234e3", kNumber, 1234000},
        {"0012", kNumber, 12},
        {"abc", kNotANumber, 0},
        {"12명", kNotANumber, 0},
        {"１２", kNotANumber, 0},
        {"'12", kNotANumber, 0},
        {"\u300012", kNotANumber, 0},
        {"\t12", kNotANumber, 0},
        {"1 234", kNotANumber, 0},
        {"1,2", kNotANumber, 0},
        {"12,34", kNotANumber, 0},
        {",123", kNotANumber, 0},
        {"1,23,456", kNotANumber, 0},
        {"1.234.567", kNotANumber, 0},
        {"1,234.5,6", kNotANumber, 0},
        {"-(12)", kNotANumber, 0},
        {"(-12)", kNotANumber, 0},
        {"--5", kNotANumber, 0},
        {"(12", kNotANumber, 0},
        {"%12", kNotANumber, 0},
        {"12%%", kNotANumber, 0},
        {"12e", kNotANumber, 0},
        {"-", kNotANumber, 0},
        {".", kNotANumber, 0},
        {"0x10", kNotANumber, 0},
        {"NaN", kNotANumber, 0},
        // Read by the locale or the program's own words: left to the program that recalculates.
        {"1/2", kUnknown, 0},
        {"2024-01-05", kUnknown, 0},
        {"12:30", kUnknown, 0},
        {"$12", kUnknown, 0},
        {"₩1,000", kUnknown, 0},
        {"TRUE", kUnknown, 0},
        {"false", kUnknown, 0},
        {"1e400", kUnknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const xlsx::TextAsNumber read = xlsx::textAsNumber(QString::fromUtf8(c.text));
        EXPECT_EQ(read.kind, c.kind);
        if (c.kind == kNumber) {
            EXPECT_DOUBLE_EQ(read.value, c.value);
        }
    }
}

// The cached values of formulas over text cells: a number where the text is one, #VALUE! for a
// word, none for a date left to the program; a formula's empty text (="") is a value a sum skips.
TEST(TextAsNumber, CachedValuesOfFormulasOverTexts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("texts.xlsx"));
    // Cells are written as inline strings so they stay text. C8 gets raw cell XML: a string-typed
    // formula ="" with an empty cached value.
    fixtures::writeValueForm(path, QStringLiteral("S"),
                             {{QStringLiteral("B7"), fixtures::inlineText(QStringLiteral("1,234"))},
                              {QStringLiteral("B8"), fixtures::inlineText(QStringLiteral("(123)"))},
                              {QStringLiteral("B9"), fixtures::inlineText(QString())},
                              {QStringLiteral("B10"), fixtures::inlineText(QStringLiteral("abc"))},
                              {QStringLiteral("C7"), fixtures::inlineText(QStringLiteral("1/2"))},
                              {QStringLiteral("C8"), QByteArray(R"( t="str"><f>""</f><v></v></c>)")}});
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto sheet = app->openWorkbook(path)->worksheet(QStringLiteral("S"));
    struct Case {
        const char* formula;
        std::optional<QVariant> value; // nullopt: no cached value
    };
    // =B7+B8 is 1234 + (-123) = 1111, and =B9+B7 counts the empty text as 0. =B7+C7 has no cached
    // value because "1/2" is Unknown. SUM over B7:B10 skips the texts and gives 0.
    const std::vector<Case> cases = {
        {"=B7+B8", QVariant(1111.0)},    {"=-B8*2", QVariant(246.0)},
        {"=B9+B7", QVariant(1234.0)},    {"=B7+B10", QVariant(QStringLiteral("#VALUE!"))},
        {"=B7+C7", std::nullopt},        {"=SUM(B7:B10)", QVariant(0.0)},
        {"=SUM(C7:C9)", QVariant(93.0)}, {"=C8+1", QVariant(1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        // Every case reuses H1, and each setFormula replaces the previous one, so value() returns
        // the cached result of the current formula only.
        const auto cell = sheet->range(QStringLiteral("H1"));
        cell->setFormula(QString::fromUtf8(c.formula));
        const QVariant value = cell->value();
        if (!c.value) {
            // No cached value shows up as an invalid QVariant.
            EXPECT_FALSE(value.isValid());
            continue;
        }
        EXPECT_EQ(value.toString(), c.value->toString());
    }
    // C8's own cached value, the empty text of its ="" formula, reads back as an empty string, not
    // as no value.
    EXPECT_EQ(sheet->range(QStringLiteral("C8"))->value(), QVariant(QString()));
}

} // namespace
