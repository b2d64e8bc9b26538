/*
 * Works out who has returned the form. readReturns notes each file's modification time and, when
 * an identity cell is set, reads that cell through one shared automation instance.
 * computeSubmissionStatus matches each file to a roster entry, groups the files by institution,
 * keeps the newest as chosen and lists the rest. It also flags copies with identical content and
 * tallies the counts. collectSubmissionStatus chains both with a byte comparison, and the
 * remaining functions render the result as lines, log text, plain text or a workbook.
 */
#include "workbooks/submission_status.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace gatherly {

namespace {

struct Matched {
    int index; // into returns
    RosterMatch match;
};

// Without an identity cell, the file name alone decides. A cell naming one institution wins;
// otherwise the file name decides, and its how gets the cell's reason in brackets even when the
// name finds nothing. The cell's ambiguity survives only when the name finds no single entry.
RosterMatch matchReturn(const RosterMatcher& matcher, const ReturnFile& file, const QString& identityCell)
{
    if (identityCell.isEmpty())
        return matcher.matchFileName(file.name);
    RosterMatch byCell;
    if (file.cellText) {
        byCell = matcher.matchCellText(*file.cellText, identityCell);
        if (byCell.matched())
            return byCell;
    } else
        byCell.how =
            QStringLiteral("식별셀 ") + identityCell + QStringLiteral("을 읽을 수 없습니다") +
            (file.cellError.isEmpty() ? QString() : QStringLiteral("(") + file.cellError + QStringLiteral(")"));
    RosterMatch byName = matcher.matchFileName(file.name);
    // The cell named two institutions equally and the file name settles nothing: ambiguous.
    if (!byName.matched() && byCell.ambiguous())
        return byCell;
    // Either way the line says why the cell did not decide.
    byName.how += QStringLiteral(" (") + byCell.how + QStringLiteral(")");
    return byName;
}

// Empty when the file cannot be opened or read.
QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

} // namespace

QString submissionStateText(SubmissionState state)
{
    switch (state) {
    case SubmissionState::Submitted: return QStringLiteral("제출");
    case SubmissionState::Missing: return QStringLiteral("미제출");
    case SubmissionState::Duplicate: return QStringLiteral("중복");
    }
    // Reached only for a value outside the three states.
    return {};
}

QString SubmissionStatus::countsLine() const
{
    // For example, "30곳 중 27곳 제출, 미제출 3, 중복 1". Outside and ambiguous counts are appended only
    // when non-zero.
    QString line = QStringLiteral("%1곳 중 %2곳 제출, 미제출 %3, 중복 %4")
                       .arg(institutions.size())
                       .arg(submitted)
                       .arg(missing)
                       .arg(duplicates);
    if (outside > 0)
        line += QStringLiteral(", 명단 외 %1").arg(outside);
    if (ambiguous > 0)
        line += QStringLiteral(", 모호 %1").arg(ambiguous);
    return line;
}

QStringList SubmissionStatus::chosenFiles() const
{
    QStringList files;
    // Missing institutions have no chosen file, so this gives one file per submitted institution,
    // in roster order.
    for (const InstitutionStatus& institution : institutions)
        if (!institution.chosen.isEmpty())
            files << institution.chosen;
    return files;
}

bool SubmissionStatus::complete() const
{
    // A duplicate also counts as incomplete, though its institution did submit.
    return missing == 0 && duplicates == 0 && outside == 0 && ambiguous == 0;
}

SubmissionStatus computeSubmissionStatus(const Roster& roster, const QList<ReturnFile>& returns,
                                         const QString& identityCell, const SameContent& sameContent)
{
    const RosterMatcher matcher(roster);
    SubmissionStatus status;
    // byEntry runs parallel to the roster entries. Unmatched returns go to status.unmatched
    // instead, counted as ambiguous or outside the roster.
    QList<QList<Matched>> byEntry(roster.entries.size());
    for (int i = 0; i < returns.size(); ++i) {
        RosterMatch match = matchReturn(matcher, returns.at(i), identityCell);
        if (match.matched()) {
            status.entryOfFile.insert(returns.at(i).name, match.entry);
            byEntry[match.entry] << Matched{i, match};
            continue;
        }
        UnmatchedReturn unmatched;
        unmatched.name = returns.at(i).name;
        unmatched.ambiguous = match.ambiguous();
        for (const int entry : match.candidates)
            unmatched.candidates << roster.entries.at(entry).name;
        unmatched.how = match.how;
        (unmatched.ambiguous ? status.ambiguous : status.outside) += 1;
        status.unmatched << unmatched;
    }

    // Each roster entry gets one InstitutionStatus, in roster order; runLogLines looks them up by
    // entry index.
    for (int entry = 0; entry < roster.entries.size(); ++entry) {
        QList<Matched>& files = byEntry[entry];
        InstitutionStatus institution;
        institution.entry = entry;
        if (files.isEmpty()) {
            ++status.missing;
            status.institutions << institution;
            continue;
        }
        ++status.submitted;
        // The newest first; of two equally new, the later name (a "_수정" copy sorts after).
        std::sort(files.begin(), files.end(), [&returns](const Matched& a, const Matched& b) {
            const ReturnFile& fa = returns.at(a.index);
            const ReturnFile& fb = returns.at(b.index);
            if (fa.modified != fb.modified)
                return fa.modified > fb.modified;
            return fa.name > fb.name;
        });
        institution.chosen = returns.at(files.first().index).name;
        institution.how = files.first().match.how;
        // The rest become excluded files, newest first. sameContent may be empty; when given, each
        // file is compared only with the chosen one.
        for (qsizetype i = 1; i < files.size(); ++i) {
            const QString other = returns.at(files.at(i).index).name;
            institution.others << other;
            if (sameContent && sameContent(institution.chosen, other))
                institution.sameContent << other;
        }
        institution.state = files.size() > 1 ? SubmissionState::Duplicate : SubmissionState::Submitted;
        // duplicates counts institutions, not extra files.
        if (files.size() > 1)
            ++status.duplicates;
        status.institutions << institution;
    }
    return status;
}

