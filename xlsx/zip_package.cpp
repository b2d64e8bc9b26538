#include "xlsx/package.h"
#include "xlsx/crypto/encrypted_package.h"
#include "xlsx/xml_util.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace gatherly::xlsx {

namespace {

bool startsWith(const std::string& s, const char* prefix, size_t n)
{
    return s.size() >= n && std::memcmp(s.data(), prefix, n) == 0;
}

uint32_t le(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// libzip refuses an archive with a name twice only as "inconsistent"; reading the central
// directory here names the real cause. Every offset is checked against the buffer.
void refuseDuplicateNames(const std::string& b)
{
    if (b.size() < 22)
        return;
    const size_t lowest = b.size() > 65557 ? b.size() - 65557 : 0;
    for (size_t at = b.size() - 22 + 1; at-- > lowest;) {
        if (le(b, at, 4) != 0x06054b50)
            continue;
        const uint32_t count = le(b, at + 10, 2);
        size_t p = le(b, at + 16, 4);
        std::unordered_set<std::string> seen;
        for (uint32_t i = 0; i < count; ++i) {
            if (p + 46 > b.size() || le(b, p, 4) != 0x02014b50)
                return;
            const size_t nameLen = le(b, p + 28, 2);
            const size_t extra = le(b, p + 30, 2);
            const size_t comment = le(b, p + 32, 2);
            if (p + 46 + nameLen > b.size())
                return;
            std::string name = b.substr(p + 46, nameLen);
            if (!seen.insert(name).second)
                throw PackageError(QStringLiteral("같은 이름의 압축 항목이 두 번 들어 있습니다(%1)")
                                       .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
            p += 46 + nameLen + extra + comment;
        }
        return;
    }
}

class ZipReader final : public PackageReader {
public:
    ZipReader(std::string bytes, const PackageLimits& limits) : m_bytes(std::move(bytes)), m_limits(limits)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(m_bytes.data(), m_bytes.size(), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            throw PackageError(QStringLiteral("파일을 읽을 메모리가 부족합니다"));
        }
        // No ZIP_CHECKCONS: it refuses local headers that differ from the central directory (a
        // Zip64 extra field only in the local header, data descriptors) though every entry
        // inflates and passes its CRC, which read() checks. Duplicate names are refused above.
        m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!m_zip) {
            // A failed open leaves the source to us.
            const int code = zip_error_code_zip(&error);
            zip_error_fini(&error);
            // The strict check refuses duplicate names too; a second, lenient open tells which.
            if (code == ZIP_ER_INCONS) {
                zip_error_init(&error);
                m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
                zip_error_fini(&error);
                if (m_zip) {
                    guardedCheckNames();
                    zip_discard(m_zip);
                    m_zip = nullptr;
                    throw PackageError(QStringLiteral("압축 구조가 손상되었습니다(잘리거나 변형된 파일)"));
                }
            }
            zip_source_free(source);
            if (code == ZIP_ER_NOZIP)
                throw PackageError(QStringLiteral("xlsx 형식이 아닙니다(압축 파일이 아니거나 잘렸습니다)"));
            throw PackageError(QStringLiteral("압축 구조가 손상되었습니다(잘리거나 변형된 파일)"));
        }
        zip_error_fini(&error);
        guardedCheckNames();
    }

    // The constructor has not finished when the check throws, so the archive is closed here.
    void guardedCheckNames()
    {
        try {
            checkNames();
        } catch (...) {
            zip_discard(m_zip);
            m_zip = nullptr;
            throw;
        }
    }

    void checkNames()
    {
        m_names.clear();
        const zip_int64_t count = zip_get_num_entries(m_zip, 0);
        if (count < 0 || static_cast<size_t>(count) > m_limits.maxEntries)
            throw PackageError(QStringLiteral("압축 항목 수가 너무 많습니다"));
        std::unordered_set<std::string> seen;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* raw = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!raw)
                throw PackageError(QStringLiteral("압축 항목 이름을 읽을 수 없습니다"));
            // Part names as a consumer resolves them: either separator.
            std::string name(raw);
            std::replace(name.begin(), name.end(), '\\', '/');
            if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name == ".." ||
                name.rfind("../", 0) == 0 || name.find("/../") != std::string::npos ||
                (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
                throw PackageError(QStringLiteral("허용되지 않는 경로의 압축 항목이 있습니다(%1)")
                                       .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
            if (!seen.insert(name).second)
                throw PackageError(QStringLiteral("같은 이름의 압축 항목이 두 번 들어 있습니다(%1)")
                                       .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
            zip_stat_t st;
            if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
                (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                throw PackageError(QStringLiteral("암호로 보호된 압축 항목이 있습니다"));
            m_index.emplace(name, static_cast<zip_uint64_t>(i));
            m_folded.emplace(folded(name), static_cast<zip_uint64_t>(i));
            m_names.push_back(std::move(name));
        }
    }

    static std::string folded(std::string name)
    {
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return name;
    }

    // Part names compare without regard to ASCII case, as in the packaging rules.
    std::optional<zip_uint64_t> locate(const std::string& name) const
    {
        if (auto it = m_index.find(name); it != m_index.end())
            return it->second;
        if (auto it = m_folded.find(folded(name)); it != m_folded.end())
            return it->second;
        return std::nullopt;
    }
    ~ZipReader() override
    {
        if (m_zip)
            zip_discard(m_zip);
    }

    bool contains(const std::string& name) const override { return locate(name).has_value(); }

    std::vector<std::string> names() const override { return m_names; }

    std::string read(const std::string& name) override
    {
        const std::optional<zip_uint64_t> found = locate(name);
        if (!found)
            throw PackageError(QStringLiteral("%1 부분이 없습니다")
                                   .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
        zip_file_t* file = zip_fopen_index(m_zip, *found, 0);
        if (!file)
            throw PackageError(QStringLiteral("%1 부분을 열 수 없습니다(손상되었거나 지원하지 않는 압축)")
                                   .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
        std::string out;
        // Inside an open's memory budget, a part may take a third of what is left: its text grows
        // by doubling, and the model read from it needs room too.
        size_t room = SIZE_MAX;
        size_t limitMb = 0;
        if (const LoadBudget* b = LoadBudget::active()) {
            room = (b->limit() - std::min(b->used(), b->limit())) / 3;
            limitMb = b->limit() >> 20;
        }
        // The text is read into room of the size the entry declares, so a large part is not copied
        // again at every doubling. The declaration is the file's word only: what is reserved stays
        // within the caps and the budget's room, and a part that proves longer grows as usual.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, *found, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            const size_t cap = std::min(
                {room, m_limits.maxPartBytes, m_limits.maxTotalBytes - std::min(m_total, m_limits.maxTotalBytes)});
            // The declared size is inflated straight into its room; only what comes beyond it (a
            // header that lied) goes through the buffer below.
            out.resize(static_cast<size_t>(std::min<zip_uint64_t>(st.size, cap)));
            const zip_int64_t n = out.empty() ? 0 : zip_fread(file, out.data(), out.size());
            if (n < 0) {
                zip_fclose(file);
                throw PackageError(QStringLiteral("%1 부분이 손상되었습니다(압축 해제 또는 CRC 오류)")
                                       .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
            }
            out.resize(static_cast<size_t>(n));
        }
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                zip_fclose(file);
                throw PackageError(QStringLiteral("%1 부분이 손상되었습니다(압축 해제 또는 CRC 오류)")
                                       .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
            }
            if (n == 0)
                break;
            if (out.size() + static_cast<size_t>(n) > m_limits.maxPartBytes ||
                m_total + out.size() + static_cast<size_t>(n) > m_limits.maxTotalBytes) {
                zip_fclose(file);
                throw PackageError(QStringLiteral("%1 부분의 압축을 풀면 너무 큽니다(압축 폭탄 의심)")
                                       .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
            }
            if (out.size() + static_cast<size_t>(n) > room) {
                zip_fclose(file);
                throw PackageError(QStringLiteral("%1 부분의 압축을 풀면 너무 큽니다(메모리 한도(%2 MB)를 넘습니다)")
                                       .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
                                       .arg(static_cast<qulonglong>(limitMb)));
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        // libzip checks the CRC at the end of the stream; a short read of a lying header ends here.
        if (zip_fclose(file) != 0)
            throw PackageError(QStringLiteral("%1 부분이 손상되었습니다(CRC 오류)")
                                   .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))));
        // A declared size far past the real one leaves room that the caller would hold (and be
        // charged for) as long as the text.
        if (out.capacity() > 2 * out.size() + 4096)
            out.shrink_to_fit();
        m_total += out.size();
        return out;
    }

private:
    std::string m_bytes;
    PackageLimits m_limits;
    zip_t* m_zip = nullptr;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, zip_uint64_t> m_index, m_folded;
    size_t m_total = 0;
};

} // namespace

std::unique_ptr<PackageReader> openZipPackage(std::string bytes, const PackageLimits& limits)
{
    if (bytes.empty())
        throw PackageError(QStringLiteral("빈 파일입니다"));
    static const char cfb[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    // A compound file is the container of old binary workbooks and of encrypted (password-protected)
    // packages; the stream names in its directory tell the two apart.
    if (startsWith(bytes, cfb, 8)) {
        if (crypto::isEncryptedPackage(bytes))
            throw PackageError(QStringLiteral("암호로 보호된 통합 문서입니다. 암호를 해제한 뒤 다시 저장하십시오"));
        throw PackageError(QStringLiteral("예전 Excel 97-2003 형식(.xls) 파일입니다. xlsx 형식으로 저장하십시오"));
    }
    if (!startsWith(bytes, "PK", 2))
        throw PackageError(QStringLiteral("xlsx 형식이 아닙니다(압축 파일이 아닙니다)"));
    refuseDuplicateNames(bytes);
    return std::make_unique<ZipReader>(std::move(bytes), limits);
}

} // namespace gatherly::xlsx
