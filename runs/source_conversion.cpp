#include "runs/source_conversion.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <vector>

namespace gatherly {

namespace {

// A cache folder's copy unused for this long goes, whatever became of its source.
constexpr qint64 kUnusedDays = 30;
const QString kSourceNote = QStringLiteral("source");

bool isXls(const QString& name)
{
    return name.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive);
}

QString findOffice(const ConversionOptions& options)
{
    QString program = options.office;
    if (program.isEmpty() && qEnvironmentVariableIsSet("GATHERLY_SOFFICE"))
        program = qEnvironmentVariable("GATHERLY_SOFFICE");
    if (!program.isEmpty()) {
        if (program.contains(QLatin1Char('/')))
            return QFileInfo(program).isExecutable() && QFileInfo(program).isFile() ? program : QString();
        return QStandardPaths::findExecutable(program);
    }
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Why the file cannot be what its name says, judged by its first bytes; empty when it may be.
QString kindProblem(const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("파일을 읽을 수 없습니다(%1)").arg(file.errorString());
    const QByteArray head = file.read(256);
    if (isXls(name)) {
        // A compound file (Excel 97-2003), or the BIFF records of an older Excel.
        static const QByteArray compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        const bool biff = head.size() >= 2 && uchar(head[1]) == 0x00 &&
                          (uchar(head[0]) == 0x09 || uchar(head[0]) == 0x02 || uchar(head[0]) == 0x04);
        if (head.startsWith(compound) || biff)
            return {};
        return QStringLiteral("Excel 97-2003 통합문서(.xls)가 아닙니다");
    }
    // An OpenDocument spreadsheet is a zip whose first entry "mimetype" names its kind.
    if (head.startsWith("PK\x03\x04") && head.contains("application/vnd.oasis.opendocument.spreadsheet"))
        return {};
    return QStringLiteral("OpenDocument 스프레드시트(.ods)가 아닙니다");
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(20));
}

// The SHA-256 of a file's bytes (its first 32 hex digits); "unread" when it cannot be read (no
// copy is ever kept under that name: the conversion of such a file fails and says why).
QString contentHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QStringLiteral("unread");
    return QString::fromLatin1(hash.result().toHex().left(32));
}

struct Pending {
    QString name;   // the list entry
    QString source; // its file in the data folder
    QString entry;  // the cache folder's folder for this source path
    QString copy;   // where its copy goes
    QString staged; // the input LibreOffice reads, named by its number
    QString output; // what LibreOffice writes
    QString refusal;
    bool done = false;
};

bool usableOutput(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() > 0 && file.read(4) == QByteArray("PK\x03\x04");
}

// Deletes copies whose source is gone or that nobody used for a long time.
void cleanCache(const QString& cache)
{
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-kUnusedDays);
    const QFileInfoList entries = QDir(cache).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(QStringLiteral("work-")))
            continue; // another conversion at work; its QTemporaryDir removes itself
        QFile note(entry.filePath() + QLatin1Char('/') + kSourceNote);
        const bool noted = note.open(QIODevice::ReadOnly);
        const QString source = noted ? QString::fromUtf8(note.readAll()) : QString();
        if (!noted || !QFileInfo::exists(source) || note.fileTime(QFileDevice::FileModificationTime) < oldest)
            QDir(entry.filePath()).removeRecursively();
    }
}

// Runs LibreOffice over the staged inputs `from` on, one process for all of them while it keeps
// going. Returns the index of a file that did not end in time (killed), kStopped when the stop was
// asked for (killed), or -1.
constexpr int kStopped = -2;

