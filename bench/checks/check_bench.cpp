// The sheet check (or the value check) in batch mode, timed as the user runs it: `gatherly --check
// PROJECT.gly` (or `--values`) on a data folder of N generated report forms (30 data rows, the form
// sheet and a notes sheet each), the whole process from start to exit. Prints workbooks per second of wall-clock time
// for each round and the median, and per second of the process's own CPU time (user + system), which a busy machine
// disturbs less.
//
//   check_bench [N=1000] [ROUNDS=5] [check|values]

#include "tests/fixtures/fixtures.h"
#include "core/process_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace gatherly;

namespace {

// CPU seconds (user + system) of every child that has ended so far.
double childCpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    gatherly::setUpProcess(argv); // as the program does
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString mode = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("check");
    if (count < 1 || rounds < 1 || (mode != QLatin1String("check") && mode != QLatin1String("values"))) {
        std::fputs("usage: check_bench [N] [ROUNDS] [check|values]\n", stderr);
        return 2;
    }

    // CHECK_BENCH_KEEP=DIR writes the forms and the project there and keeps them (to profile one run).
    QTemporaryDir temporary;
    const QString root = qEnvironmentVariableIsSet("CHECK_BENCH_KEEP") ? qEnvironmentVariable("CHECK_BENCH_KEEP")
                                                                       : temporary.path();
    const QString forms = root + QStringLiteral("/forms");
    const QString projects = root + QStringLiteral("/Project");
    QDir().mkpath(forms);
    QDir().mkpath(projects);
    for (int i = 1; i <= count; ++i) {
        fixtures::ReportFormOptions options;
        options.dataRows = 30;
        options.seed = unsigned(i);
        options.institution = QStringLiteral("학교%1").arg(i);
        fixtures::writeReportForm(forms + QStringLiteral("/학교%1.xlsx").arg(i, 4, 10, QLatin1Char('0')), options);
    }
    // The example project (sheet "학교현황") pointed at the generated forms.
    fixtures::writeExampleProject(projects, forms);
    const QString project = projects + QStringLiteral("/Example.gly");
    // The forms reach the disk before any round is timed: their write-back is not the check's work.
    ::sync();

    std::vector<double> rates, cpuRates;
    for (int round = 1; round <= rounds; ++round) {
        QProcess check;
        check.setStandardOutputFile(QProcess::nullDevice());
        check.setStandardErrorFile(QProcess::nullDevice());
        const double cpuBefore = childCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        check.start(QStringLiteral(GATHERLY_EXECUTABLE), {QStringLiteral("--") + mode, project});
        if (!check.waitForFinished(600000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0) {
            std::fprintf(stderr, "gatherly --%s failed (exit %d)\n", qPrintable(mode), check.exitCode());
            return 1;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const double cpu = childCpuSeconds() - cpuBefore;
        rates.push_back(count / seconds);
        cpuRates.push_back(count / cpu);
        std::printf(
            "round %d  %5d workbooks  %6.3f s  %8.1f workbooks/s  (CPU %6.3f s, %8.1f workbooks per CPU second)\n",
            round, count, seconds, count / seconds, cpu, count / cpu);
        std::fflush(stdout);
    }
    std::printf("median  %8.1f workbooks/s  (%8.1f workbooks per CPU second)\n", median(rates), median(cpuRates));
    return 0;
}
