#include "project/project_session.h"

#include "core/ansi_codepage.h"
#include "core/run_log.h"
#include "xlsx/file_error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

QString logTextForMemo(const QString& logFilePath, int maxLines)
{
    QFile file(logFilePath);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("%1: %2").arg(logFilePath, fileErrorText(file)));
    const qint64 size = file.size();
    const QByteArray head = file.read(3);
    // UTF-16 (a byte-order mark) counts in pairs of bytes; the program's own lines are code page 949,
    // where a line break byte is never part of another character, as in UTF-8.
    const bool utf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
    // A piece from the middle is decoded as the whole file would be.
    const QByteArray bom = head.startsWith("\xEF\xBB\xBF") ? head : utf16 ? head.left(2) : QByteArray();
    // The end of the file, read back in growing pieces until it holds enough lines: a log of
    // hundreds of megabytes is never read whole.
    for (qint64 piece = qint64(1) << 20;; piece *= 4) {
        qint64 start = std::max<qint64>(0, size - piece);
        if (utf16 && start % 2)
            ++start;
        if (!file.seek(start))
            throw IoError(QStringLiteral("%1: %2").arg(logFilePath, fileErrorText(file)));
        QByteArray bytes = file.read(size - start);
        if (file.error() != QFileDevice::NoError)
            throw IoError(QStringLiteral("%1: %2").arg(logFilePath, fileErrorText(file)));
        QString text;
        if (start == 0) {
            text = decodeTextFile(bytes);
        } else {
            bytes.prepend(bom);
            text = decodeTextFile(bytes);
            // The first line of the piece may be cut anywhere.
            text.remove(0, text.indexOf(QLatin1Char('\n')) + 1);
        }
        QStringList lines = splitLines(text);
        if (start == 0 && lines.size() <= maxLines)
            return text;
        if (lines.size() > maxLines || start == 0) {
            lines = lines.mid(lines.size() - maxLines);
            return QStringLiteral(
                       "(로그가 길어 마지막 %1줄만 보여 줍니다. 그 이전의 기록은 로그파일 %2 에 있습니다)\r\n")
                       .arg(maxLines)
                       .arg(logFilePath) +
                   lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        }
    }
}

QString attachLogOnLoad(const QString& logFilePath)
{
    if (!QFileInfo::exists(logFilePath))
        createEmpty(logFilePath);
    return logTextForMemo(logFilePath);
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
    return logTextForMemo(logFilePath);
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
