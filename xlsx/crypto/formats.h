#pragma once
// The two encryption formats of an encrypted package, one reader (and writer) each: the agile
// format (an XML description, AES with a SHA-2 key derivation and an HMAC over the package) and
// the standard format (a binary header, AES-128 to -256 in ECB mode with a SHA-1 derivation).
// Each takes the streams of the compound file; the password is UTF-16LE bytes.

#include "xlsx/crypto/compound_file.h"
#include "xlsx/crypto/evp.h"

#include <memory>
#include <optional>
#include <string>

namespace gatherly::xlsx::crypto {

// Upper bound on the key derivation's rounds: writers use 100,000; a header asking for more would
// make each password tried cost seconds.
inline constexpr unsigned kMaxSpinCount = 500'000;

class FormatReader {
public:
    virtual ~FormatReader() = default;
    // The key the password opens, or nullopt when the password is not this package's.
    virtual std::optional<Bytes> keyFor(const Bytes& passwordUtf16) const = 0;
    // The package's plaintext under a key keyFor() gave; throws PackageError when the package fails
    // its integrity check or is cut short.
    virtual std::string decrypt(const Bytes& key, const std::string& encryptedPackage) const = 0;
};

// Parses the description; throws PackageError naming what is wrong or not supported.
std::unique_ptr<FormatReader> agileReader(const std::string& encryptionInfo);
std::unique_ptr<FormatReader> standardReader(const std::string& encryptionInfo);

EncryptedStreams agileEncrypt(const std::string& plain, const Bytes& passwordUtf16, unsigned spinCount);
EncryptedStreams standardEncrypt(const std::string& plain, const Bytes& passwordUtf16);

// The common pieces of both formats.
uint32_t littleEndian32(const std::string& b, size_t at);
std::string littleEndian32Bytes(uint32_t v);
std::string littleEndian64Bytes(uint64_t v);
// The plaintext length at the head of an EncryptedPackage stream, checked against what follows it.
uint64_t packageLength(const std::string& encryptedPackage);

} // namespace gatherly::xlsx::crypto
