#include "workbooks/workbook_actions.h"

#include "runs/file_in_use.h"
#include "workbooks/archive_copies.h"
#include "xlsx/archive_entry.h"
#include "xlsx/file_error.h"
#include "project/text_trim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace gatherly {

namespace {

const QString kRenameFailed = QStringLiteral("파일명을 변경할 수 없습니다!");

QString inUseMessage(const QString& path)
{
    return QStringLiteral("선택한 엑셀파일 [") + QFileInfo(path).fileName() + QStringLiteral("]은 현재 실행중입니다.");
}

QString printQuestion(const QString& sheetName)
{
    return QStringLiteral("선택한 엑셀파일의 [") + sheetName + QStringLiteral("] 시트를 출력할까요?");
}

// A print holds its instance in the ResultApp slot for one workbook; it is let go (alerts off, quit,
// slot emptied) however the workbook's turn ends.
class PrintInstance {
public:
    PrintInstance(ApplicationPtr& slot, ExcelAutomation& automation) : m_slot(slot)
    {
        m_slot = automation.createApplication();
    }
    ~PrintInstance()
    {
        try {
            releaseApplication(m_slot);
        } catch (...) {
            m_slot.reset();
        }
    }
    PrintInstance(const PrintInstance&) = delete;
    PrintInstance& operator=(const PrintInstance&) = delete;
    ExcelApplication& app() { return *m_slot; }

private:
    ApplicationPtr& m_slot;
};

// True when printing may start; otherwise the user has been told why nothing can be printed.
bool printerReady(WorkbookActionContext& c)
{
    if (!c.printerProblem)
        return true;
    const QString problem = c.printerProblem();
    if (problem.isEmpty())
        return true;
    c.dialogs->message(problem, MessageIcon::Warning);
    return false;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// A freedesktop trash keeps the file in "files/" of a folder named "Trash" (the home trash),
// ".Trash-UID" or ".Trash/UID" (the trash at the top of another file system).
bool isTrashLocation(const QString& inTrash)
{
    const QFileInfo info(inTrash);
    if (!info.isAbsolute())
        return false;
    const QDir files = info.absoluteDir();
    if (files.dirName() != QLatin1String("files"))
        return false;
    const QString trash = QFileInfo(files.absolutePath()).absolutePath();
    const QString name = QFileInfo(trash).fileName();
    return name == QLatin1String("Trash") || name.startsWith(QLatin1String(".Trash-")) ||
           QFileInfo(trash).absolutePath().endsWith(QLatin1String("/.Trash"));
}

// Qt writes the original path into the .trashinfo as it is; the trash's readers expect it escaped
// as in a URL (a name with "%", a space or Hangul would otherwise restore to the wrong place).
void escapeTrashInfoPath(const QString& inTrash, const QString& original)
{
    const QFileInfo moved(inTrash);
    const QString infoPath = QDir::cleanPath(moved.absolutePath() + QStringLiteral("/../info/") + moved.fileName() +
                                             QStringLiteral(".trashinfo"));
    QFile in(infoPath);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    const QString absoluteOriginal = QFileInfo(original).absoluteFilePath();
    bool changed = false;
    for (QByteArray& line : lines) {
        if (!line.startsWith("Path="))
            continue;
        // The path as written, unescaped: the whole original path (the home trash) or its part below
        // the top of its file system (a trash there). An escaped one is left alone.
        const QString raw = QString::fromUtf8(line.mid(5));
        if (raw.isEmpty() || !absoluteOriginal.endsWith(raw))
            continue;
        const QByteArray escaped = "Path=" + QUrl::toPercentEncoding(raw, "/");
        changed = changed || escaped != line;
        line = escaped;
    }
    if (!changed)
        return;
    QSaveFile out(infoPath);
    if (out.open(QIODevice::WriteOnly) && out.write(lines.join('\n')) >= 0)
        out.commit();
}
#endif

// A list entry that names a workbook inside a zip archive (and no file of that name).
bool isArchiveEntry(const QString& path)
{
    return splitArchiveEntryPath(path) && !QFileInfo::exists(path);
}

// Trashing or renaming works on files; an archive's entries are refused by name, since the archive
// is never changed.
bool refuseArchiveEntries(WorkbookActionContext& c, const QStringList& paths, const QString& what)
{
    QStringList entries;
    for (const QString& path : paths)
        if (isArchiveEntry(path))
            entries << QFileInfo(splitArchiveEntryPath(path)->archive).fileName() + archiveEntrySeparator() +
                           splitArchiveEntryPath(path)->entry;
    if (entries.isEmpty())
        return false;
    c.dialogs->message(
        QStringLiteral("압축 파일 안의 통합문서는 %1 수 없습니다(압축 파일은 바꾸지 않습니다).\n").arg(what) +
            entries.join(QLatin1Char('\n')),
        MessageIcon::Warning);
    return true;
}

bool engineReads(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("xlsm"), Qt::CaseInsensitive) == 0;
}

} // namespace

