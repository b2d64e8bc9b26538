#pragma once
// A thin layer over OpenSSL's EVP interface: the hashes, the AES modes and the HMAC that encrypted
// workbooks use. Nothing here knows a workbook; byte strings in, byte strings out. Every failure of
// the library throws CryptoFailure, which the readers turn into a Korean message.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gatherly::xlsx::crypto {

using Bytes = std::string;

class CryptoFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class HashAlgorithm { Sha1, Sha256, Sha384, Sha512 };

// The names an encryption header uses ("SHA512", "SHA-1", ...); nullopt for any other.
std::optional<HashAlgorithm> hashByName(std::string_view name);
std::string_view hashName(HashAlgorithm algorithm);
size_t hashSize(HashAlgorithm algorithm);

// One digest context reused for many small hashes, as a key derivation's loop needs.
class Hasher {
public:
    explicit Hasher(HashAlgorithm algorithm);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    // The digest of the concatenated parts.
    Bytes digest(std::initializer_list<std::string_view> parts);
    // The same into `out` (hashSize() bytes), with no allocation.
    void digestInto(std::initializer_list<std::string_view> parts, unsigned char* out);
    size_t size() const { return m_size; }

private:
    void* m_ctx;
    const void* m_md;
    size_t m_size;
};

enum class Direction { Encrypt, Decrypt };

// AES in CBC or ECB mode, without padding: the data is a whole number of 16-byte blocks. The key
// length (16, 24 or 32 bytes) chooses AES-128, -192 or -256.
Bytes aesCbc(Direction direction, std::string_view key, std::string_view iv, std::string_view data);
Bytes aesEcb(Direction direction, std::string_view key, std::string_view data);

// CBC over `data` in place, for a package's segments: `out` receives data.size() bytes.
class AesCbc {
public:
    AesCbc(Direction direction, std::string_view key);
    ~AesCbc();
    AesCbc(const AesCbc&) = delete;
    AesCbc& operator=(const AesCbc&) = delete;
    void run(std::string_view iv, const unsigned char* in, size_t length, unsigned char* out);

private:
    void* m_ctx;
    const void* m_cipher;
    Direction m_direction;
    Bytes m_key;
};

Bytes hmac(HashAlgorithm algorithm, std::string_view key, std::string_view data);

// Incremental HMAC, for a package checked as it is decrypted.
class Hmac {
public:
    Hmac(HashAlgorithm algorithm, std::string_view key);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;
    void update(const unsigned char* data, size_t length);
    Bytes finish();

private:
    void* m_mac;
    void* m_ctx;
};

Bytes randomBytes(size_t count);
// Compares in time independent of where the strings differ.
bool sameBytes(std::string_view a, std::string_view b);
// Overwrites a secret before its memory is given back.
void wipe(std::string& secret);

} // namespace gatherly::xlsx::crypto
