// The standard encryption format: its binary header and verifier, the SHA-1 key derivation, and
// the package in AES-ECB. The format has no integrity check; a package altered under it decrypts
// to bytes the zip reader refuses. The writer exists for tests that need such packages.
#include "xlsx/crypto/formats.h"
#include "xlsx/package.h"

namespace gatherly::xlsx::crypto {

namespace {

// Flag bits and algorithm identifiers as the header carries them; the reader accepts only these.
constexpr uint32_t kFlagCryptoApi = 0x04, kFlagAes = 0x20;
constexpr uint32_t kAes128 = 0x660E, kAes192 = 0x660F, kAes256 = 0x6610, kSha1 = 0x8004;
// The header carries no round count, so the derivation's count is fixed here.
constexpr unsigned kSpinCount = 50000;

PackageError broken(const char* what)
{
    return PackageError(QStringLiteral("암호화 정보가 손상되었습니다(%1)").arg(QLatin1String(what)));
}

// The hash starts as SHA-1(salt + password). Each of the 50,000 rounds hashes the round index as 4
// little-endian bytes followed by the previous hash, and a last hash appends block index 0.
Bytes deriveKey(const Bytes& salt, const Bytes& password, size_t keyBytes)
{
    Hasher sha1(HashAlgorithm::Sha1);
    Bytes h = sha1.digest({salt, password});
    Bytes next(h.size(), '\0');
    for (uint32_t i = 0; i < kSpinCount; ++i) {
        const std::string iterator = littleEndian32Bytes(i);
        // digestInto writes into the spare buffer and the swap makes it current, so the loop
        // reuses two buffers instead of allocating a digest each round.
        sha1.digestInto({iterator, h}, reinterpret_cast<unsigned char*>(next.data()));
        h.swap(next);
    }
    const Bytes final = sha1.digest({h, littleEndian32Bytes(0)});
    wipe(h);
    // The 20-byte digest is XORed into the first 20 of 64 bytes of 0x36, and again of 0x5c. Each
    // block is hashed, giving 40 bytes of key material.
    Bytes inner(64, '\x36'), outer(64, '\x5c');
    for (size_t i = 0; i < final.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ final[i]);
        outer[i] = static_cast<char>(outer[i] ^ final[i]);
    }
    Bytes key = sha1.digest({inner}) + sha1.digest({outer});
    // Cut to the key length: AES-128 takes the first 16 bytes of the inner digest, and AES-256
    // takes all 20 inner bytes plus 12 outer ones.
    key.resize(keyBytes);
    return key;
}

class StandardReader final : public FormatReader {
public:
    explicit StandardReader(const std::string& info)
    {
        // Version (4), flags (4), header size (4), the header, then the verifier.
        if (info.size() < 12)
            throw broken("EncryptionInfo");
        const uint32_t flags = littleEndian32(info, 4);
        const uint32_t headerSize = littleEndian32(info, 8);
        // The header must hold its eight fixed 4-byte fields and fit after the 12-byte prefix; the
        // size check above keeps the subtraction from wrapping.
        if (headerSize < 32 || headerSize > info.size() - 12)
            throw broken("EncryptionHeader");
        const size_t header = 12;
        const uint32_t algorithm = littleEndian32(info, header + 8);
        const uint32_t hashAlgorithm = littleEndian32(info, header + 12);
        const uint32_t keyBits = littleEndian32(info, header + 16);
        // A hash identifier of 0 passes, and so does an algorithm of 0 with a 128-bit key; the
        // derivation always uses SHA-1.
        if (!(flags & kFlagCryptoApi) || !(flags & kFlagAes) || (hashAlgorithm != kSha1 && hashAlgorithm != 0))
            throw PackageError(QStringLiteral("지원하지 않는 암호 방식입니다(표준 암호화, AES가 아님)"));
        const bool known = (algorithm == kAes128 && keyBits == 128) || (algorithm == kAes192 && keyBits == 192) ||
                           (algorithm == kAes256 && keyBits == 256) || (algorithm == 0 && keyBits == 128);
        if (!known)
            throw PackageError(QStringLiteral("지원하지 않는 암호 방식입니다(표준 암호화, 키 %1비트)").arg(keyBits));
        m_keyBytes = keyBits / 8;
        size_t v = header + headerSize;
        // From v come: a salt size that must be 16, the salt, the 16-byte encrypted verifier, a
        // hash size that must be 20, and 32 bytes of encrypted hash, 72 bytes in all.
        if (info.size() < v + 4 + 16 + 16 + 4 + 32 || littleEndian32(info, v) != 16)
            throw broken("EncryptionVerifier");
        m_salt = info.substr(v + 4, 16);
        m_verifier = info.substr(v + 20, 16);
        if (littleEndian32(info, v + 36) != 20)
            throw broken("EncryptionVerifier");
        m_verifierHash = info.substr(v + 40, 32);
    }

