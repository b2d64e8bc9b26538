#include "workbooks/sheet_check.h"
#include "xlsx/archive_entry.h"

#include "runs/excel_objects.h"
#include "project/text_trim.h"

#include <QFileInfo>

namespace gatherly {

namespace {

const QString kEndLine = QStringLiteral("---시트검사  종료----");

// The check's own instance: quit with its alerts off however the check ends, so workbooks left
// open (those that lack the sheet) are dropped without a question.
class CheckInstance {
public:
    ~CheckInstance()
    {
        try {
            releaseApplication(app);
        } catch (...) {
            // Leaving on another failure already; this one would only hide it.
        }
    }
    void quit() { releaseApplication(app); }
    ApplicationPtr app;
};

} // namespace

SheetCheckOutcome SpeedButton17Click(SheetCheckContext& c)
{
    SheetCheckOutcome outcome;
    if (c.entries.isEmpty()) {
        c.dialogs->message(QStringLiteral("검사할 파일을 선택하여 옮겨 놓으십시오!"));
        return outcome;
    }
    if (c.progress)
        c.progress->setGauge(0);

    const QString question =
        QStringLiteral("파일에 [") + c.sheetName + QStringLiteral("] 시트가 있는지를 검사합니다. 실행할까요?");
    if (!c.dialogs->askYesNo(question)) {
        c.log->flogsave(kEndLine);
        return outcome;
    }

    if (c.progress)
        c.progress->setCounter(QString());
    c.log->flogsave(QStringLiteral("---시트검사 시작----"));
    c.log->flogsave(QStringLiteral("검사중입니다........"));
    const ConvertedSources sources = prepareSources(c.dataFolder, c.entries, *c.log, c.conversion);

    CheckInstance instance;
    try {
        instance.app = c.automation->createApplication();
        instance.app->setVisible(false);
        instance.app->setDisplayAlerts(false);
        // The next workbooks are read while one is looked at.
        QStringList paths;
        for (const QString& name : c.entries)
            paths << c.dataFolder + QLatin1Char('/') + name;
        instance.app->readAhead(paths, ExcelApplication::ReadAheadCores::All);
    } catch (const std::exception&) {
        instance.app.reset();
        c.dialogs->message(QStringLiteral("엑셀이 설치되어 있지 않습니다!"));
        return outcome;
    }

    const QString shownName = trimText(c.sheetName);
    const int n = int(c.entries.size());
    for (int k = 1; k <= n; ++k) {
        const int index = k - 1;
        const QString& name = c.entries.at(index);
        if (c.setSelected)
            c.setSelected(index, false);
        const QString path = c.dataFolder + QLatin1Char('/') + name;
        if (!isWorkbookFileOrEntry(path)) {
            ++outcome.errorCount;
            outcome.missing << index;
            c.log->flogsave(path + QStringLiteral("파일이 존재하지 않습니다"));
            // A workbook that is gone cannot be aggregated either: it goes with the failing ones.
            if (c.removeFailing && c.setSelected)
                c.setSelected(index, true);
        } else {
            bool found = false;
            QString locked;
            try {
                WorkbookPtr book = instance.app->openWorkbook(sources.readPath(c.dataFolder, name));
                book->worksheet(c.sheetName);
                book->close();
                found = true;
            } catch (const AutomationError& e) {
                // A workbook that cannot be opened is reported like one without the sheet; one that
                // none of the collection's passwords opens says so.
                if (e.message().contains(QStringLiteral("암호로 보호된 통합 문서입니다")))
                    locked = e.message().mid(e.message().indexOf(QStringLiteral("암호로 보호된 통합 문서입니다")));
            } catch (const std::exception&) {
            }
            if (!found) {
                ++outcome.errorCount;
                outcome.failing << index;
                c.log->flogsave(locked.isEmpty() ? name + QStringLiteral("파일에 [") + shownName +
                                                       QStringLiteral("] 이름의 시트가 없습니다!")
                                                 : name + QStringLiteral("파일은 ") + locked + QStringLiteral("!"));
                if (c.removeFailing && c.setSelected)
                    c.setSelected(index, true);
            }
        }
        if (c.progress) {
            c.progress->setGauge(int(qint64(k) * 100 / n));
            c.progress->setCounter(QStringLiteral("%1/%2").arg(k).arg(n));
        }
    }

    instance.quit();
    outcome.checked = true;
    if (outcome.errorCount == 0) {
        c.log->flogsave(QStringLiteral("시트명에 오류가 없습니다"));
    } else {
        c.log->flogsave(QString::number(outcome.errorCount) + QStringLiteral("개의 오류가 있습니다. 확인하세요!"));
        if (c.removeFailing && c.removeSelected)
            c.removeSelected();
    }
    c.log->flogsave(kEndLine);
    return outcome;
}

} // namespace gatherly
