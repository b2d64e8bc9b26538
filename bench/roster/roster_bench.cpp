// Times the matching of N returned file names against a roster of N institutions (the names as
// offices write them: long and short school kinds, brackets, years, "수정본", codes alone), the
// roster's index built inside the timing. Prints the median of the rounds and how the files fell.

#include "workbooks/roster_match.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace gatherly;

namespace {

const QStringList kSyllables = {QStringLiteral("가"), QStringLiteral("나"), QStringLiteral("다"), QStringLiteral("라"),
                                QStringLiteral("마"), QStringLiteral("바"), QStringLiteral("사"), QStringLiteral("아"),
                                QStringLiteral("자"), QStringLiteral("차"), QStringLiteral("카"), QStringLiteral("타"),
                                QStringLiteral("파"), QStringLiteral("하"), QStringLiteral("람"), QStringLiteral("솔"),
                                QStringLiteral("빛"), QStringLiteral("온"), QStringLiteral("별"), QStringLiteral("샘")};
// Picked by the same i % 4 as kShort below, so both lists must keep the same order and length.
const QStringList kLong = {QStringLiteral("초등학교"), QStringLiteral("중학교"), QStringLiteral("고등학교"),
                           QStringLiteral("유치원")};
const QStringList kShort = {QStringLiteral("초"), QStringLiteral("중"), QStringLiteral("고"), QStringLiteral("유")};

// A distinct three-syllable place name for each i below 20^3.
QString placeName(int i)
{
    // Reads i as three base-20 digits, lowest first: i = 14 takes syllables 14, 0 and 0.
    return kSyllables.at(i % 20) + kSyllables.at((i / 20) % 20) + kSyllables.at((i / 400) % 20);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // std::atoi gives 0 for text, so a zero, negative or non-numeric argument becomes 1.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    Roster roster;
    QStringList files;
    for (int i = 0; i < n; ++i) {
        // Four consecutive entries share one place. Because 7 and 8000 share no factor, stepping i
        // / 4 by 7 modulo 8000 visits all 8000 names before repeating, so places stay distinct up
        // to n = 32000. For example, i = 9 gives 2 * 7 = 14.
        const QString place = placeName(i / 4 * 7 % 8000);
        RosterEntry entry;
        // i % 3 chooses the roster's spelling apart from the file's: i = 3 gets the short kind in
        // the roster.
        entry.name = place + (i % 3 ? kLong.at(i % 4) : kShort.at(i % 4));
        entry.code = QString::number(7000000 + i);
        entry.row = i + 2;
        roster.entries << entry;
        // i % 4 picks both the kind and the file name's shape, so each file names its own entry's
        // kind, though its spelling may differ.
        switch (i % 4) {
        case 0: files << place + kShort.at(i % 4) + QStringLiteral("_학생현황.xlsx"); break;
        case 1:
            files << QStringLiteral("(") + place + kLong.at(i % 4) + QStringLiteral(") 학생현황 수정본.xlsx");
            break;
        case 2: files << QStringLiteral("2026 학생현황-") + place + kShort.at(i % 4) + QStringLiteral(".xlsx"); break;
        default: files << entry.code + QStringLiteral(".xlsx"); break;
        }
    }

    std::vector<double> times;
    int matched = 0, ambiguous = 0, none = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Built anew each round, so every timing includes the index.
        const RosterMatcher matcher(roster);
        // Only the last round's counts are printed.
        matched = ambiguous = none = 0;
        for (const QString& file : files) {
            const RosterMatch match = matcher.matchFileName(file);
            if (match.matched())
                ++matched;
            else if (match.ambiguous())
                ++ambiguous;
            else
                ++none;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With an even count of rounds this is the upper middle time. rounds is at least 1, so times
    // is never empty.
    std::printf("roster_bench: %d files against %d names, median of %d rounds: %.1f ms (fastest %.1f, slowest %.1f)\n",
                n, n, rounds, times.at(times.size() / 2), times.front(), times.back());
    std::printf("matched %d, ambiguous %d, none %d\n", matched, ambiguous, none);
    return 0;
}
