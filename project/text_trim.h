#pragma once
// "Blank" in the project's checks means empty once blanks and control characters are removed at both
// ends (every character up to U+0020), the way the checks were always written.

#include <QString>

namespace gatherly {

inline QString trimText(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

inline bool isBlank(const QString& text)
{
    return trimText(text).isEmpty();
}

} // namespace gatherly
