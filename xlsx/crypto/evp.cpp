// OpenSSL's EVP interface behind the small set of primitives encrypted workbooks need.
#include "xlsx/crypto/evp.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace gatherly::xlsx::crypto {

namespace {

// Maps each enumerator to OpenSSL's built-in digest; the final return is reached only for a value
// outside the four enumerators.
const EVP_MD* md(HashAlgorithm algorithm)
{
    switch (algorithm) {
    case HashAlgorithm::Sha1: return EVP_sha1();
    case HashAlgorithm::Sha256: return EVP_sha256();
    case HashAlgorithm::Sha384: return EVP_sha384();
    case HashAlgorithm::Sha512: return EVP_sha512();
    }
    return EVP_sha512();
}

// The key length in bytes picks the AES variant, so 16, 24 and 32 give AES-128, AES-192 and
// AES-256. Any other length throws before a context is created.
const EVP_CIPHER* aes(size_t keyLength, bool cbc)
{
    switch (keyLength) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: throw CryptoFailure("AES key length");
    }
}

// Views the bytes as unsigned char for OpenSSL without copying them.
const unsigned char* u(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Encrypts or decrypts in a single pass with padding turned off, so the input must be whole
// 16-byte blocks and the output has the same length. Lengths above INT_MAX are refused because the
// EVP calls take an int. An empty IV is passed as null, which is what the ECB callers use.
Bytes runCipher(const EVP_CIPHER* cipher, Direction direction, std::string_view key, std::string_view iv,
                std::string_view data)
{
    if (data.size() % 16 != 0 || data.size() > INT_MAX)
        throw CryptoFailure("AES data length");
    if (!iv.empty() && iv.size() != 16)
        throw CryptoFailure("AES IV length");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        throw CryptoFailure("EVP_CIPHER_CTX_new");
    Bytes out(data.size(), '\0');
    int written = 0, tail = 0;
    const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, u(key), iv.empty() ? nullptr : u(iv),
                                      direction == Direction::Encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written, u(data),
                                     static_cast<int>(data.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + written, &tail) == 1;
    // The context is freed before the result is checked, so the throw below leaks nothing.
    EVP_CIPHER_CTX_free(ctx);
    // With padding off, the final call adds nothing, so the bytes written must equal the input
    // length exactly.
    if (!ok || static_cast<size_t>(written + tail) != data.size())
        throw CryptoFailure("AES");
    return out;
}

} // namespace

// Accepts each name with or without the dash. Matching is case-sensitive, and an unknown name
// gives nullopt.
std::optional<HashAlgorithm> hashByName(std::string_view name)
{
    if (name == "SHA1" || name == "SHA-1")
        return HashAlgorithm::Sha1;
    if (name == "SHA256" || name == "SHA-256")
        return HashAlgorithm::Sha256;
    if (name == "SHA384" || name == "SHA-384")
        return HashAlgorithm::Sha384;
    if (name == "SHA512" || name == "SHA-512")
        return HashAlgorithm::Sha512;
    return std::nullopt;
}

// Returns the undashed spelling, which is also the name Hasher and Hmac pass to OpenSSL's fetch.
std::string_view hashName(HashAlgorithm algorithm)
{
    switch (algorithm) {
    case HashAlgorithm::Sha1: return "SHA1";
    case HashAlgorithm::Sha256: return "SHA256";
    case HashAlgorithm::Sha384: return "SHA384";
    case HashAlgorithm::Sha512: return "SHA512";
    }
    return "SHA512";
}

// Gives the digest size in bytes, for example 20 for SHA1 and 64 for SHA512.
size_t hashSize(HashAlgorithm algorithm)
{
    return static_cast<size_t>(EVP_MD_get_size(md(algorithm)));
}

// The digest is fetched once: an implicit fetch at every initialisation would cost more than
// hashing the few bytes of a key derivation's round.
Hasher::Hasher(HashAlgorithm algorithm)
    : m_ctx(EVP_MD_CTX_new()), m_md(EVP_MD_fetch(nullptr, std::string(hashName(algorithm)).c_str(), nullptr)),
      m_size(hashSize(algorithm))
{
    // If either allocation failed, both are freed before the throw, because a destructor does not
    // run when its constructor throws. OpenSSL's free functions do nothing when given null.
    if (!m_ctx || !m_md) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx));
        EVP_MD_free(const_cast<EVP_MD*>(static_cast<const EVP_MD*>(m_md)));
        throw CryptoFailure("EVP_MD_fetch");
    }
}

Hasher::~Hasher()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx));
    EVP_MD_free(const_cast<EVP_MD*>(static_cast<const EVP_MD*>(m_md)));
}

// Re-initialises the same context on every call, so one Hasher can digest many times in a loop.
// The parts are hashed in order as one message, so digest({a, b}) equals the digest of a followed
// by b. `out` must have room for m_size bytes.
void Hasher::digestInto(std::initializer_list<std::string_view> parts, unsigned char* out)
{
    auto* ctx = static_cast<EVP_MD_CTX*>(m_ctx);
    if (EVP_DigestInit_ex2(ctx, static_cast<const EVP_MD*>(m_md), nullptr) != 1)
        throw CryptoFailure("EVP_DigestInit_ex2");
    for (std::string_view p : parts)
        if (EVP_DigestUpdate(ctx, p.data(), p.size()) != 1)
            throw CryptoFailure("EVP_DigestUpdate");
    unsigned int length = 0;
    // The length check makes sure the digest written matches the size that digest() allocated.
    if (EVP_DigestFinal_ex(ctx, out, &length) != 1 || length != m_size)
        throw CryptoFailure("EVP_DigestFinal_ex");
}