QList<ReturnFile> readReturns(const QString& dataFolder, const QStringList& names, const QString& sheetName,
                              const QString& identityCell, ExcelAutomation& automation)
{
    const QDir folder(dataFolder);
    QList<ReturnFile> returns;
    ApplicationPtr app;
    for (const QString& name : names) {
        ReturnFile file;
        file.name = name;
        const QString path = folder.filePath(name);
        file.modified = QFileInfo(path).lastModified();
        // Cells are read only from .xlsx and .xlsm files. Other kinds get an error note and no
        // cell text, so matchReturn reports it and falls back to the file name.
        if (!identityCell.isEmpty()) {
            const QString suffix = QFileInfo(name).suffix().toLower();
            if (suffix != QStringLiteral("xlsx") && suffix != QStringLiteral("xlsm"))
                file.cellError = QStringLiteral("변환이 필요한 파일");
            else {
                try {
                    // The instance is created for the first file that needs it and shared by the
                    // rest, so a folder with no such file never starts one.
                    if (!app)
                        app = automation.createApplication();
                    WorkbookPtr book = app->openWorkbookForValues(path, sheetName);
                    const QVariant value = book->worksheet(sheetName)->range(identityCell)->value();
                    // An empty cell becomes empty text, which matchCellText reports as empty.
                    file.cellText = value.isValid() ? value.toString() : QString();
                    book->close();
                } catch (const AutomationError& error) {
                    file.cellError = error.message();
                }
            }
        }
        returns << file;
    }
    // Quitting happens once, after every value is read, so a failure here is ignored.
    if (app) {
        try {
            app->quit();
        } catch (const AutomationError&) {
        }
    }
    return returns;
}

bool sameFileBytes(const QString& a, const QString& b)
{
    if (QFileInfo(a).size() != QFileInfo(b).size())
        return false;
    const QByteArray digest = digestOf(a);
    return !digest.isEmpty() && digest == digestOf(b);
}

SubmissionStatus collectSubmissionStatus(const Roster& roster, const QString& dataFolder, const QStringList& names,
                                         const QString& sheetName, const QString& identityCell,
                                         ExcelAutomation& automation)
{
    const QDir folder(dataFolder);
    return computeSubmissionStatus(roster, readReturns(dataFolder, names, sheetName, identityCell, automation),
                                   identityCell, [&folder](const QString& a, const QString& b) {
                                       return sameFileBytes(folder.filePath(a), folder.filePath(b));
                                   });
}

QStringList statusLines(const Roster& roster, const SubmissionStatus& status)
{
    QStringList lines;
    for (const InstitutionStatus& institution : status.institutions) {
        const QString name = roster.entries.at(institution.entry).name;
        const QString state = submissionStateText(institution.state);
        if (institution.state == SubmissionState::Missing) {
            lines << state + QLatin1Char('\t') + name;
            continue;
        }
        // Columns are state, name, file and how; excluded copies follow, marked as identical or as
        // an older file.
        lines << state + QLatin1Char('\t') + name + QLatin1Char('\t') + institution.chosen + QLatin1Char('\t') +
                     institution.how;
        for (const QString& other : institution.others) {
            const bool same = institution.sameContent.contains(other);
            lines << QStringLiteral("  (제외)\t") + name + QLatin1Char('\t') + other +
                         (same ? QStringLiteral("\t같은 내용") : QStringLiteral("\t이전 파일"));
        }
    }
    // Unmatched files leave the name column empty, so their file name lines up under the chosen
    // files.
    for (const UnmatchedReturn& unmatched : status.unmatched)
        lines << (unmatched.ambiguous ? QStringLiteral("모호") : QStringLiteral("명단 외")) + QLatin1Char('\t') +
                     QLatin1Char('\t') + unmatched.name + QLatin1Char('\t') + unmatched.how;
    return lines;
}

