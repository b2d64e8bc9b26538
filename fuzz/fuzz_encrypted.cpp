// Encrypted workbooks: any bytes as a password-protected file, through the compound-file reader,
// the encryption description, the key derivation, the integrity check and the decryption, and a
// package that decrypts on into the engine. The seeds are encrypted under "fuzz" with few
// derivation rounds, so that most inputs reach the decryption quickly.
#include "fuzz/fuzz_support.h"
#include "xlsx/crypto/password_book.h"
#include "xlsx/package.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static gatherly::xlsx::crypto::PasswordBook* passwords = [] {
        auto* book = new gatherly::xlsx::crypto::PasswordBook;
        book->setPasswords({QStringLiteral("fuzz"), QStringLiteral("암호")});
        return book;
    }();
    std::string plain;
    try {
        plain = passwords->plainPackage(QStringLiteral("fuzz.xlsx"),
                                        std::string(reinterpret_cast<const char*>(data), size));
    } catch (const gatherly::xlsx::PackageError&) {
        return 0;
    }
    auto book = gatherly::fuzz::load(std::move(plain));
    if (book)
        gatherly::fuzz::exercise(*book);
    return 0;
}