void Excelexecute(const QString& given, WorkbookActionContext& c)
{
    if (trimText(given).isEmpty()) {
        c.dialogs->message(QStringLiteral("불러올 엑셀파일을 선택하십시오!"));
        return;
    }
    QString filename = given;
    // A workbook inside a zip archive opens as a read-only copy in the cache; the archive stays as
    // it is.
    if (isArchiveEntry(given)) {
        const QString why = extractArchiveEntryCopy(given, filename);
        if (!why.isEmpty()) {
            c.dialogs->message(given + QStringLiteral("파일을 열 수 없습니다!\n") + why);
            return;
        }
    }
    bool handedOver = false;
    bool noProgram = false;
    QString why;
    try {
        ApplicationPtr app = c.automation->createApplication();
        // The slot drops the instance it held without closing it: what the user opened earlier stays.
        c.objects->ResultApp = app;
        app->setDisplayAlerts(true);
        if (engineReads(filename)) {
            app->openWorkbook(filename);
            // Making the instance visible hands its workbook to the desktop's program.
            auto opened = std::make_shared<bool>(false);
            DesktopOpener* opener = c.opener;
            c.automation->setDesktopOpener(
                [opener, opened](const QString& path) { *opened = opener && opener->open(path); });
            app->setVisible(true);
            handedOver = *opened;
            noProgram = !handedOver;
        } else if (QFileInfo(filename).isFile()) {
            // Other spreadsheet files (an .xls registered as the completed workbook) go to the desktop's
            // program as they are; the engine reads .xlsx only.
            app->setVisible(true);
            handedOver = c.opener && c.opener->open(filename);
            noProgram = !handedOver;
        } else {
            why = QStringLiteral("파일이 없습니다.");
        }
    } catch (const std::exception& error) {
        handedOver = false;
        why = QString::fromUtf8(error.what());
        if (const auto* automation = dynamic_cast<const AutomationError*>(&error))
            why = automation->message();
    }
    if (handedOver)
        return;
    if (ApplicationPtr app = std::move(c.objects->ResultApp)) {
        c.objects->ResultApp.reset();
        app->quit();
    }
    if (noProgram) {
        // The file is fine; the desktop has nothing to show it with. Its folder may still be opened.
        const QString folder = QFileInfo(filename).absolutePath();
        if (c.dialogs->askYesNo(filename + QStringLiteral("파일을 열 수 없습니다!\n이 컴퓨터에는 ") +
                                QFileInfo(filename).suffix() +
                                QStringLiteral(" 파일을 여는 프로그램이 없습니다.\n파일이 있는 폴더를 열까요?")) &&
            !(c.opener && c.opener->open(folder)))
            c.dialogs->message(folderOpenRefusal(folder), MessageIcon::Warning);
        return;
    }
    c.dialogs->message(filename + QStringLiteral("파일을 열 수 없습니다!") +
                       (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
}

void openFromDataFolder(WorkbookActionContext& c, const QString& currentFile)
{
    Excelexecute(currentFile, c);
}

void openFromAggregationList(WorkbookActionContext& c, const QStringList& entries, int current)
{
    if (entries.isEmpty()) {
        c.dialogs->message(QStringLiteral("실행할 엑셀파일을 선택하십시오!"));
        return;
    }
    if (current < 0 || current >= entries.size())
        current = 0;
    Excelexecute(c.dataFolder + QLatin1Char('/') + entries.at(current), c);
}

void openCompletedFile(WorkbookActionContext& c, const QString& completedFile)
{
    if (isBlank(completedFile)) {
        c.dialogs->message(QStringLiteral("완료 파일이 등록되어 있지 않습니다!"));
        return;
    }
    Excelexecute(completedFile, c);
}

void printFromDataFolder(WorkbookActionContext& c, const QString& currentFile, const QStringList& selectedNames)
{
    if (currentFile.isEmpty()) {
        c.dialogs->message(QStringLiteral("출력할 엑셀파일을 선택하십시오!"));
        return;
    }
    if (!printerReady(c) || !c.dialogs->askYesNo(printQuestion(c.sheetName)))
        return;

    const ConvertedSources sources = prepareSources(c.dataFolder, selectedNames, *c.log, c.conversion);
    for (const QString& name : selectedNames) {
        const QString path = c.dataFolder + QLatin1Char('/') + name;
        std::optional<AutomationError> openFailure;
        {
            // An instance that cannot be started ends the action with the engine's text.
            PrintInstance instance(c.objects->ResultApp, *c.automation);
            WorkbookPtr book;
            try {
                book = instance.app().openWorkbook(sources.readPath(c.dataFolder, name));
            } catch (const AutomationError& error) {
                openFailure = error;
            }
            if (book) {
                WorksheetPtr sheet;
                try {
                    sheet = book->worksheet(c.sheetName);
                } catch (const AutomationError&) {
                    c.dialogs->message(name + QStringLiteral("에는 [") + c.sheetName +
                                       QStringLiteral("] 시트가 없습니다"));
                }
                if (sheet) {
                    bool printed = false;
                    try {
                        sheet->printOut();
                        printed = true;
                    } catch (const AutomationError& error) {
                        // The cause (no printer, a failed conversion) rather than a missing sheet.
                        c.dialogs->message(error.message(), MessageIcon::Warning);
                    }
                    if (printed)
                        c.log->flogsave(path + QStringLiteral(" 출력완료!"));
                }
            }
        }
        if (openFailure)
            throw *openFailure;
    }
}

void printFromAggregationList(WorkbookActionContext& c, const QStringList& entries, const QStringList& selectedNames)
{
    if (entries.isEmpty()) {
        c.dialogs->message(QStringLiteral("출력할 엑셀파일을 선택하십시오!"));
        return;
    }
    if (!printerReady(c) || !c.dialogs->askYesNo(printQuestion(c.sheetName)))
        return;

    const ConvertedSources sources = prepareSources(c.dataFolder, selectedNames, *c.log, c.conversion);
    for (const QString& name : selectedNames) {
        const QString path = sources.readPath(c.dataFolder, name);
        PrintInstance instance(c.objects->ResultApp, *c.automation);
        WorksheetPtr sheet;
        try {
            sheet = instance.app().openWorkbook(path)->worksheet(c.sheetName);
        } catch (const AutomationError&) {
            c.dialogs->message(name + QStringLiteral("에는 [") + c.sheetName +
                               QStringLiteral("] 시트가 없거나 파일이 존재하지 않습니다"));
            continue;
        }
        try {
            sheet->printOut();
        } catch (const AutomationError& error) {
            c.dialogs->message(error.message(), MessageIcon::Warning);
        }
    }
}

bool DeleteFileWithUndo(const QString& sFileName)
{
    // Moving a file that another program holds open would leave that program writing to the trash.
    if (IsFileInUse(sFileName) || !QFileInfo::exists(sFileName))
        return false;
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Qt makes the home trash with a single mkdir below the data folder (~/.local/share); when that
    // folder is missing it moves the file into "files/" of the working folder instead. Make it first,
    // and take back a move that did not end in a trash.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString inTrash;
    if (!QFile::moveToTrash(sFileName, &inTrash))
        return false;
    if (!isTrashLocation(inTrash)) {
        const QFileInfo moved(inTrash);
        QFile::remove(moved.absoluteDir().absoluteFilePath(QStringLiteral("../info/") + moved.fileName() +
                                                           QStringLiteral(".trashinfo")));
        QFile::rename(moved.absoluteFilePath(), sFileName);
        return false;
    }
    escapeTrashInfoPath(inTrash, sFileName);
    return true;
#else
    return QFile::moveToTrash(sFileName);
#endif
}

QString deleteQuestion(const QStringList& names)
{
    QString text = QStringLiteral("선택한 엑셀파일을 삭제할까요? (휴지통에 보관)");
    if (names.isEmpty())
        return text;
    text += QStringLiteral("\n\n");
    if (names.size() <= kDeleteQuestionNames)
        return text + names.join(QLatin1Char('\n'));
    return text + names.first(kDeleteQuestionNames).join(QLatin1Char('\n')) +
           QStringLiteral("\n... 외 %1개 (모두 %2개)").arg(names.size() - kDeleteQuestionNames).arg(names.size());
}

bool deleteFromDataFolder(WorkbookActionContext& c, const QString& currentFile, const QStringList& selectedNames,
                          AggregationList& aggregation)
{
    if (currentFile.isEmpty()) {
        c.dialogs->message(QStringLiteral("삭제할 엑셀파일을 먼저 선택하십시오!"));
        return false;
    }
    {
        QStringList paths{currentFile};
        for (const QString& name : selectedNames)
            paths << c.dataFolder + QLatin1Char('/') + name;
        paths.removeDuplicates();
        if (refuseArchiveEntries(c, paths, QStringLiteral("휴지통으로 옮길")))
            return false;
    }
    if (!QFileInfo::exists(currentFile)) {
        c.dialogs->message(QStringLiteral("선택한 엑셀파일은 존재하지 않습니다!"));
        return false;
    }
    if (IsFileInUse(currentFile)) {
        c.dialogs->message(inUseMessage(currentFile));
        return false;
    }
    if (!c.dialogs->askYesNo(deleteQuestion(selectedNames)))
        return false;

    QStringList stayed;
    QStringList trashed;
    for (const QString& name : selectedNames) {
        const QString path = c.dataFolder + QLatin1Char('/') + name;
        if (DeleteFileWithUndo(path)) {
            aggregation.removeExact(name);
            trashed << path;
        } else {
            stayed << name;
        }
    }
    if (!stayed.isEmpty())
        c.dialogs->message(QStringLiteral("다음 파일은 사용 중이거나 휴지통으로 옮길 수 없어 그대로 남아 있습니다!\n") +
                               stayed.join(QLatin1Char('\n')),
                           MessageIcon::Warning);
    // The log keeps what went where, so a file missed later can be found in the trash.
    if (c.log && !c.log->logFilePath().isEmpty())
        for (const QString& path : trashed)
            c.log->flogsave(path + QStringLiteral(" 휴지통으로 이동"));
    return true;
}

QString renameRefusal(const QString& answer)
{
    if (answer.contains(QStringLiteral("..")) || answer.contains(QLatin1Char('/')) ||
        answer.contains(QLatin1Char('\\')))
        return QStringLiteral("새 이름이 Data폴더 밖을 가리킵니다(/, \\, .. 은 쓸 수 없습니다).");
    if (answer.startsWith(QLatin1Char('.')) || answer.startsWith(QStringLiteral("~$")))
        return QStringLiteral("'.' 이나 '~$' 로 시작하는 이름은 숨김 파일이나 임시 파일이 됩니다.");
    for (const QChar ch : answer)
        if (ch.category() == QChar::Other_Control)
            return QStringLiteral("파일 이름에 쓸 수 없는 글자(제어 문자)가 있습니다.");
    return {};
}

bool acceptableRenameAnswer(const QString& answer)
{
    return renameRefusal(answer).isEmpty();
}

bool renameInDataFolder(WorkbookActionContext& c, const QString& currentFile, AggregationList& aggregation)
{
    if (currentFile.isEmpty()) {
        c.dialogs->message(QStringLiteral("파일명을 변경할 엑셀파일을 먼저 선택하십시오!"));
        return false;
    }
    if (refuseArchiveEntries(c, {currentFile}, QStringLiteral("이름을 바꿀")))
        return false;
    if (!QFileInfo::exists(currentFile)) {
        c.dialogs->message(QStringLiteral("선택한 엑셀파일은 존재하지 않습니다!"));
        return false;
    }
    if (IsFileInUse(currentFile)) {
        c.dialogs->message(inUseMessage(currentFile));
        return false;
    }

    const QString oldName = QFileInfo(currentFile).fileName();
    // The name keeps its own extension (".xlsx", ".xlsm"): only what stands before it is asked for.
    const QString extension = QLatin1Char('.') + QFileInfo(oldName).suffix();
    const QString preset = oldName.left(oldName.size() - extension.size());
    const QString answer =
        c.dialogs
            ->inputText(QStringLiteral("엑셀파일명 변경"), QStringLiteral("새로운 파일명을 입력하세요!   "), preset)
            .value_or(preset);
    if (answer.isEmpty()) {
        c.dialogs->message(QStringLiteral("파일명을 입력하지 않았습니다!"));
        return false;
    }
    if (answer == oldName)
        return false;

    // The answer becomes part of a path: it may name a file of the data folder and nothing else.
    if (const QString why = renameRefusal(answer); !why.isEmpty()) {
        c.dialogs->message(kRenameFailed + QLatin1Char('\n') + why, MessageIcon::Error);
        return false;
    }
    const QString newName = answer + extension;
    // A workbook of a subfolder keeps its folder; the lists name it by its path in the data folder.
    const QString target = QFileInfo(currentFile).absolutePath() + QLatin1Char('/') + newName;
    const QDir dataFolder(QFileInfo(c.dataFolder).absoluteFilePath());
    // Keeping the preset name moves the file onto itself, which leaves it as it was.
    if (QFileInfo(target).absoluteFilePath() != QFileInfo(currentFile).absoluteFilePath()) {
        // QFile::rename never replaces an existing file. A name that differs only in letter case
        // is the file itself on a case-folding file system: that rename goes ahead.
        const bool sameFile = QFileInfo(target).exists() &&
                              QFileInfo(target).canonicalFilePath() == QFileInfo(currentFile).canonicalFilePath();
        if (QFileInfo::exists(target) && !sameFile) {
            c.dialogs->message(kRenameFailed + QLatin1Char('\n') + newName +
                                   QStringLiteral(" 파일이 이미 있습니다. 다른 이름을 입력하십시오."),
                               MessageIcon::Error);
            return false;
        }
        QFile file(currentFile);
        if (!file.rename(target)) {
            c.dialogs->message(kRenameFailed + QLatin1Char('\n') + fileErrorText(file), MessageIcon::Error);
            return false;
        }
    }
    aggregation.renameExact(dataFolder.relativeFilePath(QFileInfo(currentFile).absoluteFilePath()),
                            dataFolder.relativeFilePath(QFileInfo(target).absoluteFilePath()));
    return true;
}

} // namespace gatherly
