#pragma once
// What a main window under test stands on: a portable tree in a temporary folder with an empty data
// folder "자료", a clock that stands still, an opener that records what it was asked to open, and
// the spreadsheet engine.

#include "xlsx/xlsx_automation.h"
#include "shell/gui/main_form.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/temp_folder.h"

#include <memory>

namespace gatherly::testing {

struct WindowTree {
    TempFolder exe;
    QString data = exe.mkdir(QStringLiteral("자료"));
    FixedClock clock;
    RecordingDesktopOpener opener;
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    // `count` report forms of `rows` data rows in the data folder, 학교1.xlsx on (the number
    // padded with zeros to `digits`), each of its own seed.
    void writeForms(int count, int rows = 4, int digits = 1) const
    {
        for (int i = 1; i <= count; ++i) {
            fixtures::ReportFormOptions options;
            options.dataRows = rows;
            options.seed = unsigned(i);
            fixtures::writeReportForm(data + QStringLiteral("/학교%1.xlsx").arg(i, digits, 10, QLatin1Char('0')),
                                      options);
        }
    }

    MainFormServices services(Dialogs& dialogs)
    {
        MainFormServices s;
        s.dialogs = &dialogs;
        s.clock = &clock;
        s.opener = &opener;
        s.automation = automation.get();
        s.exeFolder = exe.path() + QLatin1Char('/');
        return s;
    }
};

} // namespace gatherly::testing
