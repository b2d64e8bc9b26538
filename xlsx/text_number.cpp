// A text taken as a number in arithmetic: the grammar of textAsNumber and the texts it leaves to the
// program that recalculates.
#include "xlsx/text_number.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace gatherly::xlsx {

namespace {

bool isBlank(QChar ch)
{
    const char16_t u = ch.unicode();
    return u == u' ' || u == 0x00A0 || u == 0x202F;
}

bool isDigit(QChar ch)
{
    return ch.unicode() >= u'0' && ch.unicode() <= u'9';
}

QStringView trimmedBlanks(QStringView s)
{
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);
    return s;
}

// An unsigned number: digits with "," between groups of three after the first group, an optional
// "." and decimals, an optional exponent. The whole of `s` or nothing; nullopt when it is none.
// `outOfRange` is set for a number too large for a double.
std::optional<double> unsignedNumber(QStringView s, bool& outOfRange)
{
    std::string ascii;
    qsizetype i = 0;
    const qsizetype n = s.size();
    int digits = 0;
    int group = -1; // digits since the last ","; -1 before the first one
    for (; i < n; ++i) {
        if (isDigit(s[i])) {
            ascii += char(s[i].unicode());
            ++digits;
            if (group >= 0)
                ++group;
        } else if (s[i] == u',') {
            if (digits == 0 || group == 0 || (group > 0 && group != 3))
                return std::nullopt;
            group = 0;
        } else {
            break;
        }
    }
    if (group >= 0 && group != 3)
        return std::nullopt;
    if (i < n && s[i] == u'.') {
        ascii += '.';
        for (++i; i < n && isDigit(s[i]); ++i) {
            ascii += char(s[i].unicode());
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ascii += char(s[i++].unicode());
        int exponentDigits = 0;
        for (; i < n && isDigit(s[i]); ++i, ++exponentDigits)
            ascii += char(s[i].unicode());
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
        outOfRange = true;
        return std::nullopt;
    }
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

// A text that is no number by the grammar but that the recalculating program may still read as one
// by its locale or its own rules: a date, a time, an amount of money, a logical word.
bool readByTheProgram(QStringView s)
{
    if (s.compare(u"TRUE", Qt::CaseInsensitive) == 0 || s.compare(u"FALSE", Qt::CaseInsensitive) == 0)
        return true;
    bool digit = false;
    bool marker = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        digit = digit || isDigit(s[i]);
        if (u == u'/' || u == u':' || u == u'$' || u == u'\\' || u == 0x20A9 /* ₩ */ || u == 0xFFE6 /* ￦ */ ||
            u == 0x20AC /* € */ || u == 0x00A3 /* £ */ || u == 0x00A5 /* ¥ */)
            marker = true;
        // "2024-01-05": a "-" between digits.
        if (u == u'-' && i > 0 && i + 1 < s.size() && isDigit(s[i - 1]) && isDigit(s[i + 1]))
            marker = true;
    }
    return digit && marker;
}

} // namespace

TextAsNumber textAsNumber(QStringView text)
{
    TextAsNumber out;
    QStringView s = trimmedBlanks(text);
    if (s.isEmpty()) {
        out.kind = TextAsNumber::Number;
        return out;
    }
    const QStringView whole = s;
    bool percent = false;
    if (s.back() == u'%') {
        percent = true;
        s = trimmedBlanks(s.chopped(1));
    }
    bool negative = false;
    if (s.size() >= 2 && s.front() == u'(' && s.back() == u')') {
        negative = true;
        s = trimmedBlanks(s.mid(1, s.size() - 2));
    } else if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = trimmedBlanks(s.mid(1));
    }
    bool outOfRange = false;
    const std::optional<double> number = unsignedNumber(s, outOfRange);
    if (!number) {
        out.kind = outOfRange || readByTheProgram(whole) ? TextAsNumber::Unknown : TextAsNumber::NotANumber;
        return out;
    }
    out.kind = TextAsNumber::Number;
    out.value = (negative ? -*number : *number) / (percent ? 100.0 : 1.0);
    return out;
}

} // namespace gatherly::xlsx
