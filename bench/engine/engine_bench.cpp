// Engine figures: open and read a generated form, paste its 30 x 16 data block into a result,
// save a result of 1,000 such blocks. Prints median times and peak memory (VmHWM).
#include "engine/xlsx/xlsx_automation.h"
#include "tests/fixtures/fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

long peakKb() { return statusKb("VmHWM"); }

} // namespace

int main()
{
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
