/*
 * Reads a list of institutions, either from a workbook's first sheet through Excel automation or
 * from .csv/.txt text. It turns the rows of cell texts into roster entries, with the name taken
 * from the first column and a code and aliases taken from headed columns. readRoster picks the
 * reader by file suffix, then passes the rows to rosterOf, which drops empty and repeated names.
 * The roster choice and identity cell are kept in a side file next to the project.
 * saveRosterSettings writes that file, loadRosterSettings reads it back, and resolveRosterFile
 * turns its stored relative path into an absolute one.
 */
#include "workbooks/roster.h"

#include "core/ansi_codepage.h"
#include "core/io_error.h"
#include "xlsx/cell_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace gatherly {

namespace {

const QString kCodeHeading = QStringLiteral("코드");
const QString kAliasHeading = QStringLiteral("별칭");
// Words a roster's first heading is commonly written as; a first row starting with one is a header.
const QStringList kNameHeadings = {QStringLiteral("기관명"),   QStringLiteral("학교명"),   QStringLiteral("기관"),
                                   QStringLiteral("학교"),     QStringLiteral("이름"),     QStringLiteral("명칭"),
                                   QStringLiteral("기관이름"), QStringLiteral("학교이름"), QStringLiteral("제출명단"),
                                   QStringLiteral("명단")};
// A roster larger than this is not a list of institutions (a data sheet chosen by mistake).
constexpr int kMaxRows = 100000;

// Headings are compared with every blank removed, so "기 관 명" matches "기관명".
QString compact(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// Where each part of a row is: the name in the first column, code and aliases where headed.
struct Columns {
    int code = -1;
    int alias = -1;
    bool headerRow = false;
};

Columns columnsOf(const QStringList& firstRow)
{
    Columns columns;
    // Index 0 is always the name column, so codes and aliases are looked for from the second
    // column on. When a heading repeats, its first column wins.
    for (int i = 1; i < firstRow.size(); ++i) {
        const QString heading = compact(firstRow.at(i));
        if (heading == kCodeHeading && columns.code < 0)
            columns.code = i;
        else if (heading == kAliasHeading && columns.alias < 0)
            columns.alias = i;
    }
    const QString first = compact(firstRow.value(0));
    // A first row counts as a header when any column is headed for a code or an alias, or when its
    // first cell is a known heading. Otherwise that row is read as data.
    columns.headerRow = columns.code >= 0 || columns.alias >= 0 || kNameHeadings.contains(first) ||
                        first == kCodeHeading || first == kAliasHeading;
    return columns;
}

QStringList splitAliases(const QString& text)
{
    QStringList aliases;
    static const QRegularExpression separators(QStringLiteral("[,;/·、]"));
    // "가, 나;다" yields three aliases. Empty pieces such as those between ",," are dropped.
    for (const QString& part : text.split(separators)) {
        const QString alias = part.trimmed();
        if (!alias.isEmpty())
            aliases << alias;
    }
    return aliases;
}

// Builds the roster from rows of cell texts (the first row possibly a header).
Roster rosterOf(const QString& path, const QList<QStringList>& rows)
{
    Roster roster;
    roster.path = path;
    if (rows.isEmpty())
        return roster;
    const Columns columns = columnsOf(rows.first());
    QSet<QString> seen;
    // `entry.row` is the 1-based row of the file, with the header row counted, so it matches what
    // the user sees.
    for (int i = columns.headerRow ? 1 : 0; i < rows.size(); ++i) {
        const QStringList& cells = rows.at(i);
        RosterEntry entry;
        // Names are simplified before they are compared, so "서울  초" and "서울 초" count as one
        // institution. The first one is kept and each later repeat adds a note.
        entry.name = cells.value(0).simplified();
        if (entry.name.isEmpty())
            continue;
        entry.row = i + 1;
        if (columns.code >= 0)
            entry.code = cells.value(columns.code).simplified();
        if (columns.alias >= 0)
            entry.aliases = splitAliases(cells.value(columns.alias));
        if (seen.contains(entry.name)) {
            roster.notes
                << QStringLiteral("%1행: %2은(는) 명단에 이미 있어 한 번만 셉니다.").arg(entry.row).arg(entry.name);
            continue;
        }
        seen.insert(entry.name);
        roster.entries << entry;
    }
    return roster;
}

QString cellText(const QVariant& value)
{
    if (!value.isValid())
        return {};
    // A code typed as a number comes back as a double; 7010123 must not read "7.010123e+06".
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // Only whole numbers lose their decimal form. 7010123.5 falls through to toString.
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
    }
    return value.toString();
}

QList<QStringList> readWorkbookRows(const QString& path, ExcelAutomation& automation)
{
    ApplicationPtr app = automation.createApplication();
    // The guard quits the application on every exit, including a thrown error. It is declared
    // after `app`, so it is destroyed first while `app` still exists. An error from quit is
    // swallowed so it cannot replace the one already in flight.
    struct Quit {
        ApplicationPtr& app;
        ~Quit()
        {
            try {
                app->quit();
            } catch (...) {
            }
        }
    } quit{app};
    WorkbookPtr book = app->openWorkbook(path);
    WorksheetPtr sheet = book->worksheet(1);
    const std::optional<xlsx::ParsedRange> used = xlsx::parseRange(sheet->usedRange()->address().toStdString());
    QList<QStringList> rows;
    if (!used)
        return rows;
    const xlsx::RangeRef& range = used->range;
    // The size is checked before any cell is read, so a data sheet chosen by mistake fails fast.
    if (range.lastRow > kMaxRows)
        throw AutomationError(QStringLiteral("%1행이 넘는 시트입니다. 기관 목록이 아닙니다.").arg(kMaxRows));
    // The name is in column A; a code and aliases may be in the columns after it, up to a few.
    const int lastColumn = std::min(range.lastCol, 12);
    for (int row = 1; row <= range.lastRow; ++row) {
        QStringList cells;
        for (int column = 1; column <= lastColumn; ++column)
            cells << cellText(sheet->cells(row, column)->value());
        rows << cells;
    }
    book->close();
    return rows;
}

} // namespace

