#pragma once
// Encrypted workbooks: a password-protected workbook is a compound file holding an encryption
// description and the encrypted zip package. This is all the rest of the engine knows of them: is
// a file one, which password opens it, and what are its plain bytes (kept in memory only).

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace gatherly::xlsx::crypto {

class FormatReader;

enum class EncryptionFormat { Agile, Standard };

// The text every refusal for want of the right password carries, so checks can tell it apart.
QString wrongPasswordText();

// True when the bytes are a compound file holding an encrypted package (not an old binary
// workbook, which is a compound file too).
bool isEncryptedPackage(const std::string& bytes);

class EncryptedPackage {
public:
    // Reads the compound file and the encryption description; throws PackageError naming what is
    // broken or not supported. The bytes must outlive nothing: the streams are copied out.
    explicit EncryptedPackage(const std::string& fileBytes);
    ~EncryptedPackage();
    EncryptedPackage(const EncryptedPackage&) = delete;
    EncryptedPackage& operator=(const EncryptedPackage&) = delete;

    EncryptionFormat format() const { return m_format; }
    // Whether `password` opens the package; on success the key is kept for plainBytes().
    bool tryPassword(const QString& password);
    // The plain package under the key the last successful tryPassword() found; throws PackageError
    // when the package fails its integrity check or is cut short.
    std::string plainBytes();

private:
    EncryptionFormat m_format;
    std::unique_ptr<FormatReader> m_reader;
    std::string m_encryptedPackage;
    std::string m_key;
};

// The plain package encrypted under `password` as a new compound file. The agile format uses
// AES-256 and SHA-512 with `spinCount` rounds (100,000 as writers use); the standard format exists
// for tests. Throws PackageError.
std::string encryptPackage(const std::string& plain, const QString& password,
                           EncryptionFormat format = EncryptionFormat::Agile, unsigned spinCount = 100000);

} // namespace gatherly::xlsx::crypto
