// Encrypted workbooks through the engine: each format opens under any of the collection's
// passwords with the same contents as the plain form; a wrong or missing password, a tampered or
// cut package is refused by name and the file left as it was; the password that opened a file is
// tried first the next time. Time and memory of the refusals are measured by bench/engine.
#include "xlsx/crypto/compound_file.h"
#include "xlsx/crypto/encrypted_package.h"
#include "xlsx/crypto/password_book.h"
#include "xlsx/package.h"
#include "xlsx/xlsx_automation.h"
#include "tests/xlsx/test_util.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;
using gatherly::xlsx::crypto::EncryptionFormat;

namespace {

const QStringList kPasswords = {QStringLiteral("0000"), QStringLiteral("가람초2025!"),
                                QStringLiteral("a long pass phrase with spaces, 기호 ~!@#$%^&*() and more")};

std::string readBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll().toStdString();
}

void writeBytes(const QString& path, const std::string& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The form's title and data block as text, cell by cell.
QStringList contents(ExcelAutomation& automation, const QString& path)
{
    auto app = automation.createApplication();
    auto book = app->openWorkbook(path);
    auto sheet = book->worksheet(QStringLiteral("학교현황"));
    QStringList cells;
    for (int row = 1; row <= 10; ++row)
        for (int column = 1; column <= 16; ++column)
            cells << sheet->cells(row, column)->value().toString();
    book->close();
    return cells;
}

QString openFailure(ExcelAutomation& automation, const QString& path)
{
    try {
        automation.createApplication()->openWorkbook(path)->close();
    } catch (const AutomationError& e) {
        return e.message();
    }
    return QStringLiteral("(opened)");
}

struct Encrypted {
    QTemporaryDir dir;
    QString plain, encrypted;
    Encrypted(EncryptionFormat format, const QString& password)
    {
        plain = writeSmallForms(dir.path(), {QStringLiteral("가람초")}).front();
        encrypted = dir.filePath(QStringLiteral("가람초-암호.xlsx"));
        writeBytes(encrypted, xlsx::crypto::encryptPackage(readBytes(plain), password, format));
    }
};

} // namespace

TEST(EncryptedWorkbooks, EachFormatOpensUnderAnyOfTheCollectionsPasswordsWithThePlainContents)
{
    for (EncryptionFormat format : {EncryptionFormat::Agile, EncryptionFormat::Standard})
        for (const QString& password : kPasswords) {
            SCOPED_TRACE(password.toStdString() + (format == EncryptionFormat::Agile ? " agile" : " standard"));
            Encrypted form(format, password);
            EXPECT_EQ(xlsx::crypto::EncryptedPackage(readBytes(form.encrypted)).format(), format);
            auto automation = createXlsxAutomation();
            automation->setPasswords(kPasswords);
            const QStringList plain = contents(*automation, form.plain);
            EXPECT_EQ(contents(*automation, form.encrypted), plain);
            EXPECT_FALSE(plain.join(QString()).isEmpty());
        }
}

TEST(EncryptedWorkbooks, AreRefusedByNameWithoutTheRightPasswordOrWhenAltered)
{
    Encrypted form(EncryptionFormat::Agile, kPasswords[1]);
    const std::string original = readBytes(form.encrypted);
    auto streams = xlsx::crypto::readEncryptedStreams(original);

    // One byte of the encrypted package changed, the compound file kept sound.
    auto tampered = streams;
    tampered.encryptedPackage[tampered.encryptedPackage.size() / 2] ^= 0x01;
    const QString tamperedPath = form.dir.filePath(QStringLiteral("변조.xlsx"));
    writeBytes(tamperedPath, xlsx::crypto::writeEncryptedStreams(tampered));
    // The package cut by a segment: its stated length no longer fits.
    auto cut = streams;
    cut.encryptedPackage.resize(cut.encryptedPackage.size() > 4104 ? cut.encryptedPackage.size() - 4096 : 24);
    const QString cutPath = form.dir.filePath(QStringLiteral("잘림.xlsx"));
    writeBytes(cutPath, xlsx::crypto::writeEncryptedStreams(cut));
    // The description cut in the middle of its XML.
    auto brokenInfo = streams;
    brokenInfo.encryptionInfo.resize(brokenInfo.encryptionInfo.size() / 2);
    const QString brokenInfoPath = form.dir.filePath(QStringLiteral("정보손상.xlsx"));
    writeBytes(brokenInfoPath, xlsx::crypto::writeEncryptedStreams(brokenInfo));

    struct Case {
        QString path;
        QStringList passwords;
        const char* cause;
    };
    const Case cases[] = {
        {form.encrypted, {QStringLiteral("1234"), QStringLiteral("가람초2025")}, "암호가 맞지 않습니다"},
        {form.encrypted, {}, "취합 암호가 입력되지 않았습니다"},
        {tamperedPath, kPasswords, "변조되었거나 손상되었습니다(무결성 검사 실패)"},
        {cutPath, kPasswords, "잘렸거나 손상되었습니다"},
        {brokenInfoPath, kPasswords, "암호화 정보가 손상되었습니다"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        const FileSnapshot before = FileSnapshot::of(c.path);
        auto automation = createXlsxAutomation();
        automation->setPasswords(c.passwords);
        const QString message = openFailure(*automation, c.path);
        EXPECT_TRUE(message.contains(QFileInfo(c.path).fileName())) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.cause))) << message.toStdString();
        for (const QString& p : kPasswords)
            EXPECT_FALSE(message.contains(p)) << "the message shows a password";
        EXPECT_EQ(FileSnapshot::of(c.path), before);
    }
}

TEST(EncryptedWorkbooks, ThePasswordThatOpenedAFileIsTriedFirstAfterwards)
{
    Encrypted third(EncryptionFormat::Agile, kPasswords[2]);
    Encrypted plainToo(EncryptionFormat::Agile, kPasswords[0]);
    xlsx::crypto::PasswordBook book;
    book.setPasswords(kPasswords);
    const std::string bytes = readBytes(third.encrypted);
    const std::string plain = readBytes(third.plain);
    EXPECT_EQ(book.plainPackage(third.encrypted, bytes), plain);
    EXPECT_EQ(book.attempts(), 3);
    EXPECT_EQ(book.plainPackage(third.encrypted, bytes), plain);
    EXPECT_EQ(book.attempts(), 4);
    // A plain workbook passes as it is, tried against nothing.
    EXPECT_EQ(book.plainPackage(third.plain, plain), plain);
    EXPECT_EQ(book.attempts(), 4);
    // A new list forgets what the old one opened.
    book.setPasswords({kPasswords[2], kPasswords[0]});
    EXPECT_EQ(book.plainPackage(plainToo.encrypted, readBytes(plainToo.encrypted)), readBytes(plainToo.plain));
    EXPECT_EQ(book.attempts(), 2);
}