QString decodeRosterText(const QByteArray& bytes)
{
    // A byte-order mark decides the encoding. Without one, the text must be valid UTF-8
    // throughout, and one bad sequence sends the whole file to the ANSI code page.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return decodeTextFile(bytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromAnsi(bytes);
}

QStringList splitCsvLine(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // A doubled quote inside quotes is one quote, and commas inside quotes stay in the field.
    // `a,"b,""c""",d` gives a | b,"c" | d.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else
                    quoted = false;
            } else
                field += c;
        } else if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char(','))
            fields << std::exchange(field, QString());
        else
            field += c;
    }
    // The last field is always added, so "a," gives "a" and "", and an empty line gives one empty
    // field.
    fields << field;
    return fields;
}

// Every failure is returned as text with the path prefix rather than thrown. `ok` is set only when
// at least one name was read.
RosterRead readRoster(const QString& path, ExcelAutomation& automation)
{
    RosterRead read;
    const QFileInfo info(path);
    const QString prefix = path + QStringLiteral(": 제출 명단을 읽을 수 없습니다. ");
    if (!info.isFile()) {
        read.error = prefix + QStringLiteral("파일이 없습니다.");
        return read;
    }
    const QString suffix = info.suffix().toLower();
    QList<QStringList> rows;
    if (suffix == QStringLiteral("xlsx") || suffix == QStringLiteral("xlsm")) {
        try {
            rows = readWorkbookRows(path, automation);
        } catch (const AutomationError& error) {
            read.error = prefix + error.message();
            return read;
        } catch (const std::exception& error) {
            read.error = prefix + QString::fromStdString(error.what());
            return read;
        }
    } else if (suffix == QStringLiteral("csv") || suffix == QStringLiteral("txt")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            read.error = prefix + file.errorString();
            return read;
        }
        // The size is checked before readAll, so a huge file is never loaded into memory.
        if (file.size() > 64LL * 1024 * 1024) {
            read.error = prefix + QStringLiteral("64 MB가 넘는 파일입니다. 기관 목록이 아닙니다.");
            return read;
        }
        const QByteArray bytes = file.readAll();
        // Text of either encoding never holds a NUL byte outside UTF-16: a workbook renamed .csv does.
        const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
        // UTF-16 files are exempt because their text holds NUL bytes.
        if (!utf16 && bytes.contains('\0')) {
            read.error = prefix + QStringLiteral("텍스트 파일이 아닙니다.");
            return read;
        }
        const QStringList lines = splitLines(decodeRosterText(bytes));
        if (lines.size() > kMaxRows) {
            read.error = prefix + QStringLiteral("%1행이 넘는 파일입니다. 기관 목록이 아닙니다.").arg(kMaxRows);
            return read;
        }
        for (const QString& line : lines) {
            // A .txt roster holds one name a line; a tab-separated one is read like a .csv.
            if (suffix == QStringLiteral("csv"))
                rows << splitCsvLine(line);
            else
                rows << line.split(QLatin1Char('\t'));
        }
    } else {
        read.error = prefix + QStringLiteral("제출 명단은 .xlsx, .csv 또는 .txt 파일이어야 합니다.");
        return read;
    }

    read.roster = rosterOf(path, rows);
    if (read.roster.entries.isEmpty()) {
        read.error = prefix + QStringLiteral("명단에 기관 이름이 하나도 없습니다.");
        return read;
    }
    read.ok = true;
    return read;
}

