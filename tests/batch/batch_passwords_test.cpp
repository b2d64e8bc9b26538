// Encrypted returns in the batch mode: the example's workbooks encrypted (agile and standard,
// under three passwords) give the same results as plain ones with --passwords FILE or
// --passwords -; a wrong or missing password names the workbook in --check; and no password is
// left in the project folder, the data folder, the log, the result or the process's command line.
#include "core/ansi_codepage.h"
#include "xlsx/crypto/encrypted_package.h"
#include "tests/runs/run_harness.h"
#include "tests/support/run_program.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

using xlsx::crypto::EncryptionFormat;

const QStringList kPasswords = {QStringLiteral("Qz7#0000"), QStringLiteral("나래초!2025"),
                                QStringLiteral("다솜 초등학교 암호")};

struct Example {
    Example()
    {
        example = temp.mkdir(QStringLiteral("Example"));
        temp.mkdir(QStringLiteral("Project"));
        project = temp.filePath(QStringLiteral("Project/Example.gly"));
        fixtures::writeExampleWorkbooks(example);
        fixtures::writeExampleProject(temp.filePath(QStringLiteral("Project")), example);
    }
    QStringList workbooks() const
    {
        QStringList out;
        for (QDirIterator it(example, {QStringLiteral("*.xlsx")}, QDir::Files); it.hasNext();)
            out << it.next();
        out.sort();
        return out;
    }
    // Every workbook encrypted in place: agile and standard in turn, the passwords in turn.
    void encryptAll()
    {
        int i = 0;
        for (const QString& path : workbooks()) {
            const QByteArray plain = TempFolder::read(path);
            const std::string bytes =
                xlsx::crypto::encryptPackage(plain.toStdString(), kPasswords[i % kPasswords.size()],
                                             i % 2 ? EncryptionFormat::Standard : EncryptionFormat::Agile);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes.data(), static_cast<qint64>(bytes.size()));
            ++i;
        }
    }
    QString passwordFile(const QStringList& passwords)
    {
        // Outside the folders the run reads and writes; CR LF and a blank line as an editor leaves them.
        const QString path = secrets.filePath(QStringLiteral("암호.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((passwords.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8());
        return path;
    }
    TempFolder temp, secrets;
    QString example, project;
};

// The values of a result's cells, as openpyxl reads them.
QJsonObject cellsOf(const QString& result)
{
    return readWithOpenpyxl(result).value(QStringLiteral("cells")).toObject();
}

// Every spelling a password could be written in.
QList<QByteArray> spellings(const QString& password)
{
    QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    return {password.toUtf8(), toAnsi(password), utf16};
}

void expectNoPasswordUnder(const QString& folder)
{
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QByteArray bytes = TempFolder::read(path);
        for (const QString& password : kPasswords)
            for (const QByteArray& spelling : spellings(password))
                EXPECT_FALSE(bytes.contains(spelling)) << path.toStdString() << " holds a password";
    }
}

TEST(BatchPasswords, EncryptedReturnsGiveThePlainResultsAndLeaveNoPasswordBehind)
{
    Example plain, encrypted;
    encrypted.encryptAll();
    const QString passwords = encrypted.passwordFile(kPasswords);
    for (const QString& gly : {QStringLiteral("Example.gly"), QStringLiteral("Example-B.gly")}) {
        SCOPED_TRACE(gly.toStdString());
        const QString plainOut = plain.temp.filePath(QStringLiteral("plain.xlsx"));
        const QString encryptedOut = encrypted.temp.filePath(QStringLiteral("encrypted.xlsx"));
        const ProgramResult a =
            runProgram(QStringLiteral(GATHERLY_EXECUTABLE),
                       {QStringLiteral("--run"), plain.temp.filePath(QStringLiteral("Project/")) + gly,
                        QStringLiteral("--out"), plainOut});
        ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
        const ProgramResult b =
            runProgram(QStringLiteral(GATHERLY_EXECUTABLE),
                       {QStringLiteral("--run"), encrypted.temp.filePath(QStringLiteral("Project/")) + gly,
                        QStringLiteral("--out"), encryptedOut, QStringLiteral("--passwords"), passwords});
        ASSERT_EQ(b.exitCode, 0) << b.err.toStdString() << b.out.toStdString();
        EXPECT_EQ(cellsOf(encryptedOut), cellsOf(plainOut));
    }
    expectNoPasswordUnder(encrypted.temp.path());
}

TEST(BatchPasswords, StandardInputServesAndTheCommandLineHoldsNoPassword)
{
    Example e;
    e.encryptAll();
    QProcess process;
    process.start(QStringLiteral(GATHERLY_EXECUTABLE),
                  {QStringLiteral("--check"), e.project, QStringLiteral("--passwords"), QStringLiteral("-")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The program waits for its passwords: its command line is there to read meanwhile.
    QThread::msleep(300);
    const QByteArray commandLine = TempFolder::read(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
    EXPECT_TRUE(commandLine.contains("--passwords"));
    for (const QString& password : kPasswords)
        EXPECT_FALSE(commandLine.contains(password.toUtf8()));
    process.write(kPasswords.join(QLatin1Char('\n')).toUtf8());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString() << process.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("시트명에 오류가 없습니다"))) << out.toStdString();
}

TEST(BatchPasswords, AWorkbookNoPasswordOpensIsNamedInTheCheck)
{
    Example e;
    e.encryptAll();
    const QString first = QFileInfo(e.workbooks().first()).fileName();
    struct Case {
        QStringList passwords;
        QString cause;
    };
    for (const Case& c : {Case{{QStringLiteral("1111")}, QStringLiteral("암호가 맞지 않습니다")},
                          Case{{}, QStringLiteral("취합 암호가 입력되지 않았습니다")}}) {
        QStringList arguments{QStringLiteral("--check"), e.project};
        if (!c.passwords.isEmpty())
            arguments << QStringLiteral("--passwords") << e.passwordFile(c.passwords);
        const ProgramResult r = runProgram(QStringLiteral(GATHERLY_EXECUTABLE), arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.contains(first + QStringLiteral("파일은 암호로 보호된 통합 문서입니다. ") + c.cause))
            << r.out.toStdString();
    }
}

TEST(BatchPasswords, BadPasswordOptionsAreRefused)
{
    Example e;
    struct Case {
        QStringList arguments;
        const char* message;
        int status;
    };
    const Case cases[] = {
        {{QStringLiteral("--check"), e.project, QStringLiteral("--passwords")},
         "--passwords 다음에 파일 경로가 없습니다",
         2},
        {{QStringLiteral("--passwords"), e.temp.filePath(QStringLiteral("x.txt"))}, "--passwords 옵션은", 2},
        {{QStringLiteral("--check"), e.project, QStringLiteral("--passwords"),
          e.temp.filePath(QStringLiteral("없음.txt"))},
         "암호 파일을 읽을 수 없습니다",
         2},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runProgram(QStringLiteral(GATHERLY_EXECUTABLE), c.arguments);
        EXPECT_EQ(r.exitCode, c.status) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

} // namespace
} // namespace gatherly::testing