int convertBatch(const QString& office, const QString& work, std::vector<Pending*>& files, size_t from,
                 const ConversionOptions& options, bool firstStart)
{
    const auto told = [&](size_t working) {
        if (options.progress)
            options.progress(int(working), int(files.size()),
                             working < files.size() ? files[working]->name : QString());
    };
    told(from);
    const QString outDir = work + QStringLiteral("/out");
    QDir().mkpath(outDir);
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                          QStringLiteral("--nolockcheck"),
                          QStringLiteral("-env:UserInstallation=") +
                              QUrl::fromLocalFile(work + QStringLiteral("/profile")).toString(QUrl::FullyEncoded),
                          QStringLiteral("--convert-to"), QStringLiteral("xlsx:Calc MS Excel 2007 XML"),
                          QStringLiteral("--outdir"), outDir};
    // Absolute paths of numbered copies: nothing here can read as an option.
    for (size_t i = from; i < files.size(); ++i)
        arguments << files[i]->staged;

    QProcess office_;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), work);
    office_.setProcessEnvironment(env);
    office_.setProcessChannelMode(QProcess::MergedChannels);
    office_.start(office, arguments);
    if (!office_.waitForStarted(30000)) {
        for (size_t i = from; i < files.size(); ++i)
            files[i]->refusal = QStringLiteral("LibreOffice를 시작할 수 없습니다(%1)").arg(office_.errorString());
        return -1;
    }
    // LibreOffice says "convert IN -> OUT" as it takes up each file; the one it works on is the last
    // one named, or the next one once that one's copy is written.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    size_t announced = from; // files named so far, counted from the start of the list
    bool started = false;
    QByteArray pending;
    while (!office_.waitForFinished(100)) {
        pending += office_.readAll();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            if (pending.left(newline).startsWith("convert ")) {
                ++announced;
                started = true;
                sinceProgress.restart();
                told(announced - 1);
            }
            pending.remove(0, newline + 1);
        }
        if (options.stopRequested && options.stopRequested()) {
            office_.kill();
            office_.waitForFinished(5000);
            return kStopped;
        }
        const auto limit = options.perFile + (started      ? std::chrono::milliseconds(0)
                                              : firstStart ? options.startUp
                                                           : options.restart);
        if (sinceProgress.elapsed() > limit.count()) {
            office_.kill();
            office_.waitForFinished(5000);
            size_t stuck = announced > from ? announced - 1 : from;
            if (stuck < files.size() && usableOutput(files[stuck]->output) && announced < files.size())
                stuck = announced;
            if (stuck >= files.size())
                stuck = files.size() - 1;
            return int(stuck);
        }
    }
    return -1;
}

} // namespace

bool needsConversion(const QString& fileName)
{
    return isXls(fileName) || fileName.endsWith(QStringLiteral(".ods"), Qt::CaseInsensitive);
}

QString defaultConversionCache()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/Gatherly/converted");
}

QString ConvertedSources::readPath(const QString& dataFolder, const QString& name) const
{
    const auto copy = m_copies.constFind(name);
    if (copy != m_copies.constEnd())
        return *copy;
    return dataFolder + QLatin1Char('/') + name;
}

