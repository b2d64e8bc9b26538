// Runs of method A (title A1:P6, data A7:P36, sum C7:P36), method B (data A7:ALL), method C (one
// sheet per workbook, total sheet summing C7:P36) and method E (4 cells and 2 blocks) over N
// generated report forms of 30 data rows, in-process, with the answers of the batch mode. Prints
// workbooks per second and the peak resident memory of the run.
//
// The forms are written by a child process, so the writer's memory does not count in the figure;
// each method runs in a child of its own for the same reason.
//
//   run_bench [N=1000] [methods=AB, any of A B C E]

#include "batch/batch_dialogs.h"
#include "engine/run_driver.h"
#include "engine/xlsx/xlsx_automation.h"
#include "core/run_log.h"
#include "tests/fixtures/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace gatherly;

namespace {

// User and system time of this process so far, in seconds: the run's own work, whatever else the
// machine is doing.
double cpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakResidentKb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString formName(int i)
{
    return QStringLiteral("학교%1.xlsx").arg(i, 4, 10, QLatin1Char('0'));
}

void writeForms(const QString& folder, int count)
{
    for (int i = 1; i <= count; ++i) {
        fixtures::ReportFormOptions options;
        options.dataRows = 30;
        options.seed = unsigned(i);
        options.institution = QStringLiteral("학교%1").arg(i);
        fixtures::writeReportForm(folder + QLatin1Char('/') + formName(i), options);
    }
}

char letterOf(AggregationMethod method)
{
    return char('A' + int(method));
}

// Quiet dialogs: the save dialog is cancelled, so the result takes the time-stamped name.
int runMethod(const QString& folder, int count, AggregationMethod method)
{
    SystemClock clock;
    RunLog log(clock);
    const QString logPath = folder + QStringLiteral("/bench.log");
    QFile(logPath).open(QIODevice::WriteOnly | QIODevice::Truncate);
    log.setLogFilePath(logPath);
    BatchDialogs dialogs{QString()};
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    ExcelObjects objects;

    RunContext context;
    context.settings.dataFolder = folder;
    context.settings.method = method;
    context.settings.sheetName = QStringLiteral("학교현황");
    context.settings.titleRange = QStringLiteral("A1:P6");
    switch (method) {
    case AggregationMethod::A:
        context.settings.dataRange = QStringLiteral("A7:P36");
        context.settings.sumRange = QStringLiteral("C7:P36");
        break;
    case AggregationMethod::C: context.settings.sumRange = QStringLiteral("C7:P36"); break;
    case AggregationMethod::E: context.settings.dataRange = QStringLiteral("A3, C7, H20, P36, C7:N8, B30:F36"); break;
    default: context.settings.dataRange = QStringLiteral("A7:ALL"); break;
    }
    for (int i = 1; i <= count; ++i)
        context.aggregationList << formName(i);
    context.log = &log;
    context.dialogs = &dialogs;
    context.clock = &clock;
    context.automation = automation.get();
    context.objects = &objects;

    const double cpuAtStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    SpeedButton15Click(context);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuAtStart;
    if (context.savedResultPath.isEmpty()) {
        std::fprintf(stderr, "method %c: no result saved (see %s)\n", letterOf(method), qPrintable(logPath));
        return 1;
    }
    const qint64 resultBytes = QFile(context.savedResultPath).size();
    std::printf("method %c  %5d workbooks  %7.2f s  %8.1f workbooks/s  (CPU %.2f s: %.1f workbooks/s)  peak RSS "
                "%6.1f MB  result %.1f MB\n",
                letterOf(method), count, seconds, count / seconds, cpu, count / cpu, peakResidentKb() / 1024.0,
                resultBytes / (1024.0 * 1024.0));
    std::fflush(stdout);
    return 0;
}

// Runs fn in a child process and returns its exit status.
template <typename Fn>
int inChild(Fn fn)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
        _exit(fn());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const QByteArray methods = argc > 2 ? QByteArray(argv[2]) : QByteArray("AB");
    const QByteArray known("ABCE");
    if (count < 1 || methods.isEmpty() ||
        !std::all_of(methods.begin(), methods.end(), [&](char m) { return known.contains(m); })) {
        std::fputs("usage: run_bench [N] [methods, any of A B C E]\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir().mkpath(folder + QStringLiteral("/Result"));
    if (inChild([&] {
            writeForms(folder, count);
            return 0;
        }) != 0)
        return 1;

    int failures = 0;
    for (const char letter : methods) {
        const AggregationMethod method = AggregationMethod(letter - 'A');
        failures += inChild([&] {
            QCoreApplication app(argc, argv);
            return runMethod(folder, count, method);
        });
    }
    return failures == 0 ? 0 : 1;
}
