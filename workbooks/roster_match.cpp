/*
 * Decides which roster entry a returned file belongs to. The constructor indexes each name and
 * alias under its normalized form and each code trimmed and upper-cased, and keeps the distinct
 * key lengths longest first. The matcher holds the roster by reference, so the roster must outlive
 * it. File names try codes standing alone, then the longest-key scan; cell text tries an exact
 * key, then a code, then the same scan. Whatever the path, fromKeys turns one distinct entry into
 * a match and several into an ambiguous result.
 */
#include "workbooks/roster_match.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <utility>

namespace gatherly {

namespace {

// The long form of each school kind and the short one offices write for it.
const std::pair<QString, QString> kShortForms[] = {
    {QStringLiteral("초등학교"), QStringLiteral("초")},
    {QStringLiteral("중학교"), QStringLiteral("중")},
    {QStringLiteral("고등학교"), QStringLiteral("고")},
    {QStringLiteral("유치원"), QStringLiteral("유")},
};

// A key shorter than this (one syllable) would be found in almost any file name.
constexpr int kMinKeyLength = 2;

// Joins the entries' roster names with ", " for the ambiguity message; every index must be a valid
// position in the roster.
QString institutionNames(const Roster& roster, const QList<int>& entries)
{
    QStringList names;
    for (const int entry : entries)
        names << roster.entries.at(entry).name;
    return names.join(QStringLiteral(", "));
}

// The runs of Latin letters and digits in a text, upper-cased: where a code stands alone.
QStringList codeRuns(const QString& text)
{
    QStringList runs;
    QString run;
    for (const QChar c : text) {
        // Digits extend a run whatever their script, but letters only when ASCII, so Hangul splits
        // codes apart: "가람초A12_2024" gives "A12" and "2024".
        if (c.isDigit() || (c.unicode() < 128 && c.isLetter()))
            run += c.toUpper();
        else if (!run.isEmpty())
            runs << std::exchange(run, QString());
    }
    if (!run.isEmpty())
        runs << run;
    return runs;
}

} // namespace

QString normalizeInstitutionName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    // Blanks, punctuation and symbols go before the school kinds are shortened, so a long form
    // split by a space still collapses: "(가람 초등학교)" becomes "가람초등학교", then "가람초".
    for (const QChar c : name) {
        if (c.isSpace() || c.isPunct() || c.isSymbol())
            continue;
        out += c.toLower();
    }
    for (const auto& [longForm, shortForm] : kShortForms)
        out.replace(longForm, shortForm);
    return out;
}

RosterMatcher::RosterMatcher(const Roster& roster) : m_roster(roster)
{
    QList<int> lengths;
    // A key under two characters is dropped, so an alias "초" is never indexed. Each entry appears
    // once per key, so when a name and an alias normalize alike, only the name's non-alias key is
    // kept.
    const auto add = [&](const QString& text, int entry, bool alias) {
        const QString key = normalizeInstitutionName(text);
        if (key.size() < kMinKeyLength)
            return;
        QList<Key>& keys = m_keys[key];
        for (const Key& known : keys)
            if (known.entry == entry)
                return;
        keys << Key{entry, alias};
        if (!lengths.contains(int(key.size())))
            lengths << int(key.size());
    };
    for (int i = 0; i < roster.entries.size(); ++i) {
        const RosterEntry& entry = roster.entries.at(i);
        add(entry.name, i, false);
        for (const QString& alias : entry.aliases)
            add(alias, i, true);
        // Roster codes are compared trimmed and upper-cased, so " a12 " in the roster meets "A12"
        // in a file name. Two entries sharing a code both stay under it.
        const QString code = entry.code.trimmed().toUpper();
        if (!code.isEmpty() && !m_codes.value(code).contains(i))
            m_codes[code] << i;
    }
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    m_keyLengths = lengths;
}

RosterMatch RosterMatcher::fromKeys(const QList<Key>& keys, const QString& source) const
{
    RosterMatch match;
    QList<int> entries;
    bool alias = false;
    // One entry can arrive through several keys or positions but is counted once; any alias among
    // them marks the match "(별칭)". Sorting leaves candidates in roster order.
    for (const Key& key : keys) {
        if (!entries.contains(key.entry))
            entries << key.entry;
        alias = alias || key.alias;
    }
    std::sort(entries.begin(), entries.end());
    if (entries.size() == 1) {
        match.entry = entries.first();
        match.how = alias ? source + QStringLiteral("(별칭)") : source;
    } else {
        match.candidates = entries;
        match.how =
            source + QStringLiteral(": ") + institutionNames(m_roster, entries) + QStringLiteral("에 똑같이 맞습니다");
    }
    return match;
}

RosterMatch RosterMatcher::longestIn(const QString& normal, const QString& source) const
{
    for (const int length : m_keyLengths) {
        if (length > normal.size())
            continue;
        QList<Key> found;
        // Every window of this length is looked up. With keys "가람" and "가람초", the text "2024가람초제출"
        // hits "가람초" at length 3 and never reaches length 2. Different entries found at one length
        // are ambiguous.
        for (qsizetype at = 0; at + length <= normal.size(); ++at) {
            const auto it = m_keys.constFind(normal.mid(at, length));
            if (it != m_keys.constEnd())
                found << *it;
        }
        if (!found.isEmpty())
            return fromKeys(found, source);
    }
    RosterMatch none;
    none.how = source + QStringLiteral("에 명단의 이름이 없습니다");
    return none;
}

RosterMatch RosterMatcher::matchFileName(const QString& fileName) const
{
    const QString base = QFileInfo(fileName).completeBaseName();
    const QString source = QStringLiteral("파일명");
    // A code counts only when a whole run equals it. Runs naming several entries give an ambiguous
    // result without consulting names.
    if (!m_codes.isEmpty()) {
        QList<int> byCode;
        for (const QString& run : codeRuns(base))
            for (const int entry : m_codes.value(run))
                if (!byCode.contains(entry))
                    byCode << entry;
        if (byCode.size() == 1) {
            RosterMatch match;
            match.entry = byCode.first();
            match.how = source + QStringLiteral("(코드)");
            return match;
        }
        if (byCode.size() > 1) {
            QList<Key> keys;
            for (const int entry : byCode)
                keys << Key{entry, false};
            return fromKeys(keys, source + QStringLiteral("(코드)"));
        }
    }
    return longestIn(normalizeInstitutionName(base), source);
}

RosterMatch RosterMatcher::matchCellText(const QString& text, const QString& cell) const
{
    const QString source = QStringLiteral("식별셀 ") + cell;
    QString name = text;
    // "학교명: 가람초등학교" or "학교명 : 가람초" (a full-width colon too): the label goes.
    const qsizetype colon = std::max(name.lastIndexOf(QLatin1Char(':')), name.lastIndexOf(QChar(0xFF1A)));
    if (colon >= 0)
        name = name.mid(colon + 1);
    const QString normal = normalizeInstitutionName(name);
    if (normal.isEmpty()) {
        RosterMatch none;
        none.how = source + QStringLiteral("이 비어 있습니다");
        return none;
    }
    const auto exact = m_keys.constFind(normal);
    if (exact != m_keys.constEnd())
        return fromKeys(*exact, source);
    // The code comes from the unnormalized text, because normalizing would lower-case it and never
    // meet the upper-cased codes.
    const QString code = name.trimmed().toUpper();
    if (m_codes.contains(code)) {
        QList<Key> keys;
        for (const int entry : m_codes.value(code))
            keys << Key{entry, false};
        return fromKeys(keys, source + QStringLiteral("(코드)"));
    }
    return longestIn(normal, source);
}

} // namespace gatherly
