#include "project/project_session.h"

#include "engine/xlsx/file_error.h"
#include "core/run_log.h"

#include <QFile>
#include <QFileInfo>

namespace gatherly {

namespace {

// Creates an empty file; an existing file is left untouched.
void createEmpty(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw IoError(QStringLiteral("%1: %2").arg(path, fileErrorText(file)));
    file.close();
}

} // namespace

QString attachLogOnLoad(const QString& logFilePath)
{
    if (!QFileInfo::exists(logFilePath))
        createEmpty(logFilePath);
    SystemClock clock; // reading the file takes no time stamp
    RunLog log(clock);
    log.setLogFilePath(logFilePath);
    return log.readAll();
}

QString recordProjectSave(const QString& logFilePath, const QString& projectName, const Clock& clock)
{
    RunLog log(clock);
    log.setLogFilePath(logFilePath);
    const bool existed = QFileInfo::exists(logFilePath);
    if (!existed)
        createEmpty(logFilePath);
    const QString suffix = existed ? QStringLiteral(" 프로젝트 수정") : QStringLiteral(" 프로젝트 생성");
    log.appendFileLine(RunLog::stamp(clock.now()) + QLatin1Char(' ') + projectName + suffix);
    return log.readAll();
}

ProjectLoad loadProject(const QString& path, const ProjectSettings& before)
{
    ProjectLoad load;
    load.file = readProjectFile(path, before);
    if (!load.file.ok)
        return load;
    load.projectFilePath = path;
    load.logFilePath = logFilePathFor(path);
    try {
        load.logText = attachLogOnLoad(load.logFilePath);
    } catch (const IoError& error) {
        load.logError = error.message();
    }
    return load;
}

} // namespace gatherly
