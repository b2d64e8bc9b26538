// The form comparison of N generated report forms of 30 data rows (title A1:P6, data A7:P36,
// method A), in-process with the real engine, as the batch mode runs it. Respondents' remarks stand
// in random rows of each form's remarks column, and every 50th form carries a change (an unmerged
// heading), so difference lines are written as in real use. Prints workbooks
// per second of wall-clock and of CPU time; exits 1 when the comparison does not find exactly the
// changed forms.
//
//   compare_bench [N=1000]

#include "batch/batch_dialogs.h"
#include "core/process_setup.h"
#include "xlsx/xlsx_automation.h"
#include "core/run_log.h"
#include "tests/fixtures/fixtures.h"
#include "workbooks/form_compare.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace gatherly;

namespace {

QString formName(int i)
{
    return QStringLiteral("학교%1.xlsx").arg(i, 4, 10, QLatin1Char('0'));
}

// User and system time of this process: on a machine shared with other work the wall-clock figure
// shows the load as much as the comparison.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool changed(int i)
{
    return i % 50 == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    gatherly::setUpProcess(argv); // as the program does
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count < 2) {
        std::fputs("usage: compare_bench [N >= 2]\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    const QString folder = dir.path();
    int expected = 0;
    for (int i = 1; i <= count; ++i)
        expected += changed(i) ? 1 : 0;
    // The forms are written by a child process, so the writer's heap does not shape the figure.
    std::fflush(stdout);
    const pid_t writer = fork();
    if (writer == 0) {
        for (int i = 1; i <= count; ++i) {
            fixtures::ReportFormOptions options;
            options.dataRows = 30;
            options.seed = unsigned(i);
            options.institution = QStringLiteral("학교%1").arg(i);
            options.unmergedHeading = changed(i);
            options.remarksSeed = unsigned(i);
            fixtures::writeReportForm(folder + QLatin1Char('/') + formName(i), options);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    // The forms reach the disk before the comparison is timed: their write-back is not its work.
    ::sync();

    SystemClock clock;
    RunLog log(clock);
    const QString logPath = folder + QStringLiteral("/bench.log");
    QFile(logPath).open(QIODevice::WriteOnly | QIODevice::Truncate);
    log.setLogFilePath(logPath);
    BatchDialogs dialogs{QString()};
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    FormCompareContext context;
    context.settings.dataFolder = folder;
    context.settings.sheetName = QStringLiteral("학교현황");
    context.settings.titleRange = QStringLiteral("A1:P6");
    context.settings.dataRange = QStringLiteral("A7:P36");
    context.settings.sumRange = QStringLiteral("C7:P36");
    for (int i = 1; i <= count; ++i)
        context.aggregationList << formName(i);
    context.log = &log;
    context.dialogs = &dialogs;
    context.automation = automation.get();

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const FormCompareOutcome outcome = compareForms(context);
    const double cpu = cpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("form comparison  %5d workbooks  %7.2f s  %8.1f workbooks/s  (CPU %.2f s, %.1f workbooks per CPU "
                "second)  %d differing\n",
                count, seconds, count / seconds, cpu, count / cpu, outcome.differingCount);
    if (outcome.differingCount != expected) {
        std::fprintf(stderr, "expected %d differing workbooks (see %s)\n", expected, qPrintable(logPath));
        return 1;
    }
    return 0;
}
