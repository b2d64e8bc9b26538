#pragma once
// A collection's roster ("제출 명단"): the institutions expected to send the form back, one a row,
// each with a name and optionally a code and other names it goes by. It is read from an .xlsx
// workbook (the first sheet, through the program's own engine), a .csv file (UTF-8 or code page 949,
// told apart by the bytes) or a .txt file (one name a line).
//
// The roster is kept beside the project, never in the project file (whose twelve lines other
// installations read as they are): NAME.gly gets a side file NAME.roster naming the roster file and
// the identity cell, the cell of the form where an institution writes its name.

#include "xlsx/automation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace gatherly {

struct RosterEntry {
    QString name;
    QString code;        // empty when the roster has no code column or the row leaves it blank
    QStringList aliases; // other names it goes by
    int row = 0;         // the row (or line) of the roster file, 1-based, for messages
};

struct Roster {
    QString path;
    QList<RosterEntry> entries;
    // What was passed over while reading, one Korean line each (a name given twice).
    QStringList notes;
};

struct RosterRead {
    bool ok = false;
    Roster roster;
    QString error; // names the file and the reason when !ok
};

// Reads the roster; never throws. Blank rows are skipped, a name given twice counts once (a note says
// so), a header row is recognised by "코드" or "별칭" in it or a heading word ("기관명", "학교명",
// ...) in its first cell. The .xlsx roster is opened read only through `automation`.
RosterRead readRoster(const QString& path, ExcelAutomation& automation);

// The text of a .csv or .txt roster: UTF-8 (with or without a byte-order mark) when the bytes are
// valid UTF-8, else code page 949.
QString decodeRosterText(const QByteArray& bytes);

// The fields of one CSV record line (commas, double quotes doubling a quote). Quoted line breaks are
// not supported: a roster's cells are names and codes.
QStringList splitCsvLine(const QString& line);

// The side file beside a project: what roster it uses and which cell names the institution.
struct RosterSettings {
    QString rosterFile;   // as stored: relative to the project's folder, or absolute
    QString identityCell; // an A1 cell such as "C3", or empty for matching by file name alone
};

// NAME.gly -> NAME.roster, in the same folder.
QString rosterSettingsPath(const QString& projectFilePath);
// nullopt when there is no side file; throws IoError when it exists but cannot be read.
std::optional<RosterSettings> loadRosterSettings(const QString& projectFilePath);
// Writes the side file atomically (a roster file inside the project's folder is stored relative to
// it); removes it when the settings name no roster. Throws IoError on failure.
void saveRosterSettings(const QString& projectFilePath, const RosterSettings& settings);
// The roster file's absolute path: a relative name is taken from the project's folder.
QString resolveRosterFile(const QString& projectFilePath, const QString& rosterFile);

// A cell address as the identity cell accepts it ("c3" -> "C3"); empty when it is no single cell.
QString normalizedIdentityCell(const QString& text);

} // namespace gatherly
