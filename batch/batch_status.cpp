#include "batch/batch_status.h"

#include "core/io_error.h"
#include "xlsx/xlsx_automation.h"

#include <QFileInfo>

namespace gatherly {

BatchRoster loadBatchRoster(const BatchRequest& request, const BatchProject& project, ExcelAutomation& automation)
{
    BatchRoster loaded;
    const QString projectPath = project.load.projectFilePath;
    std::optional<RosterSettings> settings;
    try {
        settings = loadRosterSettings(projectPath);
    } catch (const IoError& error) {
        writeBatchLine(stderr, error.message());
        loaded.status = kBatchBadInvocation;
        return loaded;
    }
    QString rosterPath;
    if (!request.rosterPath.isEmpty())
        rosterPath = QFileInfo(request.rosterPath).absoluteFilePath();
    else if (settings)
        rosterPath = resolveRosterFile(projectPath, settings->rosterFile);
    loaded.identityCell = !request.identityCell.isEmpty() ? request.identityCell
                          : settings                      ? settings->identityCell
                                                          : QString();
    if (rosterPath.isEmpty())
        return loaded;
    RosterRead read = readRoster(rosterPath, automation);
    if (!read.ok) {
        writeBatchLine(stderr, read.error);
        loaded.status = kBatchBadInvocation;
        return loaded;
    }
    for (const QString& note : read.roster.notes)
        writeBatchLine(stderr, QFileInfo(rosterPath).fileName() + QStringLiteral(" ") + note);
    loaded.roster = std::move(read.roster);
    return loaded;
}

int runStatusBatch(const BatchRequest& request)
{
    const BatchProject project = prepareBatchProject(request);
    if (project.status != kBatchDone)
        return project.status;
    return runBatchStep([&] {
        std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
        const BatchRoster roster = loadBatchRoster(request, project, *automation);
        if (roster.status != kBatchDone)
            return roster.status;
        if (!roster.roster) {
            writeBatchLine(stderr, QStringLiteral("제출 명단이 없습니다. --roster 로 명단 파일을 주거나 창의 "
                                                  "시트취합 탭에서 명단을 정하십시오."));
            writeBatchLine(stderr, request.usage);
            return kBatchBadInvocation;
        }
        const ProjectSettings& settings = project.load.file.settings;
        const SubmissionStatus status = collectSubmissionStatus(*roster.roster, settings.dataFolder, project.list,
                                                                settings.sheetName, roster.identityCell, *automation);
        for (const QString& line : statusLines(*roster.roster, status))
            writeBatchLine(stdout, line);
        writeBatchLine(stdout, status.countsLine());
        return status.complete() ? kBatchDone : kBatchFailed;
    });
}

} // namespace gatherly
