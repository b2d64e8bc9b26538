// Encrypted workbooks against independent implementations: the npm package officecrypto-tool
// encrypts forms (agile and standard) that the engine opens, and decrypts what the engine
// encrypts back to the very package; headless LibreOffice opens an encrypted result with its
// password and refuses it with another, and the engine reopens it to append.
#include "xlsx/crypto/encrypted_package.h"
#include "xlsx/xlsx_automation.h"
#include "tests/xlsx/test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

// A password that mixes Hangul, a space and punctuation. runWithPassword sends it as UTF-8 on
// standard input, so the engine and the node helper must derive the same key from non-ASCII text.
const QString kPassword = QStringLiteral("가람초 2025!");

// Gives the directory that holds the npm packages. It is GATHERLY_NODE_MODULES when that variable
// is set and not empty, and a fixed install path otherwise. SetUp skips when officecrypto-tool is
// not under it, and passes it to node as NODE_PATH.
QString nodeModules()
{
    const QString given = qEnvironmentVariable("GATHERLY_NODE_MODULES");
    return given.isEmpty() ? QStringLiteral("/usr/local/lib/gatherly-test-node/node_modules") : given;
}

// Holds the exit code and captured output of one helper run. status stays -1 when the process
// never starts or ends abnormally, so a check against 0 fails instead of passing.
struct Outcome {
    int status = -1;
    QString out, err;
};

// Runs a helper with the password on its standard input, never among its arguments.
Outcome runWithPassword(const QString& program, const QStringList& arguments, const QString& password,
                        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome o;
    // A helper that does not start within ten seconds gives back the default Outcome: status -1
    // and empty output.
    if (!process.waitForStarted(10000))
        return o;
    // Sends one line ending in a newline, then closes the channel so a helper that reads to end of
    // input is not left waiting.
    process.write((password + QLatin1Char('\n')).toUtf8());
    process.closeWriteChannel();
    // Waits up to five minutes. The result of the wait is not checked; the status comes from
    // whatever exitStatus and exitCode report afterwards.
    process.waitForFinished(300000);
    // A crash maps to -1 so it cannot pass for a real exit code.
    o.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    o.out = QString::fromUtf8(process.readAllStandardOutput());
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file gives empty bytes, which compare unequal to any package, so the test
    // fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads rows 1–10 by columns 1–16 of 학교현황 as text, row by row: 160 strings. Closing the book
// afterwards means a later open of the same path loads the file again instead of reusing this
// workbook.
QStringList cells(ExcelAutomation& automation, const QString& path)
{
    auto book = automation.createApplication()->openWorkbook(path);
    auto sheet = book->worksheet(QStringLiteral("학교현황"));
    QStringList out;
    for (int row = 1; row <= 10; ++row)
        for (int column = 1; column <= 16; ++column)
            out << sheet->cells(row, column)->value().toString();
    book->close();
    return out;
}

class Officecrypto : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing node or package skips the test instead of failing it.
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() ||
            !QFileInfo::exists(nodeModules() + QStringLiteral("/officecrypto-tool")))
            GTEST_SKIP() << "node or the npm package officecrypto-tool is missing (scripts/install-deps.sh --test)";
        // NODE_PATH lets node resolve officecrypto-tool from that directory when the helper script
        // requires it.
        environment.insert(QStringLiteral("NODE_PATH"), nodeModules());
        // One small plain form; both tests encrypt this file or compare against it.
        plain = writeSmallForms(dir.path(), {QStringLiteral("가람초")}).front();
    }
    Outcome helper(const QString& action, const QString& in, const QString& out, const QString& format = {})
    {
        // The helper script's path comes from a compile-time macro. The arguments are action,
        // input path, output path and, for encrypt only, the format name.
        QStringList arguments{QStringLiteral(GATHERLY_OFFICECRYPTO_HELPER), action, in, out};
        if (!format.isEmpty())
            arguments << format;
        return runWithPassword(QStringLiteral("node"), arguments, kPassword, environment);
    }
    QTemporaryDir dir;
    QString plain;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(Officecrypto, ItsAgileAndStandardFormsOpenWithThePlainContents)
{
    auto automation = createXlsxAutomation();
    // The wrong password comes first, so opening only succeeds if the engine moves on to the
    // second entry.
    automation->setPasswords({QStringLiteral("다른 암호"), kPassword});
    // The expected cells come from the unencrypted form, read through the same automation.
    const QStringList expected = cells(*automation, plain);
    for (const QString& format : {QStringLiteral("agile"), QStringLiteral("standard")}) {
        const QString encrypted = dir.filePath(format + QStringLiteral(".xlsx"));
        const Outcome o = helper(QStringLiteral("encrypt"), plain, encrypted, format);
        ASSERT_EQ(o.status, 0) << o.err.toStdString();
        // Confirms the helper wrote the requested format, so each pass exercises a different
        // decryption path in the engine.
        EXPECT_EQ(xlsx::crypto::EncryptedPackage(readAll(encrypted).toStdString()).format(),
                  format == QStringLiteral("agile") ? xlsx::crypto::EncryptionFormat::Agile
                                                    : xlsx::crypto::EncryptionFormat::Standard);
        EXPECT_EQ(cells(*automation, encrypted), expected) << format.toStdString();
    }
}

