// Zip archives of the data folder read in place: entry names decoded (UTF-8 flag, code page 949,
// escaped bytes), the archive bounded as a hostile file, one entry's bytes inflated under counters.

#include "xlsx/archive_entry.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <zip.h>

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace gatherly {

namespace {

// The text that joins an archive's path to an entry's name in a list name; splitArchiveEntryPath
// looks for its first occurrence and workbookLeafName for its last, so an entry name that contains
// it stays whole on the entry side.
const QString kSeparator = QStringLiteral(" \u203A ");

// A name made only of bytes below 0x80 reads the same in every encoding tried here, so
// decodeEntryName and entryName skip all decoding work when this is false.
bool hasHighBytes(const std::string& raw)
{
    for (const char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// The stateless decoder sets an error on any malformed sequence; decoded is filled either way, and
// callers use it only when this returns true.
bool validUtf8(const std::string& raw, QString& decoded)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    decoded = decoder.decode(QByteArrayView(raw.data(), qsizetype(raw.size())));
    return !decoder.hasError();
}

// Code page 949 (the Korean extension of EUC-KR that Windows writes names in) through the C
// library's converter; nothing when a byte sequence is not valid in it.
std::optional<QString> fromCodePage949(const std::string& raw)
{
    // One converter per thread (the reading-ahead workers decode names too), opened once: an
    // archive's every entry name is decoded at each read.
    struct Converter {
        // iconv_open gives (iconv_t)-1 when the C library has no CP949 table; the destructor
        // closes only a descriptor that really opened.
        iconv_t cd = ::iconv_open("UTF-8", "CP949");
        ~Converter()
        {
            if (cd != reinterpret_cast<iconv_t>(-1))
                ::iconv_close(cd);
        }
    };
    // Each thread opens its converter at its first call and keeps it until the thread ends.
    thread_local const Converter converter;
    const iconv_t cd = converter.cd;
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Copied because iconv advances a non-const input pointer.
    std::string in = raw;
    // A CP949 byte pair becomes at most three UTF-8 bytes and a single byte at most one, so three
    // per input byte plus slack always fits; a 4-byte name gets 16 bytes.
    std::string out(raw.size() * 3 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // An invalid or cut-off sequence makes iconv return -1; leftover input means the conversion
    // stopped early, which also counts as failure.
    if (done == size_t(-1) || inLeft != 0)
        return std::nullopt;
    return QString::fromUtf8(out.data(), qsizetype(out.size() - outLeft));
}

// Each byte at or above 0x80 becomes "%" and two uppercase hex digits (0xB0 gives "%B0"); ASCII
// bytes stay as they are, so the name can always be shown.
QString escaped(const std::string& raw)
{
    QString text;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            text += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        else
            text += QLatin1Char(c);
    }
    return text;
}

// Keeps only .xlsx and .xlsm files (any letter case): folder entries, any step starting with a dot
// or named __MACOSX, and lock files starting with "~$" are left out; "a/.x/b.xlsx" is rejected for
// its hidden step.
bool isWorkbookEntryName(const QString& name)
{
    if (name.endsWith(QLatin1Char('/')))
        return false;
    const QStringList steps = name.split(QLatin1Char('/'));
    for (const QString& step : steps)
        if (step.startsWith(QLatin1Char('.')) || step == QLatin1String("__MACOSX"))
            return false;
    const QString base = steps.last();
    if (base.startsWith(QStringLiteral("~$")))
        return false;
    return base.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ||
           base.endsWith(QStringLiteral(".xlsm"), Qt::CaseInsensitive);
}

// zip_discard closes the archive without writing anything back.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

// Opens the archive read-only; the reason in Korean when it cannot be.
Archive openArchive(const QString& path, QString& why)
{
    // stat runs before libzip touches the path, so a pipe or device gets its own reason instead of
    // being opened.
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        why = errno == ENOENT ? QStringLiteral("압축 파일이 없습니다") : QStringLiteral("압축 파일을 읽을 수 없습니다");
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        why = QStringLiteral("일반 파일이 아닙니다(파이프나 장치 파일)");
        return nullptr;
    }
    int code = 0;
    // When zip_open fails it leaves its error code in code, which the switch turns into the Korean
    // reason; a null archive is returned in that case.
    Archive archive(zip_open(native.constData(), ZIP_RDONLY, &code));
    if (!archive) {
        switch (code) {
        case ZIP_ER_NOZIP: why = QStringLiteral("zip 압축 파일이 아닙니다"); break;
        case ZIP_ER_OPEN:
        case ZIP_ER_READ: why = QStringLiteral("압축 파일을 읽을 수 없습니다"); break;
        case ZIP_ER_MEMORY: why = QStringLiteral("메모리가 부족합니다"); break;
        default: why = QStringLiteral("압축 파일이 손상되었습니다");
        }
    }
    return archive;
}

// The raw name of an entry and whether its UTF-8 flag (general purpose bit 11) is set. libzip does
// not hand out the flag; its strict reading converts a name from code page 437 exactly when the
// flag is missing, so a name outside ASCII that comes back unchanged carried it.
bool entryName(zip_t* archive, zip_uint64_t index, std::string& raw, bool& utf8Flag)
{
    // ZIP_FL_ENC_RAW returns the name bytes exactly as stored in the archive; a null result means
    // the index is unreadable.
    const char* bytes = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!bytes)
        return false;
    raw = bytes;
    utf8Flag = false;
    // Only a name with high bytes is compared, since an ASCII name is the same in any reading and
    // its flag makes no difference here.
    if (hasHighBytes(raw)) {
        const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
        utf8Flag = strict && raw == strict;
    }
    return true;
}

// From 1 GiB up the size is shown in GB, below that in MB, with one decimal: 1610612736 bytes
// gives "1.5 GB" and 524288 gives "0.5 MB".
QString sizeText(int64_t bytes)
{
    if (bytes >= (int64_t(1) << 30))
        return QStringLiteral("%1 GB").arg(double(bytes) / double(int64_t(1) << 30), 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / double(1 << 20), 0, 'f', 1);
}

// A size from a header, kept far below what sums and products of it could overflow.
int64_t clampedSize(zip_uint64_t size)
{
    // A header claiming 2^63 bytes is held at 2^50, so maxRatio * packed and the running total
    // stay within int64_t.
    constexpr zip_uint64_t kHuge = zip_uint64_t(1) << 50;
    return int64_t(std::min(size, kHuge));
}

// Why the sizes an entry's header gives are refused, or empty.
QString headerSizeRefusal(const zip_stat_t& st, const ArchiveLimits& limits)
{
    const int64_t size = clampedSize(st.size);
    // A compressed size of zero is taken as 1, so the ratio test still has a divisor and a bound.
    const int64_t packed = std::max<int64_t>(1, clampedSize(st.comp_size));
    if (size > limits.maxEntryBytes)
        return QStringLiteral("풀면 %1로 한도(%2)를 넘습니다").arg(sizeText(size), sizeText(limits.maxEntryBytes));
    // With a size of 1000000, a packed size of 1000 and maxRatio 100, the bound is 100000, so the
    // entry is refused and the message says 1000배.
    if (size > limits.maxRatio * packed)
        return QStringLiteral("압축률이 %1배로 한도(%2배)를 넘습니다(압축 폭탄)")
            .arg(size / packed)
            .arg(limits.maxRatio);
    return {};
}

// Walks the archive's entries: the count, names and total size are checked for every entry, and
// `visit` sees each with its decoded name. Returns the refusal of the whole archive, or empty.
template <typename Visit>
QString walkEntries(zip_t* archive, const ArchiveLimits& limits, Visit&& visit)
{
    // A negative count means libzip could not read the central directory.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return QStringLiteral("압축 파일이 손상되었습니다");
    // The count is checked before any entry is looked at, so a directory with a huge number of
    // entries is refused without walking it.
    if (count > limits.maxEntries)
        return QStringLiteral("압축 항목이 %1개로 한도(%2개)를 넘습니다").arg(count).arg(limits.maxEntries);
    int64_t total = 0;
    // Every entry is checked, not only workbooks: one unsafe name anywhere refuses the whole
    // archive, and all sizes count toward the total.
    for (zip_int64_t i = 0; i < count; ++i) {
        std::string raw;
        bool utf8Flag = false;
        zip_stat_t st;
        zip_stat_init(&st);
        if (!entryName(archive, zip_uint64_t(i), raw, utf8Flag) ||
            zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            return QStringLiteral("압축 파일이 손상되었습니다");
        bool wasEscaped = false;
        const QString name = decodeEntryName(raw, utf8Flag, &wasEscaped);
        const QString unsafe = unsafeEntryNameReason(name);
        if (!unsafe.isEmpty())
            return QStringLiteral("%1: %2").arg(name, unsafe);
        // The total adds clamped header sizes in directory order, and the refusal names the entry
        // that first took it past maxTotalBytes.
        total += clampedSize(st.size);
        if (total > limits.maxTotalBytes)
            return QStringLiteral("풀면 모두 %1를 넘어 한도를 넘습니다(%2에서)")
                .arg(sizeText(limits.maxTotalBytes), name);
        // A visitor that returns false ends the walk with no refusal of its own; the caller keeps
        // its reason itself (see tooLargeEntry).
        if (!visit(zip_uint64_t(i), name, wasEscaped, st))
            break;
    }
    return {};
}

} // namespace

QString archiveEntrySeparator()
{
    return kSeparator;
}

bool isArchiveFileName(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

// The part after the last separator, then after the last '/': "dir/b.xlsx" inside an archive gives
// "b.xlsx", and a plain "data/c.xlsx" gives "c.xlsx".
QString workbookLeafName(const QString& listName)
{
    const qsizetype separator = listName.lastIndexOf(kSeparator);
    const QString leaf = separator < 0 ? listName : listName.mid(separator + kSeparator.size());
    return leaf.mid(leaf.lastIndexOf(QLatin1Char('/')) + 1);
}

// A real file of that name wins; an archive path counts only when no such file exists and the
// archive part is a regular file.
bool isWorkbookFileOrEntry(const QString& path)
{
    if (QFileInfo(path).isFile())
        return true;
    const auto entry = splitArchiveEntryPath(path);
    return entry && !QFileInfo::exists(path) && QFileInfo(entry->archive).isFile();
}

std::optional<ArchiveEntryPath> splitArchiveEntryPath(const QString& path)
{
    // Zero means the separator opens the path, which leaves the archive part empty; that is
    // refused just like a missing separator.
    const qsizetype at = path.indexOf(kSeparator);
    if (at <= 0)
        return std::nullopt;
    ArchiveEntryPath split{path.left(at), path.mid(at + kSeparator.size())};
    if (!isArchiveFileName(split.archive) || split.entry.isEmpty())
        return std::nullopt;
    return split;
}

QString joinArchiveEntryPath(const QString& archive, const QString& entry)
{
    return archive + kSeparator + entry;
}

// ASCII goes straight through; a flagged name is tried as UTF-8 only; an unflagged one tries CP949
// first, then UTF-8; whatever fails every decoding is escaped, and wasEscaped says so.
QString decodeEntryName(const std::string& raw, bool utf8Flag, bool* wasEscaped)
{
    if (wasEscaped)
        *wasEscaped = false;
    QString text;
    if (!hasHighBytes(raw))
        return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    if (utf8Flag) {
        if (validUtf8(raw, text))
            return text;
    } else {
        if (const std::optional<QString> korean = fromCodePage949(raw))
            return *korean;
        // Archivers of other systems write UTF-8 without saying so.
        if (validUtf8(raw, text))
            return text;
    }
    if (wasEscaped)
        *wasEscaped = true;
    return escaped(raw);
}

// Refuses control characters, absolute paths (a leading slash or backslash, or a drive letter such
// as "C:"), ".." steps with backslashes counted as separators, and device names.
QString unsafeEntryNameReason(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("이름에 제어 문자가 있는 항목은 열지 않습니다");
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return QStringLiteral("절대 경로로 된 항목은 열지 않습니다");
    static const QStringList kDevices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                         QStringLiteral("NUL")};
    const QStringList steps = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString& step : steps) {
        if (step == QLatin1String(".."))
            return QStringLiteral("상위 폴더(..)를 가리키는 항목은 열지 않습니다");
        // The stem is what comes before the first dot, trimmed and upper-cased: "con.txt" gives
        // CON and "lpt1 .xlsx" gives LPT1; COM0 is not matched because only digits 1 to 9 count.
        const QString stem = step.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
        const bool numbered = stem.size() == 4 &&
                              (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
                              stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
        if (kDevices.contains(stem) || numbered)
            return QStringLiteral("장치 이름(%1)으로 된 항목은 열지 않습니다").arg(stem);
    }
    return {};
}

ArchiveListing listArchiveWorkbooks(const QString& archivePath, const ArchiveLimits& limits)
{
    ArchiveListing listing;
    Archive archive = openArchive(archivePath, listing.refusal);
    if (!archive)
        return listing;
    QSet<QString> seen;
    QStringList workbooks;
    QStringList notes;
    QString tooLargeEntry;
    const QString refusal = walkEntries(
        archive.get(), limits, [&](zip_uint64_t, const QString& name, bool wasEscaped, const zip_stat_t& st) {
            // A nested archive is noted and skipped without being opened.
            if (isArchiveFileName(name) && !name.endsWith(QLatin1Char('/'))) {
                notes << QStringLiteral("%1: 압축 파일 안의 압축 파일은 열지 않습니다").arg(name);
                return true;
            }
            if (!isWorkbookEntryName(name))
                return true;
            if (wasEscaped)
                notes << QStringLiteral(
                             "%1: 이름의 글자를 알 수 없어(UTF-8도 코드 페이지 949도 아님) 바이트 값으로 표시합니다")
                             .arg(name);
            // Duplicates are compared case-folded and the first one stays: after "A.xlsx", a later
            // "a.xlsx" is only noted.
            if (seen.contains(name.toCaseFolded())) {
                notes << QStringLiteral("%1: 같은 이름의 항목이 앞에 있어 목록에 넣지 않습니다").arg(name);
                return true;
            }
            seen.insert(name.toCaseFolded());
            // An encrypted entry is noted and left out of the list; the archive itself is still
            // listed.
            if (st.encryption_method != ZIP_EM_NONE) {
                notes << QStringLiteral("%1: 암호가 걸린 압축 항목이라 열 수 없습니다").arg(name);
                return true;
            }
            // One workbook entry whose header sizes break the limits refuses the whole archive and
            // stops the walk; entries that are not workbooks are not size-checked here.
            const QString tooLarge = headerSizeRefusal(st, limits);
            if (!tooLarge.isEmpty()) {
                tooLargeEntry = QStringLiteral("%1: %2").arg(name, tooLarge);
                return false;
            }
            workbooks << name;
            return true;
        });
    // A refusal from the walk itself outranks an oversized entry; on any refusal the workbooks and
    // notes stay empty.
    if (!refusal.isEmpty() || !tooLargeEntry.isEmpty()) {
        listing.refusal = refusal.isEmpty() ? tooLargeEntry : refusal;
        return listing;
    }
    listing.workbooks = workbooks;
    listing.notes = notes;
    return listing;
}

QString readArchiveEntry(const ArchiveEntryPath& where, std::string& bytes, const ArchiveLimits& limits)
{
    // Clearing first means every early return leaves bytes empty.
    bytes.clear();
    QString why;
    Archive archive = openArchive(where.archive, why);
    if (!archive)
        return why;
    std::optional<zip_uint64_t> found;
    zip_stat_t found_st;
    zip_stat_init(&found_st);
    // The whole archive is walked under the same checks as the listing, so an entry cannot be read
    // out of an archive the listing would refuse; the first entry whose decoded name matches
    // exactly (letter case counting) is taken.
    why = walkEntries(archive.get(), limits, [&](zip_uint64_t index, const QString& name, bool, const zip_stat_t& st) {
        if (!found && name == where.entry) {
            found = index;
            found_st = st;
        }
        return true;
    });
    if (!why.isEmpty())
        return why;
    if (!found)
        return QStringLiteral("압축 파일 안에 %1 항목이 없습니다").arg(where.entry);
    if (isArchiveFileName(where.entry))
        return QStringLiteral("압축 파일 안의 압축 파일은 열지 않습니다");
    if (found_st.encryption_method != ZIP_EM_NONE)
        return QStringLiteral("암호가 걸린 압축 항목이라 열 수 없습니다");
    why = headerSizeRefusal(found_st, limits);
    if (!why.isEmpty())
        return why;

    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), *found, 0));
    if (!file) {
        // ZIP_ER_COMPNOTSUPP means a compression method libzip cannot inflate; every other failure
        // is reported as damage.
        const int code = zip_error_code_zip(zip_get_error(archive.get()));
        return code == ZIP_ER_COMPNOTSUPP ? QStringLiteral("지원하지 않는 압축 방식의 항목입니다")
                                          : QStringLiteral("압축 항목을 읽을 수 없습니다(손상됨)");
    }
    // The header's sizes are only a hint: the counters below are what hold. What the header
    // claims is read straight into place; anything beyond it goes into blocks, joined once the
    // entry has ended within its bounds, so that an entry whose header lies never makes the
    // buffer double (and copy) on its way to the cap.
    const int64_t packed = std::max<int64_t>(1, clampedSize(found_st.comp_size));
    // The cap is the smaller of the two limits: with maxEntryBytes of 100 MB, maxRatio 100 and 200
    // KB packed, the cap is 20 MB.
    const int64_t cap = std::min(limits.maxEntryBytes, limits.maxRatio * packed);
    // Room is reserved for the header's claimed size, never more than the cap.
    bytes.reserve(size_t(std::min<int64_t>(clampedSize(found_st.size), cap)));
    constexpr size_t kBlockBytes = size_t(1) << 20;
    std::vector<std::string> blocks;
    int64_t total = 0;
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            bytes.clear();
            return QStringLiteral("압축 항목이 손상되었습니다(CRC 또는 압축 데이터 오류)");
        }
        if (got == 0)
            break;
        total += got;
        if (total > cap) {
            // When the cap equals maxEntryBytes the size limit was the one crossed; otherwise the
            // ratio was.
            const bool pastSize = cap == limits.maxEntryBytes;
            bytes.clear();
            bytes.shrink_to_fit();
            return pastSize
                       ? QStringLiteral("풀면 %1를 넘어 한도를 넘습니다").arg(sizeText(limits.maxEntryBytes))
                       : QStringLiteral("풀어 보니 압축률이 한도(%1배)를 넘습니다(압축 폭탄)").arg(limits.maxRatio);
        }
        // Chunks go straight into the reserved space while they fit; after the first one that does
        // not, every later chunk goes to blocks, which keeps the bytes in order.
        if (blocks.empty() && bytes.size() + size_t(got) <= bytes.capacity()) {
            bytes.append(chunk, size_t(got));
            continue;
        }
        // A new 1 MiB block starts when the current one cannot take the chunk, so a block holds
        // sixteen 64 KB reads.
        if (blocks.empty() || blocks.back().size() + size_t(got) > kBlockBytes) {
            blocks.emplace_back();
            blocks.back().reserve(kBlockBytes);
        }
        blocks.back().append(chunk, size_t(got));
    }
    // The join reserves the exact total and copies each byte once.
    if (!blocks.empty()) {
        std::string whole;
        whole.reserve(size_t(total));
        whole.append(bytes);
        bytes.clear();
        bytes.shrink_to_fit();
        for (std::string& block : blocks) {
            whole.append(block);
            // Each block's memory is released as soon as it has been copied.
            std::string().swap(block);
        }
        bytes = std::move(whole);
    }
    return {};
}

} // namespace gatherly
