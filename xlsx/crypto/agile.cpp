// The agile encryption format: reading its XML description, deriving the key from a password,
// checking the package's HMAC and decrypting it in 4,096-byte segments; and writing it (AES-256,
// SHA-512) for an encrypted result.
#include "xlsx/crypto/formats.h"
#include "xlsx/package.h"

#include <QByteArray>

#include <pugixml.hpp>

#include <cstring>

namespace gatherly::xlsx::crypto {

namespace {

// Fixed 8-byte block keys. Each is hashed with the spun password hash or with the data salt to
// derive a separate key or IV; the reader and the writer must use identical values.
const char kVerifierInputBlock[] = "\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79";
const char kVerifierValueBlock[] = "\xd7\xaa\x0f\x6d\x30\x61\x34\x4e";
const char kKeyValueBlock[] = "\x14\x6e\x0b\xe7\xab\xac\xd0\xd6";
const char kHmacKeyBlock[] = "\x5f\xb2\xad\x01\x0c\xb9\xe1\xf6";
const char kHmacValueBlock[] = "\xa0\x67\x7f\x02\xb2\x2c\x84\x33";
// Both reader and writer work on the package in segments of this size. Each segment's IV is
// derived from its index.
constexpr size_t kSegment = 4096;

// The arrays have 9 bytes because of the literal's terminating NUL; the view keeps only the 8 data
// bytes.
std::string_view block(const char (&b)[9])
{
    return std::string_view(b, 8);
}

PackageError broken(const QString& what)
{
    return PackageError(QStringLiteral("암호화 정보가 손상되었습니다(%1)").arg(what));
}

// Drops any namespace prefix, so "p:encryptedKey" matches "encryptedKey". The prefix is not
// checked against its namespace URI.
std::string_view local(const char* name)
{
    std::string_view n(name);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Returns the first match, or a null node that callers test with '!'. Iterating the children of a
// null node yields nothing.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name)
{
    for (pugi::xml_node c : parent.children())
        if (local(c.name()) == name)
            return c;
    return {};
}

Bytes base64(const pugi::xml_node& node, const char* attribute)
{
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a)
        throw broken(QString::fromLatin1(attribute));
    // With AbortOnBase64DecodingErrors, invalid base64 makes the result false. An empty attribute
    // decodes to empty bytes, which the size checks later reject.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(a.value()), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw broken(QString::fromLatin1(attribute));
    return decoded.decoded.toStdString();
}

unsigned number(const pugi::xml_node& node, const char* attribute, unsigned low, unsigned high)
{
    const pugi::xml_attribute a = node.attribute(attribute);
    const std::string text = a.value();
    // At most nine digits keeps stoul below 1,000,000,000, so the cast to unsigned cannot
    // overflow. Requiring digits only rejects signs and spaces, which stoul would otherwise
    // accept.
    if (!a || text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw broken(QString::fromLatin1(attribute));
    const unsigned v = static_cast<unsigned>(std::stoul(text));
    if (v < low || v > high)
        throw broken(QString::fromLatin1(attribute));
    return v;
}

// The cipher settings that keyData and the password's key encryptor each carry.
struct Params {
    HashAlgorithm hash = HashAlgorithm::Sha512;
    size_t hashSize = 64;
    size_t keyBytes = 32;
    size_t blockSize = 16;
    Bytes salt;

    // Accepts only AES in CBC mode with a known hash. The declared hashSize must equal that hash's
    // real output length, and the declared saltSize must equal the decoded salt's length. Any
    // mismatch throws PackageError.
    static Params of(const pugi::xml_node& node)
    {
        Params p;
        if (std::string_view(node.attribute("cipherAlgorithm").value()) != "AES")
            throw PackageError(QStringLiteral("지원하지 않는 암호 방식입니다(%1)")
                                   .arg(QString::fromUtf8(node.attribute("cipherAlgorithm").value())));
        if (std::string_view(node.attribute("cipherChaining").value()) != "ChainingModeCBC")
            throw PackageError(QStringLiteral("지원하지 않는 암호 방식입니다(%1)")
                                   .arg(QString::fromUtf8(node.attribute("cipherChaining").value())));
        const auto hash = hashByName(node.attribute("hashAlgorithm").value());
        if (!hash)
            throw PackageError(QStringLiteral("지원하지 않는 해시 방식입니다(%1)")
                                   .arg(QString::fromUtf8(node.attribute("hashAlgorithm").value())));
        p.hash = *hash;
        p.hashSize = crypto::hashSize(*hash);
        if (number(node, "hashSize", 1, 64) != p.hashSize)
            throw broken(QStringLiteral("hashSize"));
        const unsigned bits = number(node, "keyBits", 128, 256);
        if (bits != 128 && bits != 192 && bits != 256)
            throw broken(QStringLiteral("keyBits"));
        // Only 128, 192 or 256 bits pass, giving AES keys of 16, 24 or 32 bytes.
        p.keyBytes = bits / 8;
        p.blockSize = number(node, "blockSize", 16, 16);
        p.salt = base64(node, "saltValue");
        if (p.salt.size() != number(node, "saltSize", 1, 65536))
            throw broken(QStringLiteral("saltSize"));
        return p;
    }
};

// A hash cut or padded with 0x36 to `length` bytes, as keys and IVs are made.
Bytes fitted(Bytes h, size_t length)
{
    h.resize(length, '\x36');
    return h;
}

// The constructor validates the whole description and throws on any fault. keyFor turns a password
// into the package key, or nullopt when the password is wrong. decrypt needs that key.
class AgileReader final : public FormatReader {
public:
    explicit AgileReader(const std::string& info)
    {
        // The first four bytes must hold the version word 0x00040004. The next four are skipped,
        // and the XML starts at offset 8.
        if (info.size() < 8 || littleEndian32(info, 0) != 0x00040004u)
            throw broken(QStringLiteral("버전"));
        pugi::xml_document doc;
        if (!doc.load_buffer(info.data() + 8, info.size() - 8, pugi::parse_default, pugi::encoding_utf8))
            throw broken(QStringLiteral("XML"));
        const pugi::xml_node root = doc.document_element();
        if (local(root.name()) != "encryption")
            throw broken(QStringLiteral("XML"));
        const pugi::xml_node keyData = child(root, "keyData");
        if (!keyData)
            throw broken(QStringLiteral("keyData"));
        m_data = Params::of(keyData);
        const pugi::xml_node integrity = child(root, "dataIntegrity");
        // A description without integrity data is refused outright rather than decrypted
        // unchecked.
        if (!integrity)
            throw PackageError(
                QStringLiteral("암호화된 통합 문서에 무결성 정보가 없어 변조 여부를 확인할 수 없습니다"));
        m_encryptedHmacKey = base64(integrity, "encryptedHmacKey");
        m_encryptedHmacValue = base64(integrity, "encryptedHmacValue");
        pugi::xml_node encryptedKey;
        // If several password encryptors appear, the last one wins. A file with only certificate
        // encryptors leaves encryptedKey null.
        for (pugi::xml_node encryptor : child(root, "keyEncryptors").children())
            if (std::string_view(encryptor.attribute("uri").value()) ==
                "http://schemas.microsoft.com/office/2006/keyEncryptor/password")
                encryptedKey = child(encryptor, "encryptedKey");
        if (!encryptedKey)
            throw PackageError(QStringLiteral("암호로 열 수 없는 방식(인증서)으로 암호화된 통합 문서입니다"));
        m_key = Params::of(encryptedKey);
        if (m_key.blockSize != 16 || m_data.blockSize != 16)
            throw broken(QStringLiteral("blockSize"));
        m_spinCount = number(encryptedKey, "spinCount", 0, kMaxSpinCount);
        m_verifierInput = base64(encryptedKey, "encryptedVerifierHashInput");
        m_verifierValue = base64(encryptedKey, "encryptedVerifierHashValue");
        m_keyValue = base64(encryptedKey, "encryptedKeyValue");
        // Every blob must be whole AES blocks, non-empty and at most 1024 bytes, before any
        // decryption runs.
        for (const Bytes* b :
             {&m_verifierInput, &m_verifierValue, &m_keyValue, &m_encryptedHmacKey, &m_encryptedHmacValue})
            if (b->empty() || b->size() % 16 != 0 || b->size() > 1024)
                throw broken(QStringLiteral("encryptedKey"));
        // Ensures enough bytes remain for the later truncations to keyBytes and hashSize.
        if (m_keyValue.size() < m_key.keyBytes || m_verifierValue.size() < m_key.hashSize ||
            m_encryptedHmacKey.size() < m_data.hashSize || m_encryptedHmacValue.size() < m_data.hashSize)
            throw broken(QStringLiteral("encryptedKey"));
    }

    // H = hash(salt + password), then spinCount rounds of H = hash(LE32(i) + H). H hashed with
    // each block key and fitted to keyBytes gives three keys, and the key salt fitted to the block
    // size is the IV. The password is right when hash(verifier input) equals the first hashSize
    // bytes of the decrypted verifier value.
    std::optional<Bytes> keyFor(const Bytes& password) const override
    {
        Hasher hasher(m_key.hash);
        Bytes h = hasher.digest({m_key.salt, password});
        // digestInto writes into this preallocated buffer and swap exchanges the two, so the loop
        // allocates nothing per round.
        Bytes next(h.size(), '\0');
        for (uint32_t i = 0; i < m_spinCount; ++i) {
            const std::string iterator = littleEndian32Bytes(i);
            hasher.digestInto({iterator, h}, reinterpret_cast<unsigned char*>(next.data()));
            h.swap(next);
        }
        auto derived = [&](std::string_view blockKey) { return fitted(hasher.digest({h, blockKey}), m_key.keyBytes); };
        const Bytes iv = fitted(m_key.salt, m_key.blockSize);
        Bytes input = aesCbc(Direction::Decrypt, derived(block(kVerifierInputBlock)), iv, m_verifierInput);
        // The stored input is a salt-sized value padded to whole blocks; only the salt-sized part
        // is hashed. min keeps resize from ever growing it.
        input.resize(std::min(input.size(), m_key.salt.size()));
        Bytes value = aesCbc(Direction::Decrypt, derived(block(kVerifierValueBlock)), iv, m_verifierValue);
        const bool opens = sameBytes(hasher.digest({input}), std::string_view(value).substr(0, m_key.hashSize));
        // Intermediates are wiped on both outcomes before returning.
        wipe(value);
        wipe(input);
        if (!opens) {
            wipe(h);
            return std::nullopt;
        }
        Bytes key = aesCbc(Direction::Decrypt, derived(block(kKeyValueBlock)), iv, m_keyValue);
        // The decrypted value is padded to whole blocks; only keyBytes of it form the key.
        key.resize(m_key.keyBytes);
        wipe(h);
        return key;
    }

    std::string decrypt(const Bytes& key, const std::string& package) const override
    {
        // The declared plaintext length, used at the end to cut the block padding.
        const uint64_t length = packageLength(package);
        Hasher hasher(m_data.hash);
        // The HMAC over the whole stream, as stored, before a byte of it is decrypted.
        const Bytes hmacKey =
            aesCbc(Direction::Decrypt, key,
                   fitted(hasher.digest({m_data.salt, block(kHmacKeyBlock)}), m_data.blockSize), m_encryptedHmacKey)
                .substr(0, m_data.hashSize);
        const Bytes expected =
            aesCbc(Direction::Decrypt, key,
                   fitted(hasher.digest({m_data.salt, block(kHmacValueBlock)}), m_data.blockSize), m_encryptedHmacValue)
                .substr(0, m_data.hashSize);
        // The HMAC covers the whole stored stream, including its 8-byte length prefix. A mismatch
        // throws before any plaintext is produced.
        if (!sameBytes(hmac(m_data.hash, hmacKey, package), expected))
            throw PackageError(QStringLiteral("암호화된 통합 문서가 변조되었거나 손상되었습니다(무결성 검사 실패)"));
        const size_t cipherLength = package.size() - 8;
        std::string plain(cipherLength, '\0');
        AesCbc cipher(Direction::Decrypt, key);
        const auto* in = reinterpret_cast<const unsigned char*>(package.data() + 8);
        auto* out = reinterpret_cast<unsigned char*>(plain.data());
        // Segment k uses IV = hash(dataSalt + LE32(k)) fitted to the block size, restarting CBC at
        // each segment; ciphertext bytes 8192 to 12287 form segment 2.
        for (size_t at = 0, segment = 0; at < cipherLength; at += kSegment, ++segment) {
            const size_t n = std::min(kSegment, cipherLength - at);
            const Bytes iv = fitted(hasher.digest({m_data.salt, littleEndian32Bytes(static_cast<uint32_t>(segment))}),
                                    m_data.blockSize);
            cipher.run(iv, in + at, n, out + at);
        }
        plain.resize(static_cast<size_t>(length));
        return plain;
    }

private:
    // m_data, from keyData, governs the package and its HMAC. m_key, from the password encryptor,
    // governs password hashing and the wrapped key.
    Params m_data, m_key;
    unsigned m_spinCount = 0;
    Bytes m_verifierInput, m_verifierValue, m_keyValue, m_encryptedHmacKey, m_encryptedHmacValue;
};

std::string b64(const Bytes& b)
{
    return QByteArray(b.data(), static_cast<qsizetype>(b.size())).toBase64().toStdString();
}

// Zero-pads to a multiple of 16: 17 bytes become 32, and 0 stays 0.
Bytes padded(Bytes b)
{
    b.resize((b.size() + 15) / 16 * 16, '\0');
    return b;
}

} // namespace

// Throws PackageError when the description is malformed or uses unsupported settings.
std::unique_ptr<FormatReader> agileReader(const std::string& encryptionInfo)
{
    return std::make_unique<AgileReader>(encryptionInfo);
}

// Encrypts the padded package in segments under a random 32-byte secret. It then adds an HMAC of
// the stored stream, wrapped with that secret, and wraps the secret under keys derived from the
// password. The XML written here passes every check in AgileReader.
EncryptedStreams agileEncrypt(const std::string& plain, const Bytes& password, unsigned spinCount)
{
    const HashAlgorithm sha = HashAlgorithm::Sha512;
    constexpr size_t keyBytes = 32, hashBytes = 64;
    Hasher hasher(sha);
    const Bytes dataSalt = randomBytes(16), keySalt = randomBytes(16);
    Bytes secret = randomBytes(keyBytes);

    // The package: its length, then each 4,096-byte segment under its own IV.
    EncryptedStreams out;
    const Bytes body = padded(plain);
    // The prefix holds the unpadded size, which the reader uses to drop the padding.
    out.encryptedPackage = littleEndian64Bytes(plain.size());
    out.encryptedPackage.resize(8 + body.size());
    {
        AesCbc cipher(Direction::Encrypt, secret);
        const auto* in = reinterpret_cast<const unsigned char*>(body.data());
        auto* dst = reinterpret_cast<unsigned char*>(out.encryptedPackage.data() + 8);
        for (size_t at = 0, segment = 0; at < body.size(); at += kSegment, ++segment)
            cipher.run(fitted(hasher.digest({dataSalt, littleEndian32Bytes(static_cast<uint32_t>(segment))}), 16),
                       in + at, std::min(kSegment, body.size() - at), dst + at);
    }
    Bytes hmacKey = randomBytes(hashBytes);
    // Like the reader, this MACs the prefix plus the ciphertext, not the plaintext.
    const Bytes hmacValue = hmac(sha, hmacKey, out.encryptedPackage);
    const Bytes encryptedHmacKey =
        aesCbc(Direction::Encrypt, secret, fitted(hasher.digest({dataSalt, block(kHmacKeyBlock)}), 16), hmacKey);
    const Bytes encryptedHmacValue =
        aesCbc(Direction::Encrypt, secret, fitted(hasher.digest({dataSalt, block(kHmacValueBlock)}), 16), hmacValue);
    wipe(hmacKey);

    // The password's key encryptor.
    Bytes h = hasher.digest({keySalt, password});
    // Same derivation as keyFor, so the reader rebuilds the same H from the same password and
    // spinCount.
    for (uint32_t i = 0; i < spinCount; ++i)
        h = hasher.digest({littleEndian32Bytes(i), h});
    auto derived = [&](std::string_view blockKey) { return fitted(hasher.digest({h, blockKey}), keyBytes); };
    // Sixteen bytes matches the 16-byte salt, so the reader's cut to salt size keeps all of it.
    // Every value encrypted here (16, 32 or 64 bytes) is already whole AES blocks.
    const Bytes verifierInput = randomBytes(16);
    const Bytes encryptedVerifierInput =
        aesCbc(Direction::Encrypt, derived(block(kVerifierInputBlock)), keySalt, verifierInput);
    const Bytes encryptedVerifierValue =
        aesCbc(Direction::Encrypt, derived(block(kVerifierValueBlock)), keySalt, hasher.digest({verifierInput}));
    const Bytes encryptedKeyValue = aesCbc(Direction::Encrypt, derived(block(kKeyValueBlock)), keySalt, secret);
    wipe(secret);
    wipe(h);

    // These values must agree with the constants above (SHA-512, 64-byte hashes, 32-byte keys), or
    // Params::of would reject the result.
    const std::string cipherAttributes = "blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
                                         "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\"";
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
        "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
        "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
        "<keyData saltSize=\"16\" " +
        cipherAttributes + " saltValue=\"" + b64(dataSalt) +
        "\"/>"
        "<dataIntegrity encryptedHmacKey=\"" +
        b64(encryptedHmacKey) + "\" encryptedHmacValue=\"" + b64(encryptedHmacValue) +
        "\"/>"
        "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
        "<p:encryptedKey spinCount=\"" +
        std::to_string(spinCount) + "\" saltSize=\"16\" " + cipherAttributes + " saltValue=\"" + b64(keySalt) +
        "\" encryptedVerifierHashInput=\"" + b64(encryptedVerifierInput) + "\" encryptedVerifierHashValue=\"" +
        b64(encryptedVerifierValue) + "\" encryptedKeyValue=\"" + b64(encryptedKeyValue) +
        "\"/></keyEncryptor></keyEncryptors></encryption>";
    // The version word the reader checks, then 0x40 in the four bytes it skips, then the XML.
    out.encryptionInfo = littleEndian32Bytes(0x00040004u) + littleEndian32Bytes(0x40) + xml;
    return out;
}

} // namespace gatherly::xlsx::crypto