TEST_F(Officecrypto, ItDecryptsWhatTheEngineEncryptsToTheSamePackage)
{
    // Each pass overwrites the same two files: the engine encrypts, the helper decrypts, and the
    // result must equal the original zip byte for byte, length included.
    for (const auto format : {xlsx::crypto::EncryptionFormat::Agile, xlsx::crypto::EncryptionFormat::Standard}) {
        const QString encrypted = dir.filePath(QStringLiteral("ours.xlsx"));
        const QByteArray package = readAll(plain);
        const std::string bytes = xlsx::crypto::encryptPackage(package.toStdString(), kPassword, format);
        QFile f(encrypted);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        f.close();
        const QString decrypted = dir.filePath(QStringLiteral("decrypted.xlsx"));
        const Outcome o = helper(QStringLiteral("decrypt"), encrypted, decrypted);
        ASSERT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(readAll(decrypted), package);
    }
}

TEST(LibreOfficeEncrypted, AnEncryptedResultOpensWithItsPasswordAndIsAppendedTo)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir dir;
    const auto forms = writeSmallForms(dir.path(), {QStringLiteral("학교1"), QStringLiteral("학교2")});
    auto automation = createXlsxAutomation();
    auto result = buildMethodA(*automation, forms);
    // Setting a password before saveAs makes the saved file an encrypted package, which the next
    // assertion checks.
    result->setPassword(kPassword);
    const QString out = dir.filePath(QStringLiteral("결과.xlsx"));
    result->saveAs(out);
    ASSERT_TRUE(xlsx::crypto::isEncryptedPackage(readAll(out).toStdString()));
    // C7 is read from the in-memory result and compared with what the office suite reads from the
    // file.
    const QString expectedC7 = result->worksheet(1)->range(QStringLiteral("C7"))->value().toString();

    const QString script = QStringLiteral(GATHERLY_LIBREOFFICE_PASSWORD_SCRIPT);
    // Runs the script with the file and its own profile directory. The test treats exit code 2 as
    // a reason to skip, 0 as opened, and expects 3 for a wrong password.
    const Outcome opened = runWithPassword(QStringLiteral("/usr/bin/python3"),
                                           {script, out, dir.filePath(QStringLiteral("profile"))}, kPassword);
    if (opened.status == 2)
        GTEST_SKIP() << opened.err.toStdString();
    ASSERT_EQ(opened.status, 0) << opened.err.toStdString();
    // Reads the output as one line per row with tab-separated cells: index 6 is row 7 and field 2
    // is column C.
    const QStringList lines = opened.out.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[6].split(QLatin1Char('\t')).value(2), expectedC7);
    const Outcome refused =
        runWithPassword(QStringLiteral("/usr/bin/python3"), {script, out, dir.filePath(QStringLiteral("profile"))},
                        QStringLiteral("틀린 암호"));
    EXPECT_EQ(refused.status, 3) << refused.out.toStdString();

    // The engine reopens it with the password, appends, and saves it encrypted again.
    auto again = createXlsxAutomation();
    // The list holds only the right password.
    again->setPasswords({kPassword});
    {
        // The inner scope closes this book before the file is reopened below.
        auto book = again->createApplication()->openWorkbook(out);
        book->worksheet(1)->range(QStringLiteral("A20"))->setValue(QStringLiteral("추가"));
        // Saves over the file the book was opened from; it must come out encrypted again.
        book->saveAs(out);
        book->close();
    }
    ASSERT_TRUE(xlsx::crypto::isEncryptedPackage(readAll(out).toStdString()));
    auto book = again->createApplication()->openWorkbook(out);
    EXPECT_EQ(book->worksheet(1)->range(QStringLiteral("A20"))->value().toString(), QStringLiteral("추가"));
    EXPECT_EQ(book->worksheet(1)->range(QStringLiteral("C7"))->value().toString(), expectedC7);
}

} // namespace