QList<std::pair<QString, QStringList>> institutionsListedTwice(const Roster& roster, const SubmissionStatus& status,
                                                               const QStringList& list)
{
    // Groups the given list by matched institution, skipping names the status never matched. Each
    // institution with two or more listed files is returned with them in list order.
    QList<QStringList> filesOf(roster.entries.size());
    for (const QString& name : list) {
        const auto it = status.entryOfFile.constFind(name);
        if (it != status.entryOfFile.constEnd())
            filesOf[*it] << name;
    }
    QList<std::pair<QString, QStringList>> twice;
    for (int entry = 0; entry < roster.entries.size(); ++entry)
        if (filesOf.at(entry).size() > 1)
            twice.append({roster.entries.at(entry).name, filesOf.at(entry)});
    return twice;
}

QStringList runLogLines(const Roster& roster, const SubmissionStatus& status, const QStringList& list)
{
    QList<QStringList> filesOf(roster.entries.size());
    QStringList outside;
    for (const QString& name : list) {
        const auto it = status.entryOfFile.constFind(name);
        if (it != status.entryOfFile.constEnd())
            filesOf[*it] << name;
        else
            outside << name;
    }
    // Counts institutions with at least one listed file, not files, so two files of one
    // institution count once.
    int taken = 0;
    for (const QStringList& files : filesOf)
        taken += files.isEmpty() ? 0 : 1;
    QStringList lines;
    lines << QStringLiteral("제출 명단 %1곳 중 %2곳의 파일을 취합합니다.").arg(roster.entries.size()).arg(taken);
    for (int entry = 0; entry < roster.entries.size(); ++entry) {
        const QString name = roster.entries.at(entry).name;
        const QStringList& files = filesOf.at(entry);
        // An institution with no listed file reads "미제출" if it sent nothing, otherwise "취합 목록에
        // 없습니다". Listed files without a match, ambiguous ones included, close the log as outside
        // the roster.
        if (files.size() == 1)
            lines << name + QStringLiteral(": ") + files.first();
        else if (files.size() > 1)
            lines << name + QStringLiteral(": ") + files.join(QStringLiteral(", ")) +
                         QStringLiteral(" (중복: 모두 취합합니다)");
        else if (status.institutions.value(entry).state == SubmissionState::Missing)
            lines << name + QStringLiteral(": 미제출");
        else
            lines << name + QStringLiteral(": 취합 목록에 없습니다");
    }
    for (const QString& name : outside)
        lines << name + QStringLiteral(": 명단에 없는 파일");
    return lines;
}

QString missingAsText(const Roster& roster, const SubmissionStatus& status)
{
    QString text;
    for (const InstitutionStatus& institution : status.institutions) {
        if (institution.state != SubmissionState::Missing)
            continue;
        const RosterEntry& entry = roster.entries.at(institution.entry);
        // One line per missing institution, as "name (code)" when it has a code, each ending in a
        // newline.
        text += entry.name;
        if (!entry.code.isEmpty())
            text += QStringLiteral(" (") + entry.code + QLatin1Char(')');
        text += QLatin1Char('\n');
    }
    return text;
}

void saveMissingWorkbook(const Roster& roster, const SubmissionStatus& status, const QString& path,
                         ExcelAutomation& automation)
{
    ApplicationPtr app = automation.createApplication();
    // A failure quits the instance before rethrowing, and success quits it after saving, so no
    // instance is left running.
    try {
        WorkbookPtr book = app->addWorkbook();
        WorksheetPtr sheet = book->worksheet(1);
        sheet->setName(QStringLiteral("미제출"));
        sheet->cells(1, 1)->setValue(QStringLiteral("기관명"));
        sheet->cells(1, 2)->setValue(QStringLiteral("코드"));
        // Row 1 holds the headings; missing institutions fill rows from 2 in roster order, with
        // the code cell left blank when there is none.
        int row = 2;
        for (const InstitutionStatus& institution : status.institutions) {
            if (institution.state != SubmissionState::Missing)
                continue;
            const RosterEntry& entry = roster.entries.at(institution.entry);
            sheet->cells(row, 1)->setValue(entry.name);
            if (!entry.code.isEmpty())
                sheet->cells(row, 2)->setValue(entry.code);
            ++row;
        }
        sheet->columns(1)->setColumnWidth(28);
        sheet->columns(2)->setColumnWidth(14);
        book->saveAs(path);
        book->close();
    } catch (...) {
        app->quit();
        throw;
    }
    app->quit();
}

} // namespace gatherly
