// Opening encrypted forms: the cost of one password tried (agile: 100,000 SHA-512 rounds;
// standard: 50,000 SHA-1 rounds), then workbooks per second over a folder of encrypted forms read
// ahead on every core (CPU time over wall time shows how many were busy), first with the passwords
// unknown (each form tried against the list in order), then again with each form's password known
// from the first pass (one try each), and plain forms for comparison.
//   encrypted_bench              the figures above
//   encrypted_bench refusals     a wrong password, no password and a tampered package, each opened
//                                in a process of its own: time, CPU time and peak memory (the
//                                budget: 2 s CPU and 256 MB)
#include "xlsx/crypto/compound_file.h"
#include "xlsx/crypto/encrypted_package.h"
#include "xlsx/xlsx_automation.h"
#include "core/process_setup.h"
#include "tests/fixtures/fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace gatherly;
using xlsx::crypto::EncryptionFormat;

namespace {

const QStringList kPasswords = {QStringLiteral("첫째 암호"), QStringLiteral("둘째 암호"), QStringLiteral("셋째 암호")};

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

long peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return (line.mid(6).trimmed().split(' ').value(0).toLong() + 1023) / 1024;
    return -1;
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const std::string& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

QString form(const QString& dir, int i)
{
    fixtures::ReportFormOptions o;
    o.dataRows = 4;
    o.seed = static_cast<unsigned>(i + 1);
    const QString path = dir + QStringLiteral("/학교%1.xlsx").arg(i + 1, 3, 10, QLatin1Char('0'));
    fixtures::writeReportForm(path, o);
    return path;
}

// Opens every path in order with reading ahead on all cores; prints workbooks per second.
void pass(ExcelAutomation& automation, const QStringList& paths, const char* what)
{
    auto app = automation.createApplication();
    const double wall0 = nowMs(), cpu0 = cpuMs();
    app->readAhead(paths, ExcelApplication::ReadAheadCores::All);
    for (const QString& path : paths) {
        auto book = app->openWorkbook(path);
        volatile double v =
            book->worksheet(QStringLiteral("학교현황"))->range(QStringLiteral("C7"))->value().toDouble();
        (void)v;
        book->close();
    }
    app->quit();
    const double wall = nowMs() - wall0, cpu = cpuMs() - cpu0;
    std::printf("%-58s %6.1f workbooks/s  (%.0f ms, CPU/wall %.2f)\n", what, paths.size() * 1000.0 / wall, wall,
                cpu / wall);
    std::fflush(stdout);
}

int openOne(const QString& file)
{
    QTextStream in(stdin);
    QStringList passwords;
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine())
        if (!line.isEmpty())
            passwords << line;
    auto automation = createXlsxAutomation();
    automation->setPasswords(passwords);
    auto app = automation->createApplication();
    QString result = QStringLiteral("opened");
    const double wall0 = nowMs();
    try {
        app->openWorkbook(file)->close();
    } catch (const AutomationError& e) {
        result = QStringLiteral("refused: ") + e.message().section(QStringLiteral(": "), 1);
    }
    std::printf("%.0f ms (CPU %.0f ms) | %ld MB | %s\n", nowMs() - wall0, cpuMs(), peakMb(),
                result.toUtf8().constData());
    return 0;
}

int refusals(const QString& self)
{
    QTemporaryDir dir;
    const QString plain = form(dir.path(), 0);
    const std::string package = read(plain).toStdString();
    const QString agile = dir.filePath(QStringLiteral("agile.xlsx"));
    write(agile, xlsx::crypto::encryptPackage(package, kPasswords[0]));
    const QString standard = dir.filePath(QStringLiteral("standard.xlsx"));
    write(standard, xlsx::crypto::encryptPackage(package, kPasswords[0], EncryptionFormat::Standard));
    auto streams = xlsx::crypto::readEncryptedStreams(read(agile).toStdString());
    streams.encryptedPackage[streams.encryptedPackage.size() / 2] ^= 0x20;
    const QString tampered = dir.filePath(QStringLiteral("tampered.xlsx"));
    write(tampered, xlsx::crypto::writeEncryptedStreams(streams));
    const QStringList wrong = {QStringLiteral("틀린 암호 1"), QStringLiteral("틀린 암호 2"),
                               QStringLiteral("틀린 암호 3")};
    struct Case {
        const char* what;
        QString file;
        QStringList passwords;
    };
    const Case cases[] = {
        {"agile, three wrong passwords", agile, wrong},
        {"standard, three wrong passwords", standard, wrong},
        {"agile, no password given", agile, {}},
        {"agile, tampered package", tampered, kPasswords},
    };
    std::printf("| case | time | peak memory | result |\n|---|---|---|---|\n");
    for (const Case& c : cases) {
        QProcess p;
        p.start(self, {QStringLiteral("--open"), c.file});
        p.write(c.passwords.join(QLatin1Char('\n')).toUtf8());
        p.closeWriteChannel();
        p.waitForFinished(-1);
        std::printf("| %s | %s |\n", c.what,
                    QString::fromUtf8(p.readAllStandardOutput()).trimmed().toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    gatherly::setUpProcess(argv);
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--open"))
        return openOne(args[2]);
    if (args.size() == 2 && args[1] == QLatin1String("refusals"))
        return refusals(QCoreApplication::applicationFilePath());

    QTemporaryDir dir;
    const std::string package = read(form(dir.path(), 0)).toStdString();
    for (EncryptionFormat format : {EncryptionFormat::Agile, EncryptionFormat::Standard}) {
        xlsx::crypto::EncryptedPackage encrypted(xlsx::crypto::encryptPackage(package, kPasswords[0], format));
        std::vector<double> ms;
        for (int i = 0; i < 9; ++i) {
            const double t0 = nowMs();
            encrypted.tryPassword(i % 2 ? kPasswords[0] : kPasswords[1]);
            ms.push_back(nowMs() - t0);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("one password tried, %-8s median %.1f ms\n",
                    format == EncryptionFormat::Agile ? "agile:" : "standard:", ms[ms.size() / 2]);
    }

    // 60 forms: agile and standard in turn, the three passwords in turn (so a third of them open
    // only at the third password tried).
    constexpr int kForms = 60;
    QStringList plainPaths, encryptedPaths;
    QDir().mkpath(dir.filePath(QStringLiteral("plain")));
    QDir().mkpath(dir.filePath(QStringLiteral("encrypted")));
    for (int i = 0; i < kForms; ++i) {
        plainPaths << form(dir.filePath(QStringLiteral("plain")), i);
        const QString encrypted =
            dir.filePath(QStringLiteral("encrypted/학교%1.xlsx").arg(i + 1, 3, 10, QLatin1Char('0')));
        write(encrypted, xlsx::crypto::encryptPackage(read(plainPaths.back()).toStdString(), kPasswords[i % 3],
                                                      i % 2 ? EncryptionFormat::Standard : EncryptionFormat::Agile));
        encryptedPaths << encrypted;
    }
    std::printf("%d forms, read ahead on every core (%d cores)\n", kForms, QThread::idealThreadCount());
    auto automation = createXlsxAutomation();
    automation->setPasswords(kPasswords);
    pass(*automation, plainPaths, "plain forms:");
    pass(*automation, encryptedPaths, "encrypted, passwords unknown (1 to 3 tried each):");
    pass(*automation, encryptedPaths, "encrypted, each form's password known (1 tried each):");
    return 0;
}
