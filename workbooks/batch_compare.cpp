#include "workbooks/batch_compare.h"

#include "engine/batch_dialogs.h"
#include "engine/xlsx/xlsx_automation.h"
#include "project/project_session.h"
#include "shell/run_log.h"
#include "workbooks/file_lists.h"
#include "workbooks/form_compare.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <optional>

namespace gatherly {

namespace {

void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

const QString kUsage = QStringLiteral("사용법: gatherly --compare 프로젝트.gly [통합문서 ...]");

// A workbook argument is a file name inside the data folder; a path that leads into the data
// folder is taken by its name, a path elsewhere is refused (the comparison reads only that folder).
std::optional<QString> workbookName(const QString& argument, const QString& dataFolder)
{
    if (!argument.contains(QLatin1Char('/')))
        return argument;
    const QFileInfo info(argument);
    const QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (!folder.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == folder)
        return info.fileName();
    return std::nullopt;
}

} // namespace

int batchCompareMain(const QString& projectArgument, const QStringList& workbooks, std::FILE* out, std::FILE* err)
{
    const QString projectPath = QFileInfo(projectArgument).absoluteFilePath();
    const ProjectLoad load = loadProject(projectPath);
    if (!load.file.ok) {
        writeLine(err, projectPath + QStringLiteral(": 프로젝트 파일을 읽을 수 없습니다. ") + load.file.error);
        return kCompareBadInvocation;
    }
    if (!load.logError.isEmpty()) {
        writeLine(err, load.logFilePath + QStringLiteral(": 로그파일을 열 수 없습니다. ") + load.logError);
        return kCompareBadInvocation;
    }
    const ProjectSettings& settings = load.file.settings;
    if (!QFileInfo(settings.dataFolder).isDir()) {
        writeLine(err, settings.dataFolder + QStringLiteral(": 데이터 폴더가 없습니다."));
        return kCompareDiffers;
    }

    QStringList list;
    if (workbooks.isEmpty()) {
        try {
            list = listDataFolderWorkbooks(settings.dataFolder);
        } catch (const IoError& error) {
            writeLine(err, error.message());
            return kCompareDiffers;
        }
    } else {
        for (const QString& argument : workbooks) {
            const std::optional<QString> name = workbookName(argument, settings.dataFolder);
            if (!name) {
                writeLine(err, argument + QStringLiteral(": 데이터 폴더 안의 통합문서가 아닙니다."));
                writeLine(err, kUsage);
                return kCompareBadInvocation;
            }
            list << *name;
        }
    }

    SystemClock clock;
    RunLog log(clock);
    log.setLogFilePath(load.logFilePath);
    log.setMemoSink([out](const QString& line) { writeLine(out, line); });
    BatchDialogs dialogs(QString(), err);
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    FormCompareContext context;
    context.settings = settings;
    context.aggregationList = list;
    context.log = &log;
    context.dialogs = &dialogs;
    context.automation = automation.get();
    try {
        const FormCompareOutcome outcome = compareForms(context);
        return outcome.compared && outcome.differingCount == 0 ? kCompareSame : kCompareDiffers;
    } catch (const std::exception& error) {
        const auto* io = dynamic_cast<const IoError*>(&error);
        writeLine(err, io ? io->message() : QString::fromStdString(error.what()));
        return kCompareDiffers;
    }
}

bool isCompareInvocation(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--compare") == 0)
            return true;
    return false;
}

int batchCompareMain(int argc, char* argv[])
{
    QString project;
    QStringList workbooks;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--compare")) {
            if (!project.isEmpty()) {
                writeLine(stderr, argument + QStringLiteral(" 옵션이 두 번 주어졌습니다."));
                writeLine(stderr, kUsage);
                return kCompareBadInvocation;
            }
            if (i + 1 >= argc || QString::fromLocal8Bit(argv[i + 1]).isEmpty()) {
                writeLine(stderr, argument + QStringLiteral(" 다음에 프로젝트 파일이 없습니다."));
                writeLine(stderr, kUsage);
                return kCompareBadInvocation;
            }
            project = QString::fromLocal8Bit(argv[++i]);
        } else if (argument.startsWith(QLatin1String("--"))) {
            writeLine(stderr, argument + QStringLiteral(": 알 수 없는 옵션입니다."));
            writeLine(stderr, kUsage);
            return kCompareBadInvocation;
        } else {
            workbooks << argument;
        }
    }
    return batchCompareMain(project, workbooks);
}

} // namespace gatherly
