/*
 * Builds the harness that the run tests drive. The constructor lays out a temporary data folder
 * with a Result subfolder, a project file and a log, fills in default settings for the chosen
 * method, and points the run context at the harness's own fakes. press() calls the real run entry
 * point and then copies every workbook it wrote into a collection folder. runLines() cuts the memo
 * down to the current run. readWithOpenpyxl() asks an outside Python reader for a JSON view of a
 * saved workbook, and EngineReading reads the same file back through the engine.
 */
#include "tests/runs/run_harness.h"

#include "runs/run_driver.h"
#include "xlsx/xlsx_automation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace gatherly::testing {

// Each harness gets its own temp folder, so two harnesses in one test, such as a first and a later
// run, do not share files.
RunHarness::RunHarness(AggregationMethod method) : automation(createXlsxAutomation())
{
    m_dataFolder = temp.mkdir(QStringLiteral("data"));
    temp.mkdir(QStringLiteral("data/Result"));
    const QString projectPath = temp.write(QStringLiteral("학교현황.gly"), "x\r\n");
    const QString logPath = temp.write(QStringLiteral("학교현황.log"));
    log.setLogFilePath(logPath);
    // A memo line is "yyyy-mm-dd hh:mm:ss text".
    log.setMemoSink([this](const QString& line) { m_lines << line.mid(20); });

    ProjectSettings& s = context.settings;
    s.projectName = QStringLiteral("학교현황");
    s.dataFolder = m_dataFolder;
    s.method = method;
    s.sheetName = QStringLiteral("학교현황");
    s.titleRange = QStringLiteral("A1:P6");
    // Method B takes an open-ended data range ("A7:ALL"). The others use the fixed block A7:P10,
    // and only method A gets a sum range.
    s.dataRange = method == AggregationMethod::B ? QStringLiteral("A7:ALL") : QStringLiteral("A7:P10");
    s.sumRange = method == AggregationMethod::A ? QStringLiteral("C7:P10") : QString();

    // The order matters: the tests take the log as protectedPaths.at(1).
    context.protectedPaths = {projectPath, logPath};
    context.log = &log;
    context.dialogs = &dialogs;
    context.clock = &clock;
    context.progress = &progress;
    context.automation = &automation;
    context.objects = &objects;
    context.opener = &opener;
    context.refreshDataFolderList = [this] { ++refreshes; };
}

QString RunHarness::addForm(const QString& fileName, fixtures::ReportFormOptions options)
{
    fixtures::writeReportForm(m_dataFolder + QLatin1Char('/') + fileName, options);
    return fileName;
}

void RunHarness::addSmallForms(int count)
{
    // addSmallForms(2) writes 학교1.xlsx with seed 1 and 학교2.xlsx with seed 2, and lists them in
    // that order.
    for (int i = 1; i <= count; ++i) {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.seed = unsigned(i);
        options.institution = QStringLiteral("학교%1").arg(i);
        context.aggregationList << addForm(QStringLiteral("학교%1.xlsx").arg(i), options);
    }
}

void RunHarness::press()
{
    // If the run throws, as in the log failure test, the exception skips collectResults.
    SpeedButton15Click(context);
    collectResults();
}

void RunHarness::collectResults() const
{
    // Every workbook a run wrote is kept for the schema check that follows the suite (ooxml_results).
    const QString collection = QStringLiteral(GATHERLY_RESULT_COLLECTION);
    // If the collection folder cannot be made, nothing is copied and the test is not failed.
    if (!QDir().mkpath(collection))
        return;
    QStringList written;
    for (const QString& name : resultFiles())
        written << resultFolder() + QLatin1Char('/') + name;
    // A chosen save path can lie outside the Result folder, so it is added once unless it is
    // already listed.
    if (!context.savedResultPath.isEmpty() && !written.contains(context.savedResultPath))
        written << context.savedResultPath;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString prefix =
        test ? QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name())
             : QStringLiteral("run");
    // Parameterised test names hold '/', as in "Ranges/RangeCheck", which would otherwise read as
    // a subfolder.
    prefix.replace(QLatin1Char('/'), QLatin1Char('_'));
    // The counter is shared by every harness in the process, so two runs in one test give copies
    // ending "-1-…" and "-2-…" that do not collide.
    static int serial = 0;
    for (const QString& path : written) {
        if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) || !QFileInfo::exists(path))
            continue;
        const QString copy =
            QStringLiteral("%1/%2-%3-%4").arg(collection, prefix).arg(++serial).arg(QFileInfo(path).fileName());
        // QFile::copy does not replace an existing file, so any stale copy is removed first.
        QFile::remove(copy);
        QFile::copy(path, copy);
    }
}

