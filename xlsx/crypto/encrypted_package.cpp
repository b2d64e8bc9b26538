// Encrypted workbooks as a whole: telling one apart, choosing the format's reader from the
// description's version, trying passwords and handing back the plain package.
#include "xlsx/crypto/encrypted_package.h"

#include "xlsx/crypto/formats.h"
#include "xlsx/package.h"

namespace gatherly::xlsx::crypto {

namespace {

// Writes each UTF-16 code unit as two bytes, low byte first, with no terminator. For example 'A'
// (0x0041) gives 0x41 0x00, and a character outside the basic plane arrives as two surrogate units
// and so gives four bytes.
Bytes utf16le(const QString& password)
{
    Bytes out;
    out.reserve(static_cast<size_t>(password.size()) * 2);
    for (QChar c : password) {
        out.push_back(static_cast<char>(c.unicode() & 0xff));
        out.push_back(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// Builds the ASCII name with a zero byte after each character and searches the raw file for it. No
// directory is parsed, so a match anywhere in the bytes counts.
bool mentionsUtf16(const std::string& bytes, const char* ascii)
{
    std::string needle;
    for (const char* p = ascii; *p; ++p) {
        needle.push_back(*p);
        needle.push_back('\0');
    }
    return bytes.find(needle) != std::string::npos;
}

} // namespace

// Assembles four bytes starting at `at`, the first byte least significant; 01 00 00 00 gives 1. It
// checks no bounds, so callers must have checked that at + 4 fits.
uint32_t littleEndian32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// Inverse of littleEndian32: the least significant byte goes first.
std::string littleEndian32Bytes(uint32_t v)
{
    std::string out(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

std::string littleEndian64Bytes(uint64_t v)
{
    std::string out(8, '\0');
    for (size_t i = 0; i < 8; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

// The encrypted package is an 8-byte plain length followed by whole 16-byte blocks. A 40-byte
// package (8 + 32) has the right shape; a declared length of 20 fits in 32 and is returned, while
// 40 would be refused.
uint64_t packageLength(const std::string& package)
{
    if (package.size() < 8 || (package.size() - 8) % 16 != 0)
        throw PackageError(QStringLiteral("암호화된 통합 문서가 잘렸거나 손상되었습니다"));
    // The high word is at offset 4 and the low word at offset 0.
    const uint64_t length = static_cast<uint64_t>(littleEndian32(package, 4)) << 32 | littleEndian32(package, 0);
    if (length > package.size() - 8)
        throw PackageError(QStringLiteral("암호화된 통합 문서가 잘렸거나 손상되었습니다"));
    return length;
}

QString wrongPasswordText()
{
    return QStringLiteral("암호가 맞지 않습니다");
}

bool isEncryptedPackage(const std::string& bytes)
{
    // Both tests are needed: the signature alone also fits older binary workbooks.
    return looksLikeCompoundFile(bytes) &&
           (mentionsUtf16(bytes, "EncryptionInfo") || mentionsUtf16(bytes, "EncryptedPackage"));
}

EncryptedPackage::EncryptedPackage(const std::string& fileBytes)
{
    EncryptedStreams streams = readEncryptedStreams(fileBytes);
    // The first four bytes hold the version, read just below; descriptions shorter than eight
    // bytes are refused before any reading.
    if (streams.encryptionInfo.size() < 8)
        throw PackageError(QStringLiteral("암호화 정보가 손상되었습니다(버전)"));
    const uint32_t version = littleEndian32(streams.encryptionInfo, 0);
    // The low 16 bits are the major version and the high 16 bits the minor. Bytes 04 00 04 00 read
    // as 0x00040004, so major 4 and minor 4, which selects the agile reader.
    const uint16_t major = static_cast<uint16_t>(version & 0xffff), minor = static_cast<uint16_t>(version >> 16);
    if (major == 4 && minor == 4) {
        m_format = EncryptionFormat::Agile;
        m_reader = agileReader(streams.encryptionInfo);
    } else if ((major == 2 || major == 3 || major == 4) && minor == 2) {
        m_format = EncryptionFormat::Standard;
        m_reader = standardReader(streams.encryptionInfo);
    } else if ((major == 3 || major == 4) && minor == 3) {
        throw PackageError(QStringLiteral("지원하지 않는 암호 방식입니다(확장 암호화)"));
    } else {
        throw PackageError(QStringLiteral("지원하지 않는 암호 방식입니다(버전 %1.%2)").arg(major).arg(minor));
    }
    m_encryptedPackage = std::move(streams.encryptedPackage);
    // Called only for its checks, so a package of the wrong shape is refused here rather than
    // later at decryption.
    packageLength(m_encryptedPackage);
}

EncryptedPackage::~EncryptedPackage()
{
    wipe(m_key);
}

bool EncryptedPackage::tryPassword(const QString& password)
{
    // The encoded password is wiped on every path out of this method, including the throw.
    Bytes utf16 = utf16le(password);
    std::optional<Bytes> key;
    try {
        key = m_reader->keyFor(utf16);
    } catch (const CryptoFailure&) {
        wipe(utf16);
        throw PackageError(QStringLiteral("암호화 정보가 손상되었습니다(키)"));
    }
    wipe(utf16);
    if (!key)
        return false;
    // The previous key is wiped before it is replaced. A failed attempt returns before this point
    // and keeps the earlier key.
    wipe(m_key);
    m_key = std::move(*key);
    return true;
}

std::string EncryptedPackage::plainBytes()
{
    // An empty key means no password has succeeded yet, so the refusal carries the wrong-password
    // text for callers to recognise.
    if (m_key.empty())
        throw PackageError(wrongPasswordText());
    try {
        return m_reader->decrypt(m_key, m_encryptedPackage);
    } catch (const CryptoFailure&) {
        throw PackageError(QStringLiteral("암호화된 통합 문서가 잘렸거나 손상되었습니다"));
    }
}

std::string encryptPackage(const std::string& plain, const QString& password, EncryptionFormat format,
                           unsigned spinCount)
{
    Bytes utf16 = utf16le(password);
    try {
        EncryptedStreams streams =
            format == EncryptionFormat::Agile ? agileEncrypt(plain, utf16, spinCount) : standardEncrypt(plain, utf16);
        // The password bytes are wiped before the compound file is written. A PackageError from
        // writeEncryptedStreams is not caught here and passes straight to the caller.
        wipe(utf16);
        return writeEncryptedStreams(streams);
    } catch (const CryptoFailure&) {
        wipe(utf16);
        throw PackageError(QStringLiteral("통합 문서를 암호화할 수 없습니다"));
    }
}

} // namespace gatherly::xlsx::crypto
