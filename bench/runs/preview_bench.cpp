// What a run from the window costs beside the batch mode, and what "취합과정 보기" adds: method A
// (title A1:P6, data A7:P36, sum C7:P36) over N generated report forms of 30 data rows, run as
// `--run` runs it, as the window runs it (events handled before each workbook, the window's progress
// display shown), and as the window runs it with the preview window, on Qt's offscreen platform.
// Each variant runs R times in turn; the medians and their ratios are printed. A plain program, not a
// test:
//
//   preview_bench [N=1000] [R=3]

#include "batch/batch_dialogs.h"
#include "core/process_setup.h"
#include "shell/gui/result_preview.h"
#include "runs/run_driver.h"
#include "xlsx/xlsx_automation.h"
#include "shell/gui/window_progress.h"
#include "core/run_log.h"
#include "tests/fixtures/fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace gatherly;

namespace {

QString formName(int i)
{
    return QStringLiteral("학교%1.xlsx").arg(i, 4, 10, QLatin1Char('0'));
}

enum class Variant { Batch, Window, Preview };

// The window's gauge, counter and time label, on screen (offscreen) as in the main window.
struct ProgressWidgets {
    ProgressWidgets()
    {
        auto* layout = new QVBoxLayout(&frame);
        layout->addWidget(gauge = new QProgressBar);
        layout->addWidget(counter = new QLabel);
        layout->addWidget(times = new QLabel);
        frame.show();
    }
    QWidget frame;
    QProgressBar* gauge = nullptr;
    QLabel* counter = nullptr;
    QLabel* times = nullptr;
};

// One run; returns its seconds, or a negative number when nothing was saved.
double runOnce(const QString& folder, int count, Variant variant, ProgressWidgets& widgets,
               ResultPreviewWindow& preview)
{
    SystemClock clock;
    RunLog log(clock);
    const QString logPath = folder + QStringLiteral("/bench.log");
    QFile(logPath).open(QIODevice::WriteOnly | QIODevice::Truncate);
    log.setLogFilePath(logPath);
    // The batch mode's answers, without its echo on standard error.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    BatchDialogs dialogs{QString(), quiet ? quiet : stderr};
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    ExcelObjects objects;

    RunContext context;
    context.settings.dataFolder = folder;
    context.settings.method = AggregationMethod::A;
    context.settings.sheetName = QStringLiteral("학교현황");
    context.settings.titleRange = QStringLiteral("A1:P6");
    context.settings.dataRange = QStringLiteral("A7:P36");
    context.settings.sumRange = QStringLiteral("C7:P36");
    for (int i = 1; i <= count; ++i)
        context.aggregationList << formName(i);
    context.log = &log;
    context.dialogs = &dialogs;
    context.clock = &clock;
    context.automation = automation.get();
    context.objects = &objects;
    WindowProgress progress(widgets.gauge, widgets.counter, widgets.times, clock);
    if (variant == Variant::Batch) {
        // As the batch mode does: a flag its signal handlers set.
        context.stopRequested = [] { return false; };
    } else {
        // As the main window does: what arrived meanwhile is handled before each workbook.
        context.stopRequested = [] {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return false;
        };
        context.progress = &progress;
    }
    if (variant == Variant::Preview) {
        context.showProcess = true;
        attachResultPreview(context, preview);
    }

    const auto start = std::chrono::steady_clock::now();
    SpeedButton15Click(context);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (quiet)
        std::fclose(quiet);
    if (context.savedResultPath.isEmpty())
        return -1;
    QFile::remove(context.savedResultPath);
    return seconds;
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
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    if (count < 1 || repeats < 1) {
        std::fputs("usage: preview_bench [N] [R]\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    const QString folder = dir.path();
    QDir().mkpath(folder + QStringLiteral("/Result"));
    // The forms are written by a child, so the writer's memory and time do not count.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 1; i <= count; ++i) {
            fixtures::ReportFormOptions options;
            options.dataRows = 30;
            options.seed = unsigned(i);
            options.institution = QStringLiteral("학교%1").arg(i);
            fixtures::writeReportForm(folder + QLatin1Char('/') + formName(i), options);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ResultPreviewWindow preview;
    ProgressWidgets widgets;
    std::vector<double> batch, window, shown;
    for (int r = 0; r < repeats; ++r) {
        batch.push_back(runOnce(folder, count, Variant::Batch, widgets, preview));
        window.push_back(runOnce(folder, count, Variant::Window, widgets, preview));
        shown.push_back(runOnce(folder, count, Variant::Preview, widgets, preview));
        if (batch.back() < 0 || window.back() < 0 || shown.back() < 0) {
            std::fprintf(stderr, "a run saved nothing (see %s/bench.log)\n", qPrintable(folder));
            return 1;
        }
    }
    const double plain = median(batch);
    const double inWindow = median(window);
    const double withPreview = median(shown);
    std::printf("method A  %5d workbooks  as --run %6.2f s  from the window %6.2f s (%+.1f %%)  with preview %6.2f s "
                "(%+.1f %% beside the window)\n",
                count, plain, inWindow, (inWindow / plain - 1) * 100, withPreview, (withPreview / inWindow - 1) * 100);
    return 0;
}