QStringList RunHarness::runLines() const
{
    // If the header was never logged, as when a run is refused early, the result is empty.
    const qsizetype header = m_lines.indexOf(QStringLiteral("---------------프로젝트 실행-------------------"));
    return header < 0 ? QStringList() : m_lines.mid(header);
}

QStringList RunHarness::resultFiles() const
{
    // Hidden files are listed too, and names are sorted so the expected lists compare in order.
    return QDir(resultFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

#if defined(__SANITIZE_THREAD__)
namespace {

// Qt starts a child that shares the parent's memory until it runs the program (vfork), which
// ThreadSanitizer cannot follow: its record of this process's locks is spoiled from then on, and the
// next run's reader looks racy. Under it the reader is started with a plain fork(), which it follows.
bool runForked(const QStringList& arguments, QByteArray& out, QByteArray& err)
{
    // The encoded names must outlive argv, whose pointers point into their buffers.
    std::vector<QByteArray> encoded;
    for (const QString& a : arguments)
        encoded.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int output[2], errors[2];
    if (::pipe(output) != 0 || ::pipe(errors) != 0)
        return false;
    const pid_t child = ::fork();
    // The child sends its output and errors into the pipes and runs the program. Exit code 127
    // marks a failed exec.
    if (child == 0) {
        ::dup2(output[1], 1);
        ::dup2(errors[1], 2);
        ::close(output[0]);
        ::close(errors[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(errors[1]);
    char buffer[65536];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, n);
    ::close(output[0]);
    ::close(errors[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The call counts as a success only if the fork worked and the child exited with code 0.
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace
#endif

QJsonObject readWithOpenpyxl(const QString& path, const QString& sheet)
{
    // The arguments are the script, the workbook and, when given, the sheet name.
    QStringList arguments{QStringLiteral(GATHERLY_READ_WORKBOOK_SCRIPT), path};
    if (!sheet.isEmpty())
        arguments << sheet;
#if defined(__SANITIZE_THREAD__)
    QByteArray out, err;
    if (!runForked(QStringList{QStringLiteral(GATHERLY_PYTHON3)} + arguments, out, err)) {
        ADD_FAILURE() << "openpyxl could not read " << path.toStdString() << ": " << err.toStdString();
        return {};
    }
    return QJsonDocument::fromJson(out).object();
#else
    QProcess reader;
    reader.start(QStringLiteral(GATHERLY_PYTHON3), arguments);
    // After a 60-second limit or a nonzero exit, the test is marked failed and an empty object
    // comes back, so callers read 0 or empty values.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl could not read " << path.toStdString() << ": "
                      << reader.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
#endif
}

EngineReading::EngineReading(const QString& path, const QString& sheetName)
{
    // One engine is made on first use and shared by every reading. Each reading opens its own
    // application on it.
    static const std::unique_ptr<ExcelAutomation> engine = createXlsxAutomation();
    app = engine->createApplication();
    book = app->openWorkbook(path);
    // An empty sheet name selects the first worksheet.
    sheet = sheetName.isEmpty() ? book->worksheet(1) : book->worksheet(sheetName);
}

QVariant EngineReading::value(int row, int column) const
{
    return sheet->cells(row, column)->value();
}

QString EngineReading::formula(int row, int column) const
{
    return sheet->cells(row, column)->formula();
}

} // namespace gatherly::testing
