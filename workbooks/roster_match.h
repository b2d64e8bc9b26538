#pragma once
// Which institution of the roster sent a returned workbook. Names are compared the way Korean
// offices write them: blanks, brackets and punctuation do not count, letter case neither, and the
// long forms of the school kinds equal their short ones ("초등학교" = "초", "중학교" = "중",
// "고등학교" = "고", "유치원" = "유"). In a text that holds more than a name (a file name, a cell
// that reads "학교명: 가람초등학교"), the longest roster name found wins; two institutions found
// equally long is ambiguous, never a guess.

#include "workbooks/roster.h"

#include <QHash>
#include <QList>
#include <QString>

namespace gatherly {

// The comparable form of a name: "(가람 초등학교)" -> "가람초".
QString normalizeInstitutionName(const QString& name);

struct RosterMatch {
    int entry = -1;        // index into Roster::entries, or -1
    QList<int> candidates; // when ambiguous: the institutions found equally well, in roster order
    QString how;           // how the match was made (or why none was), in Korean
    bool matched() const { return entry >= 0; }
    bool ambiguous() const { return entry < 0 && candidates.size() > 1; }
};

class RosterMatcher {
public:
    explicit RosterMatcher(const Roster& roster);

    // A file name (with or without its folder and extension): a code of the roster standing alone
    // in it first, else the longest roster name or alias found in it.
    RosterMatch matchFileName(const QString& fileName) const;
    // The text of the identity cell `cell`: a label before a colon is passed over; the name must be
    // the cell's whole text or, failing that, the longest roster name found in it.
    RosterMatch matchCellText(const QString& text, const QString& cell) const;

private:
    struct Key {
        int entry;
        bool alias;
    };
    // The institutions found in `normal`, longest key first; how names the source ("파일명").
    RosterMatch longestIn(const QString& normal, const QString& source) const;
    RosterMatch fromKeys(const QList<Key>& keys, const QString& source) const;

    const Roster& m_roster;
    QHash<QString, QList<Key>> m_keys;  // normalized name or alias -> institutions
    QHash<QString, QList<int>> m_codes; // upper-cased code -> institutions
    QList<int> m_keyLengths;            // the distinct key lengths, longest first
};

} // namespace gatherly
