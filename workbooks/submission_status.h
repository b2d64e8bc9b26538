#pragma once
// Who has sent, who has not: the returned workbooks of the data folder set against the roster. Each
// institution has sent ("제출", one file), not sent ("미제출") or sent more than once ("중복": the
// newest file by modification time is taken, the others shown, those with the same bytes as the
// taken one marked "같은 내용"); a file matched to nobody is "명단 외", one matched to two
// institutions equally "모호". The window's status view, the batch mode --status and a run with a
// roster share this.

#include "xlsx/automation.h"
#include "workbooks/roster.h"
#include "workbooks/roster_match.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace gatherly {

// One returned workbook as the status needs it.
struct ReturnFile {
    QString name; // file name in the data folder
    QDateTime modified;
    // The identity cell's text, when the project names one and the cell could be read.
    std::optional<QString> cellText;
    QString cellError; // why the identity cell could not be read, when it could not
};

enum class SubmissionState { Submitted, Missing, Duplicate };

// "제출", "미제출", "중복".
QString submissionStateText(SubmissionState state);

struct InstitutionStatus {
    int entry = -1; // index into Roster::entries
    SubmissionState state = SubmissionState::Missing;
    QString chosen;          // the file taken; empty when missing
    QString how;             // how the taken file was matched
    QStringList others;      // the other files of a duplicate, newest first
    QStringList sameContent; // those of `others` whose bytes equal the taken file's
};

struct UnmatchedReturn {
    QString name;
    bool ambiguous = false;
    QStringList candidates; // institution names, when ambiguous
    QString how;
};

struct SubmissionStatus {
    QList<InstitutionStatus> institutions; // in roster order
    QList<UnmatchedReturn> unmatched;      // in the order the files were given
    QHash<QString, int> entryOfFile;       // every matched file -> its institution
    int submitted = 0;                     // institutions with at least one file
    int missing = 0;
    int duplicates = 0;
    int outside = 0;   // files matched to nobody
    int ambiguous = 0; // files matched to two or more equally

    // "180곳 중 171곳 제출, 미제출 7, 중복 2" (", 명단 외 n, 모호 n" when there are any).
    QString countsLine() const;
    // The taken file of every institution that sent one, in roster order.
    QStringList chosenFiles() const;
    // Every institution sent exactly one file and no file is outside the roster or ambiguous.
    bool complete() const;
};

// Decides whether two returned files have the same content (the window and the batch mode compare
// their bytes; a test may decide otherwise).
using SameContent = std::function<bool(const QString& a, const QString& b)>;

// The status of every institution: each return matched by the identity cell's text when there is
// one that names an institution, else by its file name.
SubmissionStatus computeSubmissionStatus(const Roster& roster, const QList<ReturnFile>& returns,
                                         const QString& identityCell, const SameContent& sameContent);

// Reads the returns' modification times and, when `identityCell` is set, that cell of the sheet
// `sheetName` of each (read only, through `automation`).
QList<ReturnFile> readReturns(const QString& dataFolder, const QStringList& names, const QString& sheetName,
                              const QString& identityCell, ExcelAutomation& automation);

// Whether two files hold the same bytes (false when either cannot be read).
bool sameFileBytes(const QString& a, const QString& b);

// The status of the data folder's workbooks `names` against the roster, as the window and the batch
// mode compute it.
SubmissionStatus collectSubmissionStatus(const Roster& roster, const QString& dataFolder, const QStringList& names,
                                         const QString& sheetName, const QString& identityCell,
                                         ExcelAutomation& automation);

// One line per institution (and per unmatched file): status, file and how matched.
QStringList statusLines(const Roster& roster, const SubmissionStatus& status);

// The institutions with two or more files in `list`: their names, each with its files in list order.
QList<std::pair<QString, QStringList>> institutionsListedTwice(const Roster& roster, const SubmissionStatus& status,
                                                               const QStringList& list);

// What a run over `list` takes for each institution, one log line each, after a heading line.
QStringList runLogLines(const Roster& roster, const SubmissionStatus& status, const QStringList& list);

// The institutions that have not sent, as text for a reminder: one name a line (with its code).
QString missingAsText(const Roster& roster, const SubmissionStatus& status);
// Saves the same list as a workbook (기관명, 코드) through `automation`. Throws AutomationError.
void saveMissingWorkbook(const Roster& roster, const SubmissionStatus& status, const QString& path,
                         ExcelAutomation& automation);

} // namespace gatherly