QString rosterSettingsPath(const QString& projectFilePath)
{
    QString base = projectFilePath;
    // "x.gly" gives "x.roster". A name without that suffix keeps it, so "x.prj" gives
    // "x.prj.roster".
    if (base.endsWith(QStringLiteral(".gly"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral(".roster");
}

namespace {
const QString kRosterKey = QStringLiteral("명단=");
const QString kCellKey = QStringLiteral("식별셀=");
} // namespace

std::optional<RosterSettings> loadRosterSettings(const QString& projectFilePath)
{
    QFile file(rosterSettingsPath(projectFilePath));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(file.fileName() + QStringLiteral(": ") + file.errorString());
    RosterSettings settings;
    // Unknown lines are ignored, and when a key repeats, its last line wins. A file without a
    // roster line counts as no settings.
    for (const QString& line : splitLines(decodeRosterText(file.readAll()))) {
        if (line.startsWith(kRosterKey))
            settings.rosterFile = line.mid(kRosterKey.size()).trimmed();
        else if (line.startsWith(kCellKey))
            settings.identityCell = normalizedIdentityCell(line.mid(kCellKey.size()));
    }
    if (settings.rosterFile.isEmpty())
        return std::nullopt;
    return settings;
}

void saveRosterSettings(const QString& projectFilePath, const RosterSettings& settings)
{
    const QString path = rosterSettingsPath(projectFilePath);
    // An empty roster choice removes the file. A file that is already absent is not an error.
    if (settings.rosterFile.trimmed().isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw IoError(path + QStringLiteral(": ") + file.errorString());
        return;
    }
    const QDir projectDir = QFileInfo(projectFilePath).absoluteDir();
    QString stored = QFileInfo(resolveRosterFile(projectFilePath, settings.rosterFile)).absoluteFilePath();
    const QString relative = projectDir.relativeFilePath(stored);
    // Paths inside the project's folder are stored relative to it, so the project and roster can
    // move together. Paths outside it are stored absolute.
    if (!relative.startsWith(QStringLiteral("../")))
        stored = relative;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw IoError(path + QStringLiteral(": ") + out.errorString());
    const QString text = kRosterKey + stored + QLatin1Char('\n') + kCellKey +
                         normalizedIdentityCell(settings.identityCell) + QLatin1Char('\n');
    // Written as UTF-8 without a mark, which decodeRosterText reads back as UTF-8. QSaveFile
    // replaces the old file only on commit.
    out.write(text.toUtf8());
    if (!out.commit())
        throw IoError(path + QStringLiteral(": ") + out.errorString());
}

QString resolveRosterFile(const QString& projectFilePath, const QString& rosterFile)
{
    if (rosterFile.isEmpty() || QFileInfo(rosterFile).isAbsolute())
        return rosterFile;
    return QFileInfo(projectFilePath).absoluteDir().absoluteFilePath(rosterFile);
}

QString normalizedIdentityCell(const QString& text)
{
    // " $b$5" becomes "B5". Anything that does not parse as one cell becomes empty.
    const QString cell = text.trimmed().toUpper().remove(QLatin1Char('$'));
    if (cell.isEmpty() || !xlsx::parseCell(cell.toStdString()))
        return {};
    return cell;
}

} // namespace gatherly
