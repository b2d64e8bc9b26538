#pragma once
// What the form comparison's tests share: a data folder of generated report forms, a project log
// whose lines are kept, scripted dialogs, recorded progress and the real engine behind the
// fault-injecting decorator.

#include "xlsx/faulty_automation.h"
#include "xlsx/xlsx_automation.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "workbooks/form_compare.h"

#include <vector>

namespace gatherly::testing {

class RecordingProgress : public ProgressDisplay {
public:
    void setGauge(int percent) override { gauges.push_back(percent); }
    void setCounter(const QString& text) override { counters << text; }
    std::vector<int> gauges;
    QStringList counters;
};

inline const QString kStart = QStringLiteral("---서식비교 시작----");
inline const QString kEnd = QStringLiteral("---서식비교 종료----");

// A data folder of small report forms (A1:P6 title, A7:P10 data), a project log and the real engine
// behind the fault-injecting decorator.
class CompareHarness {
public:
    CompareHarness() : automation(createXlsxAutomation())
    {
        data = temp.mkdir(QStringLiteral("data"));
        log.setLogFilePath(temp.write(QStringLiteral("학교현황.log")));
        log.setMemoSink([this](const QString& line) { lines << line.mid(20); });
        context.settings.dataFolder = data;
        context.settings.sheetName = QStringLiteral("학교현황");
        context.settings.titleRange = QStringLiteral("A1:P6");
        context.settings.dataRange = QStringLiteral("A7:P10");
        context.settings.sumRange = QStringLiteral("C7:P10");
        context.log = &log;
        context.dialogs = &dialogs;
        context.progress = &progress;
        context.automation = &automation;
    }

    // Each school has its own name and numbers: those are the data, never a difference.
    static fixtures::ReportFormOptions school(int seed)
    {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.seed = unsigned(seed);
        options.institution = QStringLiteral("학교%1").arg(seed);
        return options;
    }

    QString add(const QString& name, const fixtures::ReportFormOptions& options)
    {
        fixtures::writeReportForm(data + QLatin1Char('/') + name, options);
        context.aggregationList << name;
        return name;
    }

    FormCompareOutcome press() { return compareForms(context); }

    // The lines between the start and the summary.
    QStringList differenceLines() const
    {
        const qsizetype start = lines.indexOf(kStart);
        return start < 0 || lines.size() < start + 3 ? QStringList() : lines.mid(start + 1, lines.size() - start - 3);
    }

    TempFolder temp;
    QString data;
    FixedClock clock;
    RunLog log{clock};
    ScriptedDialogs dialogs;
    RecordingProgress progress;
    FaultyAutomation automation;
    FormCompareContext context;
    QStringList lines;
};

} // namespace gatherly::testing