Bytes Hasher::digest(std::initializer_list<std::string_view> parts)
{
    Bytes out(m_size, '\0');
    digestInto(parts, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// CBC needs a 16-byte IV here, whereas runCipher on its own would also accept an empty one.
Bytes aesCbc(Direction direction, std::string_view key, std::string_view iv, std::string_view data)
{
    if (iv.size() != 16)
        throw CryptoFailure("AES IV length");
    return runCipher(aes(key.size(), true), direction, key, iv, data);
}

Bytes aesEcb(Direction direction, std::string_view key, std::string_view data)
{
    return runCipher(aes(key.size(), false), direction, key, {}, data);
}

// The cipher is chosen from the key length here, so a key of the wrong size throws at
// construction. The key copy and one context are kept for every later run.
AesCbc::AesCbc(Direction direction, std::string_view key)
    : m_ctx(EVP_CIPHER_CTX_new()), m_cipher(aes(key.size(), true)), m_direction(direction), m_key(key)
{
    if (!m_ctx)
        throw CryptoFailure("EVP_CIPHER_CTX_new");
}

AesCbc::~AesCbc()
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_ctx));
    wipe(m_key);
}

// Each call re-initialises the context with its own IV, so segments are processed independently of
// one another. `in` and `out` must each hold `length` bytes, and the length must be a whole number
// of 16-byte blocks.
void AesCbc::run(std::string_view iv, const unsigned char* in, size_t length, unsigned char* out)
{
    if (iv.size() != 16 || length % 16 != 0 || length > INT_MAX)
        throw CryptoFailure("AES segment");
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(m_ctx);
    int written = 0, tail = 0;
    if (EVP_CipherInit_ex(ctx, static_cast<const EVP_CIPHER*>(m_cipher), nullptr, u(m_key), u(iv),
                          m_direction == Direction::Encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(ctx, out + written, &tail) != 1 || static_cast<size_t>(written + tail) != length)
        throw CryptoFailure("AES segment");
}

Hmac::Hmac(HashAlgorithm algorithm, std::string_view key)
    : m_mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)), m_ctx(nullptr)
{
    if (!m_mac)
        throw CryptoFailure("EVP_MAC_fetch");
    m_ctx = EVP_MAC_CTX_new(static_cast<EVP_MAC*>(m_mac));
    std::string digest(hashName(algorithm));
    // A buffer size of 0 lets OpenSSL take the string's length from its terminator.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest.data(), 0),
                           OSSL_PARAM_construct_end()};
    // On failure both objects are freed before the throw; the context may be null at this point,
    // and its free function accepts that.
    if (!m_ctx || EVP_MAC_init(static_cast<EVP_MAC_CTX*>(m_ctx), u(key), key.size(), params) != 1) {
        EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(m_ctx));
        EVP_MAC_free(static_cast<EVP_MAC*>(m_mac));
        throw CryptoFailure("EVP_MAC_init");
    }
}

Hmac::~Hmac()
{
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(m_ctx));
    EVP_MAC_free(static_cast<EVP_MAC*>(m_mac));
}

void Hmac::update(const unsigned char* data, size_t length)
{
    if (EVP_MAC_update(static_cast<EVP_MAC_CTX*>(m_ctx), data, length) != 1)
        throw CryptoFailure("EVP_MAC_update");
}

// The buffer is sized for the largest digest and then cut to the real length, for example 64 bytes
// for SHA512.
Bytes Hmac::finish()
{
    Bytes out(EVP_MAX_MD_SIZE, '\0');
    size_t length = 0;
    if (EVP_MAC_final(static_cast<EVP_MAC_CTX*>(m_ctx), reinterpret_cast<unsigned char*>(out.data()), &length,
                      out.size()) != 1)
        throw CryptoFailure("EVP_MAC_final");
    out.resize(length);
    return out;
}

// One-shot form: the key, the data and the result all pass through a single Hmac.
Bytes hmac(HashAlgorithm algorithm, std::string_view key, std::string_view data)
{
    Hmac mac(algorithm, key);
    mac.update(u(data), data.size());
    return mac.finish();
}

Bytes randomBytes(size_t count)
{
    Bytes out(count, '\0');
    // Counts above INT_MAX are refused because RAND_bytes takes an int; a failure to generate also
    // throws.
    if (count > INT_MAX || RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw CryptoFailure("RAND_bytes");
    return out;
}

bool sameBytes(std::string_view a, std::string_view b)
{
    // Strings of different lengths return false at once; strings of equal length are compared by
    // CRYPTO_memcmp, whose running time does not depend on where they differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Overwrites the contents with OPENSSL_cleanse before clearing, and skips the overwrite when the
// string is empty.
void wipe(std::string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

} // namespace gatherly::xlsx::crypto
