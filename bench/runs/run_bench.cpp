// Runs of method A (title A1:P6, data A7:P36, sum C7:P36), method B (data A7:ALL), method C (one
// sheet per workbook, total sheet summing C7:P36) and method E (4 cells and 2 blocks) over N
// generated report forms of 30 data rows, in-process, with the answers of the batch mode. Prints
// workbooks per second and the peak resident memory of the run.
//
// The forms are written by a child process, so the writer's memory does not count in the figure;
// each method runs in a child of its own for the same reason.
//
//   run_bench [N=1000] [methods=AB, any of A B C E]   (RUN_BENCH_KEEP=folder keeps each result there)
//   run_bench flood   formulas without calculated values: method C over one form of 1,000,000
//                     formula cells that refer to a sheet left behind, method B over one of 65,552
//                     (each finding once logged per cell), then the memo's text of a 200 MB log

#include "batch/batch_dialogs.h"
#include "core/process_setup.h"
#include "runs/run_driver.h"
#include "xlsx/xlsx_automation.h"
#include "core/ansi_codepage.h"
#include "core/run_log.h"
#include "project/project_session.h"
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

// The same for the calling thread alone: a run's own thread, without the thread that reads ahead for
// it. With a core for each, the run takes about the longer of the two.
double threadCpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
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

struct RunFigures {
    double seconds = 0, cpu = 0, runThreadCpu = 0;
    QString saved, logPath;
};

// One run of `method` over `files` of `folder` with the ranges `settings` holds. Quiet dialogs: the
// save dialog is cancelled, so the result takes the time-stamped name.
RunFigures runOnce(const QString& folder, const QStringList& files, ProjectSettings settings)
{
    SystemClock clock;
    RunLog log(clock);
    RunFigures figures;
    figures.logPath = folder + QStringLiteral("/bench.log");
    QFile(figures.logPath).open(QIODevice::WriteOnly | QIODevice::Truncate);
    log.setLogFilePath(figures.logPath);
    BatchDialogs dialogs{QString()};
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    ExcelObjects objects;

    RunContext context;
    context.settings = std::move(settings);
    context.settings.dataFolder = folder;
    context.settings.sheetName = QStringLiteral("학교현황");
    context.settings.titleRange = QStringLiteral("A1:P6");
    context.aggregationList = files;
    context.log = &log;
    context.dialogs = &dialogs;
    context.clock = &clock;
    context.automation = automation.get();
    context.objects = &objects;

    const double cpuAtStart = cpuSeconds();
    const double threadCpuAtStart = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    SpeedButton15Click(context);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpu = cpuSeconds() - cpuAtStart;
    figures.runThreadCpu = threadCpuSeconds() - threadCpuAtStart;
    figures.saved = context.savedResultPath;
    return figures;
}

int runMethod(const QString& folder, int count, AggregationMethod method)
{
    ProjectSettings settings;
    settings.method = method;
    switch (method) {
    case AggregationMethod::A:
        settings.dataRange = QStringLiteral("A7:P36");
        settings.sumRange = QStringLiteral("C7:P36");
        break;
    case AggregationMethod::C: settings.sumRange = QStringLiteral("C7:P36"); break;
    case AggregationMethod::E: settings.dataRange = QStringLiteral("A3, C7, H20, P36, C7:N8, B30:F36"); break;
    default: settings.dataRange = QStringLiteral("A7:ALL"); break;
    }
    QStringList files;
    for (int i = 1; i <= count; ++i)
        files << formName(i);
    const RunFigures run = runOnce(folder, files, settings);
    if (run.saved.isEmpty()) {
        std::fprintf(stderr, "method %c: no result saved (see %s)\n", letterOf(method), qPrintable(run.logPath));
        return 1;
    }
    const qint64 resultBytes = QFile(run.saved).size();
    // RUN_BENCH_KEEP names a folder the result is copied to (for bench/deflate_levels.py).
    const QString keep = qEnvironmentVariable("RUN_BENCH_KEEP");
    if (!keep.isEmpty()) {
        const QString copy =
            keep + QStringLiteral("/method_%1_%2.xlsx").arg(QChar::fromLatin1(letterOf(method))).arg(count);
        QFile::remove(copy);
        QFile::copy(run.saved, copy);
    }
    std::printf("method %c  %5d workbooks  %7.2f s  %8.1f workbooks/s  (CPU %.2f s: %.1f workbooks/s)  peak RSS "
                "%6.1f MB  result %.1f MB  run thread CPU %.2f s\n",
                letterOf(method), count, run.seconds, count / run.seconds, run.cpu, count / run.cpu,
                peakResidentKb() / 1024.0, resultBytes / (1024.0 * 1024.0), run.runThreadCpu);
    std::fflush(stdout);
    return 0;
}