    std::optional<Bytes> keyFor(const Bytes& password) const override
    {
        Bytes key = deriveKey(m_salt, password, m_keyBytes);
        Bytes verifier = aesEcb(Direction::Decrypt, key, m_verifier);
        Bytes hash = aesEcb(Direction::Decrypt, key, m_verifierHash);
        Hasher sha1(HashAlgorithm::Sha1);
        // The password fits when the SHA-1 of the decrypted verifier equals the first 20 of the 32
        // decrypted hash bytes; the other 12 are block padding. The comparison runs in constant
        // time.
        const bool opens = sameBytes(sha1.digest({verifier}), std::string_view(hash).substr(0, 20));
        wipe(verifier);
        wipe(hash);
        if (!opens) {
            // On a mismatch the derived key is overwritten before nullopt is returned.
            wipe(key);
            return std::nullopt;
        }
        return key;
    }

    std::string decrypt(const Bytes& key, const std::string& package) const override
    {
        const uint64_t length = packageLength(package);
        // Skips the 8-byte plaintext length, which packageLength has checked against what follows.
        std::string plain = aesEcb(Direction::Decrypt, key, std::string_view(package).substr(8));
        // Cuts off the block padding. Example: 1,000 plain bytes are stored as 1,008 (63 blocks)
        // and come back as 1,000.
        plain.resize(static_cast<size_t>(length));
        return plain;
    }

private:
    size_t m_keyBytes = 16;
    Bytes m_salt, m_verifier, m_verifierHash;
};

} // namespace

std::unique_ptr<FormatReader> standardReader(const std::string& encryptionInfo)
{
    return std::make_unique<StandardReader>(encryptionInfo);
}

// Writes only AES-128 with SHA-1, in the layout the reader above parses.
EncryptedStreams standardEncrypt(const std::string& plain, const Bytes& password)
{
    const Bytes salt = randomBytes(16);
    Bytes key = deriveKey(salt, password, 16);
    const Bytes verifier = randomBytes(16);
    Bytes verifierHash = Hasher(HashAlgorithm::Sha1).digest({verifier});
    // Padded to 32 bytes so the 20-byte digest fills two whole AES blocks, as ECB without padding
    // needs.
    verifierHash.resize(32, '\0');

    // The provider name is written as UTF-16LE, each ASCII character followed by a zero byte, and
    // ends in a two-byte null.
    std::string csp;
    for (char c : std::string("Microsoft Enhanced RSA and AES Cryptographic Provider")) {
        csp.push_back(c);
        csp.push_back('\0');
    }
    csp.append(2, '\0');
    // Eight 4-byte fields put the algorithm, the hash and the key size at offsets 8, 12 and 16 of
    // the header, where the reader looks, with the name after them.
    std::string header = littleEndian32Bytes(kFlagCryptoApi | kFlagAes) + littleEndian32Bytes(0) +
                         littleEndian32Bytes(kAes128) + littleEndian32Bytes(kSha1) + littleEndian32Bytes(128) +
                         littleEndian32Bytes(0x18) + littleEndian32Bytes(0) + littleEndian32Bytes(0) + csp;
    EncryptedStreams out;
    // Version, flags and header size form the 12-byte prefix the reader checks, and the verifier
    // follows the header.
    out.encryptionInfo = littleEndian32Bytes(0x00020004u) + littleEndian32Bytes(kFlagCryptoApi | kFlagAes) +
                         littleEndian32Bytes(static_cast<uint32_t>(header.size())) + header + littleEndian32Bytes(16) +
                         salt + aesEcb(Direction::Encrypt, key, verifier) + littleEndian32Bytes(20) +
                         aesEcb(Direction::Encrypt, key, verifierHash);
    Bytes body = plain;
    // Zero-padded to a multiple of 16 for ECB; the true length goes first in the stream so that
    // decrypt can cut the padding off.
    body.resize((body.size() + 15) / 16 * 16, '\0');
    out.encryptedPackage = littleEndian64Bytes(plain.size()) + aesEcb(Direction::Encrypt, key, body);
    wipe(body);
    wipe(key);
    return out;
}

} // namespace gatherly::xlsx::crypto
