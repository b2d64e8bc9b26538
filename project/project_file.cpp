#include "project/project_file.h"

#include "xlsx/file_error.h"
#include "core/ansi_codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace gatherly {

namespace {

constexpr int kLineCount = 12;

// Integer conversion of a line as the project file always had it: optional sign and decimal digits,
// surrounding blanks allowed; anything else (an empty line included) fails.
std::optional<int> lineToInt(const QString& line)
{
    bool ok = false;
    const int value = line.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString conversionError(const QString& path, int lineNumber, const QString& line)
{
    return QStringLiteral("'%1'은(는) 올바른 정수 값이 아닙니다. (%2, %3번째 줄)").arg(line, path).arg(lineNumber);
}

QString oneLine(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

// A data folder written relative to the project file's folder ("../Example") makes a project that
// moves with its folders, as the example projects of a copied portable install do.
QString resolvedDataFolder(const QString& projectPath, const QString& line)
{
    const QString folder = line.trimmed();
    if (folder.isEmpty() || !QDir::isRelativePath(folder))
        return line;
    return QDir::cleanPath(QFileInfo(projectPath).absoluteDir().filePath(folder));
}

} // namespace

ProjectFileResult readProjectFile(const QString& path, const ProjectSettings& before)
{
    ProjectFileResult result;
    result.settings = before;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(path, fileErrorText(file));
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("%1: %2").arg(path, fileErrorText(file));
        return result;
    }
    file.close();

    const QStringList lines = splitLines(decodeTextFile(bytes));
    auto line = [&lines](int number) { return number <= lines.size() ? lines.at(number - 1) : QString(); };

    ProjectSettings& s = result.settings;
    s.projectName = line(1);
    s.dataFolder = resolvedDataFolder(path, line(2));
    s.fileCount = line(3);

    const std::optional<int> method = lineToInt(line(4));
    if (!method) {
        result.failedLine = 4;
        result.error = conversionError(path, 4, line(4));
        return result;
    }
    if (*method >= 0 && *method <= 4)
        s.method = static_cast<AggregationMethod>(*method);

    const std::optional<int> mode = lineToInt(line(5));
    if (!mode) {
        result.failedLine = 5;
        result.error = conversionError(path, 5, line(5));
        return result;
    }
    if (*mode == 0 || *mode == 1)
        s.rangeMode = *mode;
    else if (*mode == 2)
        s.rangeMode = 1;

    s.sheetName = line(6);
    s.titleRange = line(7);
    s.dataRange = line(8);
    s.sumRange = line(9);
    s.existingResultFile = line(10);
    s.resultSheetName = line(11);
    s.completedFile = line(12);
    result.ok = true;
    return result;
}

QByteArray projectFileBytes(const ProjectSettings& s)
{
    const QString lines[kLineCount] = {
        s.projectName,
        s.dataFolder,
        s.fileCount,
        QString::number(static_cast<int>(s.method)),
        QString::number(s.rangeMode),
        s.sheetName,
        s.titleRange,
        s.dataRange,
        s.sumRange,
        s.existingResultFile,
        s.resultSheetName,
        s.completedFile,
    };
    QString text;
    for (const QString& value : lines)
        text += oneLine(value) + QStringLiteral("\r\n");
    return toAnsi(text);
}

void writeProjectFile(const QString& path, const ProjectSettings& s)
{
    QSaveFile file(path);
    // Unbuffered, so a short write (disk full, size limit) shows in write()'s count at once instead of
    // vanishing in a buffer flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw IoError(QStringLiteral("%1: %2").arg(path, fileErrorText(file)));
    const QByteArray bytes = projectFileBytes(s);
    if (file.write(bytes) != bytes.size()) {
        const QString error = fileErrorText(file);
        file.cancelWriting();
        throw IoError(QStringLiteral("%1: %2").arg(path, error));
    }
    if (!file.commit())
        throw IoError(QStringLiteral("%1: %2").arg(path, fileErrorText(file)));
}

QString logFilePathFor(const QString& projectPath)
{
    return projectPath.left(std::max<qsizetype>(0, projectPath.size() - 4)) + QStringLiteral(".log");
}

} // namespace gatherly