// One form of formulas without calculated values through method C (cross-sheet formulas, each
// turned into its value) or B (each pasted empty): CPU time and the lines the log took.
int floodRun(const QString& folder, const QString& file, AggregationMethod method)
{
    ProjectSettings settings;
    settings.method = method;
    settings.dataRange = QStringLiteral("A7:ALL");
    const RunFigures run = runOnce(folder, {file}, settings);
    QFile written(run.logPath);
    written.open(QIODevice::ReadOnly);
    const qint64 lines = written.readAll().count('\n');
    std::printf("method %c over %s (%lld bytes): CPU %.2f s, %lld log lines, result %s\n", letterOf(method),
                qPrintable(file), static_cast<long long>(QFile(folder + QLatin1Char('/') + file).size()), run.cpu,
                static_cast<long long>(lines), run.saved.isEmpty() ? "not saved" : "saved");
    std::fflush(stdout);
    return run.saved.isEmpty() ? 1 : 0;
}

// The memo's text of a log of 200 MB, as loading its project shows it.
int longLogLoad(const QString& folder)
{
    const QString path = folder + QStringLiteral("/long.log");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const QByteArray line =
            toAnsi(QStringLiteral("2026-01-01 00:00:00 계산안함.xlsx 파일 [학교현황] 시트 A7 셀: 수식에 계산된 값이 "
                                  "없어 빈 셀로 붙여넣었습니다\r\n"));
        QByteArray block;
        while (block.size() < (1 << 20))
            block += line;
        while (file.size() < (qint64(200) << 20))
            file.write(block);
    }
    const double cpuAtStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const QString text = logTextForMemo(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("memo text of a %lld MB log: %.3f s (CPU %.3f s), %lld characters, peak RSS %.1f MB\n",
                static_cast<long long>(QFile(path).size() >> 20), seconds, cpuSeconds() - cpuAtStart,
                static_cast<long long>(text.size()), peakResidentKb() / 1024.0);
    std::fflush(stdout);
    QFile::remove(path);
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
    gatherly::setUpProcess(argv); // as the program does
    if (argc == 2 && QByteArray(argv[1]) == "flood") {
        QTemporaryDir dir;
        const QString folder = dir.path();
        QDir().mkpath(folder + QStringLiteral("/Result"));
        fixtures::writeFormulaFloodForm(folder + QStringLiteral("/교차참조.xlsx"), 62500, true);
        fixtures::writeFormulaFloodForm(folder + QStringLiteral("/계산안함.xlsx"), 4097, false);
        int failures = 0;
        const std::pair<const char*, AggregationMethod> runs[] = {{"교차참조.xlsx", AggregationMethod::C},
                                                                  {"계산안함.xlsx", AggregationMethod::B}};
        for (const auto& [file, method] : runs)
            failures += inChild([&] {
                QCoreApplication app(argc, argv);
                return floodRun(folder, QString::fromUtf8(file), method);
            });
        failures += inChild([&] { return longLogLoad(folder); });
        return failures == 0 ? 0 : 1;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const QByteArray methods = argc > 2 ? QByteArray(argv[2]) : QByteArray("AB");
    const QByteArray known("ABCE");
    if (count < 1 || methods.isEmpty() ||
        !std::all_of(methods.begin(), methods.end(), [&](char m) { return known.contains(m); })) {
        std::fputs("usage: run_bench [N] [methods, any of A B C E]\n", stderr);
        return 2;
    }
    // RUN_BENCH_FORMS names a folder that keeps the forms between sittings (for profiling the runs
    // alone); otherwise they are written to a temporary folder.
    QTemporaryDir dir;
    const QString kept = qEnvironmentVariable("RUN_BENCH_FORMS");
    const QString folder = kept.isEmpty() ? dir.path() : kept;
    QDir().mkpath(folder + QStringLiteral("/Result"));
    const bool formsWritten = !kept.isEmpty() && QFile::exists(folder + QLatin1Char('/') + formName(count));
    if (!formsWritten && inChild([&] {
            writeForms(folder, count);
            return 0;
        }) != 0)
        return 1;
    // The forms reach the disk before any run is timed: their write-back is not the runs' work.
    ::sync();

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
