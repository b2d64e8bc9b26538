#include "batch/batch_project.h"

#include "batch/batch_dialogs.h"
#include "batch/batch_passwords.h"
#include "xlsx/xlsx_automation.h"
#include "project/listing_choice.h"
#include "workbooks/file_lists.h"
#include "workbooks/folder_listing.h"
#include "xlsx/archive_entry.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace gatherly {

namespace {

// A workbook argument is a name inside the data folder: a file name, a relative path into a
// subfolder ("1지역/가람초.xlsx") or an archive's entry ("보관함.zip › 가람초.xlsx"). A path that leads
// into the data folder from elsewhere is taken by its path relative to the data folder; a path
// outside it is refused (a batch mode reads only the data folder).
std::optional<QString> workbookName(const QString& argument, const QString& dataFolder)
{
    if (!argument.contains(QLatin1Char('/')))
        return argument;
    const auto entry = splitArchiveEntryPath(argument);
    const QString file = entry ? entry->archive : argument;
    const QString tail = entry ? archiveEntrySeparator() + entry->entry : QString();
    if (!QDir::isAbsolutePath(file) && !file.split(QLatin1Char('/')).contains(QStringLiteral("..")) &&
        QFileInfo::exists(dataFolder + QLatin1Char('/') + file))
        return argument;
    const QString folder = QFileInfo(dataFolder).canonicalFilePath();
    const QFileInfo info(file);
    const QString at = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || at.isEmpty())
        return std::nullopt;
    if (at == folder)
        return info.fileName() + tail;
    if (at.startsWith(folder + QLatin1Char('/')))
        return at.mid(folder.size() + 1) + QLatin1Char('/') + info.fileName() + tail;
    return std::nullopt;
}

} // namespace

void writeBatchLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

BatchProject prepareBatchProject(const BatchRequest& request)
{
    BatchProject project;
    const QString projectPath = QFileInfo(request.projectPath).absoluteFilePath();
    project.load = loadProject(projectPath);
    const ProjectLoad& load = project.load;
    if (!load.file.ok) {
        writeBatchLine(stderr, projectPath + QStringLiteral(": 프로젝트 파일을 읽을 수 없습니다. ") + load.file.error);
        project.status = kBatchBadInvocation;
        return project;
    }
    if (!load.logError.isEmpty()) {
        writeBatchLine(stderr, load.logFilePath + QStringLiteral(": 로그파일을 열 수 없습니다. ") + load.logError);
        project.status = kBatchBadInvocation;
        return project;
    }
    const ProjectSettings& settings = load.file.settings;
    if (!request.passwords.isEmpty()) {
        QString error;
        const std::optional<QStringList> passwords = readBatchPasswords(request.passwords, &error);
        if (!passwords) {
            writeBatchLine(stderr, error);
            project.status = kBatchBadInvocation;
            return project;
        }
        project.passwords = *passwords;
    }

    // What entering the aggregation tab refuses, the batch modes refuse too.
    if (settings.method == AggregationMethod::D) {
        writeBatchLine(stderr, QStringLiteral("D) 방법은 실행할 수 없습니다."));
        project.status = kBatchFailed;
        return project;
    }
    if (!QFileInfo(settings.dataFolder).isDir()) {
        writeBatchLine(stderr, settings.dataFolder + QStringLiteral(": 데이터 폴더가 없습니다."));
        project.status = kBatchFailed;
        return project;
    }

    if (request.workbooks.isEmpty()) {
        try {
            const DataFolderListing listing =
                listDataFolder(settings.dataFolder, request.subfolders || readSubfoldersChoice(projectPath));
            project.list = listing.names;
            // What the list left out, each archive or entry named with the reason.
            for (const QString& note : listing.notes)
                writeBatchLine(stderr, note);
        } catch (const IoError& error) {
            writeBatchLine(stderr, error.message());
            project.status = kBatchFailed;
        }
        return project;
    }
    for (const QString& argument : request.workbooks) {
        const std::optional<QString> name = workbookName(argument, settings.dataFolder);
        if (!name) {
            writeBatchLine(stderr, argument + QStringLiteral(": 데이터 폴더 안의 통합문서가 아닙니다."));
            writeBatchLine(stderr, request.usage);
            project.status = kBatchBadInvocation;
            return project;
        }
        project.list << *name;
    }
    return project;
}

int runBatchStep(const std::function<int()>& step)
{
    try {
        return step();
    } catch (const std::exception& error) {
        writeBatchLine(stderr, QString::fromStdString(error.what()));
        return kBatchFailed;
    }
}

int runBatchCheckMode(const BatchRequest& request,
                      const std::function<int(const BatchProject&, const BatchCheckTools&)>& check)
{
    const BatchProject project = prepareBatchProject(request);
    if (project.status != kBatchDone)
        return project.status;

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(project.load.logFilePath);
    log.setMemoSink([](const QString& line) { writeBatchLine(stdout, line); });
    BatchDialogs dialogs(QString(), stderr);
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    automation->setPasswords(project.passwords);
    const BatchCheckTools tools{log, dialogs, *automation};
    return runBatchStep([&] { return check(project, tools); });
}

} // namespace gatherly
