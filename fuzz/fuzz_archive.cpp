// Zip archives of the data folder: any bytes as an archive, listed, and each workbook it lists read
// and opened as a workbook.
#include "fuzz/fuzz_support.h"
#include "xlsx/archive_entry.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One file per process, written over for every input (the archive reader works on files) and
    // removed when the process ends.
    struct ScratchFile {
        QString path = QDir::tempPath() + QStringLiteral("/gatherly-fuzz-archive-%1.zip").arg(qint64(::getpid()));
        ~ScratchFile() { QFile::remove(path); }
    };
    static const ScratchFile scratch;
    const QString& path = scratch.path;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Small limits, so that an input reaches them without taking the fuzzer's memory.
    gatherly::ArchiveLimits limits;
    limits.maxEntries = 200;
    limits.maxTotalBytes = 8 << 20;
    limits.maxEntryBytes = 4 << 20;
    const gatherly::ArchiveListing listing = gatherly::listArchiveWorkbooks(path, limits);
    for (const QString& entry : listing.workbooks) {
        std::string bytes;
        if (!gatherly::readArchiveEntry({path, entry}, bytes, limits).isEmpty())
            continue;
        if (auto book = gatherly::fuzz::load(std::move(bytes)))
            gatherly::fuzz::exercise(*book);
    }
    return 0;
}
