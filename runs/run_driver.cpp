#include "runs/run_driver.h"

#include "runs/methods.h"

namespace gatherly {

RunRoutine routineFor(AggregationMethod method)
{
    switch (method) {
    case AggregationMethod::A: return combination_a;
    case AggregationMethod::B: return combination_b;
    case AggregationMethod::C: return combination_c;
    case AggregationMethod::E: return combination_e;
    case AggregationMethod::D: break;
    }
    return nullptr;
}

void SpeedButton15Click(RunContext& context)
{
    if (context.aggregationList.isEmpty()) {
        context.dialogs->message(QStringLiteral("취합할 파일을 선택하여 옮겨 놓으십시오!"), MessageIcon::Warning);
        return;
    }
    if (context.progress) {
        context.progress->setGauge(0);
        context.progress->setCounter(QString());
    }
    context.savedResultPath.clear();
    context.existingResultKept.clear();

    // The data-folder list is read again after the question, whatever the answer and however the
    // run ended: a run may have saved its result into the data folder.
    const auto refresh = [&context] {
        if (context.refreshDataFolderList)
            context.refreshDataFolderList();
    };
    try {
        if (context.dialogs->askYesNo(QStringLiteral("프로젝트를 실행할까요?"))) {
            if (const RunRoutine routine = routineFor(context.settings.method)) {
                // A stop asked for while LibreOffice converts ends the conversion; the routine then
                // stops before its first workbook, saving nothing.
                if (!context.conversion.stopRequested)
                    context.conversion.stopRequested = context.stopRequested;
                // The gauge and counter follow the conversion before the run takes them over.
                if (!context.conversion.progress && context.progress)
                    context.conversion.progress = [&context](int done, int total, const QString& working) {
                        context.progress->setGauge(total > 0 ? done * 100 / total : 0);
                        context.progress->setCounter(
                            working.isEmpty()
                                ? QString()
                                : QStringLiteral("변환 중 %1/%2: %3").arg(done + 1).arg(total).arg(working));
                    };
                context.sources = prepareSources(context.settings.dataFolder, context.aggregationList, *context.log,
                                                 context.conversion);
                routine(context);
            }
            else
                // Only method D has no routine; saving and entering the tab refuse it already.
                context.dialogs->message(QStringLiteral("D) 방법은 실행할 수 없습니다."), MessageIcon::Warning);
        }
    } catch (...) {
        refresh();
        throw;
    }
    refresh();
}

} // namespace gatherly