ConvertedSources prepareSources(const QString& dataFolder, const QStringList& names, RunLog& log,
                                const ConversionOptions& options)
{
    ConvertedSources sources;
    QStringList wanted;
    for (const QString& name : names)
        if (needsConversion(name) && !wanted.contains(name))
            wanted << name;
    if (wanted.isEmpty())
        return sources;

    const QString cache = options.cacheFolder.isEmpty() ? defaultConversionCache() : options.cacheFolder;
    QDir().mkpath(cache);
    cleanCache(cache);

    std::vector<Pending> all;
    for (const QString& name : wanted) {
        const QString source = dataFolder + QLatin1Char('/') + name;
        const QFileInfo info(source);
        if (!info.isFile())
            continue; // the routine itself says that the file is missing
        const QString absolute = info.absoluteFilePath();
        Pending file;
        file.name = name;
        file.source = source;
        file.entry = cache + QLatin1Char('/') + hex(absolute.toUtf8());
        // Keyed on what the file holds: a file restored with its old size and times is still
        // converted again when its content changed.
        const QString stamp = QStringLiteral("%1-%2").arg(info.size()).arg(contentHash(source));
        file.copy = file.entry + QLatin1Char('/') + stamp + QLatin1Char('/') + info.fileName();
        if (QFileInfo(file.copy).isFile()) {
            // Marked as used, so that the cleaning keeps it.
            QFile note(file.entry + QLatin1Char('/') + kSourceNote);
            if (note.open(QIODevice::ReadWrite))
                note.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
            sources.m_copies.insert(name, file.copy);
            continue;
        }
        file.refusal = kindProblem(source, name);
        all.push_back(file);
    }

    std::vector<Pending*> toConvert;
    for (Pending& file : all)
        if (file.refusal.isEmpty())
            toConvert.push_back(&file);

    const QString office = toConvert.empty() ? QString() : findOffice(options);
    if (!toConvert.empty() && office.isEmpty()) {
        for (Pending* file : toConvert)
            file->refusal = QStringLiteral("LibreOffice가 설치되어 있지 않아 .xlsx로 변환할 수 없습니다. "
                                           "%1 패키지를 설치하십시오(sudo apt-get install %1)")
                                .arg(QLatin1String(kOfficePackage));
        toConvert.clear();
    }

    if (!toConvert.empty()) {
        QTemporaryDir work(cache + QStringLiteral("/work-XXXXXX"));
        if (!work.isValid() || !QDir().mkpath(work.path() + QStringLiteral("/in"))) {
            for (Pending* file : toConvert)
                file->refusal = QStringLiteral("변환할 임시 폴더를 만들 수 없습니다(%1)").arg(cache);
            toConvert.clear();
        }
        for (size_t i = 0; i < toConvert.size(); ++i) {
            Pending& file = *toConvert[i];
            const QString number = QString::number(i + 1);
            file.staged = work.path() + QStringLiteral("/in/") + number +
                          (isXls(file.name) ? QStringLiteral(".xls") : QStringLiteral(".ods"));
            file.output = work.path() + QStringLiteral("/out/") + number + QStringLiteral(".xlsx");
            if (!QFile::copy(file.source, file.staged))
                file.refusal = QStringLiteral("파일을 읽을 수 없습니다");
        }
        std::vector<Pending*> staged;
        for (Pending* file : toConvert)
            if (file->refusal.isEmpty())
                staged.push_back(file);
        // A file that does not end in time is killed with its process and refused; a new process
        // takes up the files after it.
        size_t from = 0;
        while (from < staged.size()) {
            const int stuck = convertBatch(office, work.path(), staged, from, options, from == 0);
            if (stuck == kStopped) {
                for (size_t i = from; i < staged.size(); ++i)
                    if (!usableOutput(staged[i]->output))
                        staged[i]->refusal = QStringLiteral("변환을 중지하였습니다");
                break;
            }
            if (stuck < 0)
                break;
            staged[size_t(stuck)]->refusal =
                QStringLiteral("변환이 %1초 안에 끝나지 않아 중지하였습니다")
                    .arg((options.perFile.count() + 999) / 1000);
            from = size_t(stuck) + 1;
        }
        for (Pending* file : staged) {
            if (!file->refusal.isEmpty())
                continue;
            if (!usableOutput(file->output)) {
                file->refusal = QStringLiteral("LibreOffice가 변환하지 못했습니다(손상되었거나 암호가 걸린 파일)");
                continue;
            }
            // Older copies of the same source go; the copy's name is the source's own.
            QDir(file->entry).removeRecursively();
            QDir().mkpath(QFileInfo(file->copy).absolutePath());
            QFile note(file->entry + QLatin1Char('/') + kSourceNote);
            if (!note.open(QIODevice::WriteOnly) || note.write(QFileInfo(file->source).absoluteFilePath().toUtf8()) < 0 ||
                !QFile::rename(file->output, file->copy)) {
                file->refusal = QStringLiteral("변환한 사본을 캐시 폴더에 쓸 수 없습니다(%1)").arg(cache);
                continue;
            }
            file->done = true;
        }
    }

    if (options.progress && !all.empty())
        options.progress(int(all.size()), int(all.size()), QString());
    for (const Pending& file : all) {
        if (file.done) {
            sources.m_copies.insert(file.name, file.copy);
            ++sources.m_converted;
            log.flogsave(file.name + QStringLiteral(": LibreOffice로 .xlsx로 변환하였습니다"));
        } else {
            sources.m_refused.insert(file.name, file.refusal);
            log.flogsave(file.name + QStringLiteral(": 변환할 수 없어 읽지 않습니다. ") + file.refusal);
        }
    }
    return sources;
}

} // namespace gatherly
