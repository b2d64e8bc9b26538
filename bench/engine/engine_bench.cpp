// Engine figures: open and read a generated form, paste its 30 x 16 data block into a result,
// save a result of 1,000 such blocks. Prints median times and peak memory (VmHWM).
//   engine_bench            the figures above
//   engine_bench hostile    each hostile file opened in a process of its own: size, result, time
//                           and peak memory (the budget: 2 s and 256 MB for a file up to 10 MB);
//                           then the cost of many parts: a sheet reaching 4,000 parts copied into a
//                           new workbook and saved (method C), and 5 blocks appended to a workbook
//                           of 9,000 parts and saved (method B)
//   engine_bench archives   each hostile zip archive of a data folder (.. names, a zip bomb with true
//                           and lying headers, 100,000 empty entries) listed and its entry read in a
//                           process of its own: CPU time, peak memory and what was said
#include "xlsx/archive_entry.h"
#include "xlsx/xlsx_automation.h"
#include "core/process_setup.h"
#include "tests/fixtures/fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace gatherly;

namespace {

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename Fn>
double timeMs(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

long peakKb()
{
    return statusKb("VmHWM");
}

// Opens one file in this fresh process and prints the result, time and peak memory.
int openOne(const QString& file)
{
    auto app = createXlsxAutomation()->createApplication();
    QString result = QStringLiteral("opened");
    const double ms = timeMs([&] {
        try {
            app->openWorkbook(file)->close();
        } catch (const AutomationError& e) {
            result = QStringLiteral("refused: ") + e.message().section(QStringLiteral(": "), 1);
        }
    });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    std::printf("%.0f ms (CPU %.0f ms) | %ld MB | %s\n", ms, cpuMs, (peakKb() + 1023) / 1024,
                result.left(90).toUtf8().constData());
    return 0;
}

// A workbook whose one sheet reaches `count` small pictures by relationships of its own.
void writeSheetReachingParts(const QString& path, int count)
{
    auto entries = fixtures::minimalPackage(fixtures::sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        rels += "<Relationship Id=\"rIdP" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                "Target=\"../media/image" +
                n + ".png\"/>";
        entries.push_back({QStringLiteral("xl/media/image%1.png").arg(i), "\x89PNG picture " + n, false, {}});
    }
    entries.push_back({QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"), rels + "</Relationships>", true, {}});
    fixtures::writeRawZip(path, entries);
}

// Runs one many-parts case in this fresh process and prints its time, CPU time and peak memory.
int manyPartsCase(const QString& which)
{
    QTemporaryDir dir;
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    const QString out = dir.filePath(QStringLiteral("result.xlsx"));
    std::function<void()> work;
    if (which == QLatin1String("c")) {
        const QString source = dir.filePath(QStringLiteral("source.xlsx"));
        writeSheetReachingParts(source, 4000);
        work = [&, source] {
            auto result = app->addWorkbook();
            app->openWorkbook(source)->worksheet(1)->copyAfter(*result->worksheet(1));
            result->saveAs(out);
        };
    } else {
        const QString existing = dir.filePath(QStringLiteral("existing.xlsx"));
        fixtures::writeHostile(existing, fixtures::HostileKind::KeptPartNames);
        std::vector<QString> forms;
        for (int i = 1; i <= 5; ++i) {
            fixtures::ReportFormOptions options;
            options.dataRows = 4;
            options.seed = unsigned(i);
            forms.push_back(dir.filePath(QStringLiteral("학교%1.xlsx").arg(i)));
            fixtures::writeReportForm(forms.back(), options);
        }
        work = [&, existing, forms] {
            auto result = app->openWorkbook(existing);
            int row = 2;
            for (const QString& form : forms) {
                auto book = app->openWorkbook(form);
                book->worksheet(QStringLiteral("학교현황"))->range(QStringLiteral("A7:P10"))->copy();
                result->worksheet(1)->range(QStringLiteral("A%1").arg(row))->select();
                result->worksheet(1)->paste();
                book->close();
                row += 4;
            }
            result->saveAs(out);
        };
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double ms = timeMs(work);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    std::printf("%.0f ms (CPU %.0f ms) | %ld MB | %lld bytes saved\n", ms, cpu(after) - cpu(before),
                (peakKb() + 1023) / 1024, static_cast<long long>(QFileInfo(out).size()));
    return 0;
}

int hostileTable(const QString& self)
{
    QTemporaryDir dir;
    std::printf("| file | bytes | time | peak memory | result |\n|---|---|---|---|---|\n");
    for (fixtures::HostileKind kind : fixtures::allHostileKinds()) {
        const QString file = dir.filePath(fixtures::hostileName(kind) + QStringLiteral(".xlsx"));
        fixtures::writeHostile(file, kind);
        QProcess p;
        p.start(self, {QStringLiteral("--open"), file});
        p.waitForFinished(-1);
        const QString line = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        std::printf("| %s | %lld | %s |\n", fixtures::hostileName(kind).toUtf8().constData(),
                    static_cast<long long>(QFileInfo(file).size()), line.toUtf8().constData());
        std::fflush(stdout);
        QFile::remove(file);
    }
    const std::pair<const char*, const char*> manyParts[] = {
        {"c", "a sheet reaching 4,000 parts copied and saved (method C)"},
        {"b", "5 blocks appended to a workbook of 9,000 parts and saved (method B)"}};
    for (const auto& [which, what] : manyParts) {
        QProcess p;
        p.start(self, {QStringLiteral("--many-parts"), QLatin1String(which)});
        p.waitForFinished(-1);
        std::printf("| %s | %s |\n", what, QString::fromUtf8(p.readAllStandardOutput()).trimmed().toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}

// Lists an archive and opens one of its entries in this fresh process; prints what each said, the
// CPU time and the peak memory.
int archiveOne(const QString& archive, const QString& entry)
{
    const ArchiveListing listing = listArchiveWorkbooks(archive);
    QString opened = QStringLiteral("opened");
    try {
        createXlsxAutomation()->createApplication()->openWorkbook(joinArchiveEntryPath(archive, entry))->close();
    } catch (const AutomationError& e) {
        opened = QStringLiteral("refused: ") + e.message().section(QStringLiteral(": "), 1);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    std::printf("%.0f ms | %ld MB | %s | %s\n", cpuMs, (peakKb() + 1023) / 1024,
                (listing.refusal.isEmpty() ? QStringLiteral("listed") : QStringLiteral("refused: ") + listing.refusal)
                    .left(90)
                    .toUtf8()
                    .constData(),
                opened.left(90).toUtf8().constData());
    return 0;
}

// The hostile archives of the data folder, each listed and read in a process of its own.
int archiveTable(const QString& self)
{
    QTemporaryDir dir;
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    const QString form = dir.filePath(QStringLiteral("form.xlsx"));
    fixtures::writeReportForm(form, options);
    QFile formFile(form);
    formFile.open(QIODevice::ReadOnly);
    const QByteArray formBytes = formFile.readAll();
    const QByteArray zeros(qsizetype(1) << 30, '\0');
    fixtures::RawZipEntry lying{QStringLiteral("거짓.xlsx"), zeros, true, {}};
    lying.claimedSize = 1000;
    struct Case {
        const char* what;
        QString entry;
        std::function<void(const QString&)> write;
    };
    const Case cases[] = {
        {"entries named ../../가람초.xlsx", QStringLiteral("가람초.xlsx"),
         [&](const QString& path) {
             fixtures::writeRawZip(path, {{QStringLiteral("가람초.xlsx"), formBytes, true, {}},
                                          {QStringLiteral("../../가람초.xlsx"), formBytes, true, {}}});
         }},
        {"zip bomb: 1 GB of zeros in one entry", QStringLiteral("폭탄.xlsx"),
         [&](const QString& path) {
             fixtures::writeRawZip(path, {{QStringLiteral("폭탄.xlsx"), zeros, true, {}}});
         }},
        {"zip bomb whose headers claim 1,000 bytes", QStringLiteral("거짓.xlsx"),
         [&](const QString& path) { fixtures::writeRawZip(path, {lying}); }},
        {"100,000 empty entries", QStringLiteral("빈0.txt"),
         [&](const QString& path) { fixtures::writeManyEmptyEntriesZip(path, 100000); }},
    };
    std::printf(
        "| archive | bytes | CPU time | peak memory | listing | reading the entry |\n|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("hostile.zip"));
        c.write(file);
        QProcess p;
        p.start(self, {QStringLiteral("--archive"), file, c.entry});
        p.waitForFinished(-1);
        std::printf("| %s | %lld | %s |\n", c.what, static_cast<long long>(QFileInfo(file).size()),
                    QString::fromUtf8(p.readAllStandardOutput()).trimmed().toUtf8().constData());
        std::fflush(stdout);
        QFile::remove(file);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    gatherly::setUpProcess(argv); // as the program does
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--open"))
        return openOne(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("--many-parts"))
        return manyPartsCase(args[2]);
    if (args.size() == 2 && args[1] == QLatin1String("hostile"))
        return hostileTable(QCoreApplication::applicationFilePath());
    if (args.size() == 4 && args[1] == QLatin1String("--archive"))
        return archiveOne(args[2], args[3]);
    if (args.size() == 2 && args[1] == QLatin1String("archives"))
        return archiveTable(QCoreApplication::applicationFilePath());

    QTemporaryDir dir;
    const QString form = dir.filePath(QStringLiteral("form.xlsx"));
    fixtures::ReportFormOptions options;
    fixtures::writeReportForm(form, options);
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();

    std::vector<double> open;
    long rssAfterFirst = 0;
    for (int i = 0; i < 200; ++i) {
        if (i == 1)
            rssAfterFirst = statusKb("VmRSS");
        open.push_back(timeMs([&] {
            auto book = app->openWorkbook(form);
            auto sheet = book->worksheet(QStringLiteral("학교현황"));
            volatile double v = sheet->range(QStringLiteral("P36"))->value().toDouble();
            (void)v;
            book->close();
        }));
    }
    const long rssAfterAll = statusKb("VmRSS");

    auto source = app->openWorkbook(form)->worksheet(QStringLiteral("학교현황"));
    auto result = automation->createApplication()->addWorkbook();
    auto target = result->worksheet(1);
    std::vector<double> paste;
    for (int i = 0; i < 1000; ++i)
        paste.push_back(timeMs([&] {
            source->range(QStringLiteral("A7:P36"))->copy();
            target->range(QStringLiteral("A%1").arg(7 + i * 30))->select();
            target->paste();
        }));
    std::vector<double> save;
    const QString out = dir.filePath(QStringLiteral("result.xlsx"));
    for (int i = 0; i < 5; ++i)
        save.push_back(timeMs([&] { result->saveAs(out); }));

    std::printf("form file: %lld bytes\n", static_cast<long long>(QFileInfo(form).size()));
    std::printf("open + read + close a form: median %.3f ms\n", medianMs(open));
    std::printf("copy + paste a 30x16 block: median %.3f ms\n", medianMs(paste));
    std::printf("save a 1,000-block result (%lld bytes): median %.1f ms\n",
                static_cast<long long>(QFileInfo(out).size()), medianMs(save));
    std::printf("resident memory after 199 more opens and closes: %+ld KiB\n", rssAfterAll - rssAfterFirst);
    std::printf("peak memory (VmHWM): %ld KiB\n", peakKb());

    // The largest sheet the format allows: one number in each of 1,048,576 rows.
    const QString tall = dir.filePath(QStringLiteral("tall.xlsx"));
    fixtures::writeHostile(tall, fixtures::HostileKind::FullHeightSheet);
    result->close();
    const double tallMs = timeMs([&] {
        auto book = app->openWorkbook(tall);
        volatile double v = book->worksheet(1)->range(QStringLiteral("A1048576"))->value().toDouble();
        (void)v;
        book->close();
    });
    std::printf("open a sheet of 1,048,576 rows (%lld bytes): %.0f ms, peak memory (VmHWM) %ld KiB\n",
                static_cast<long long>(QFileInfo(tall).size()), tallMs, peakKb());
    return 0;
}
