#include "tests/workbooks/action_world.h"

#include "xlsx/xlsx_automation.h"
#include "core/ansi_codepage.h"

#include <QFile>

namespace gatherly::testing {

ActionWorld::ActionWorld()
    : automation(createXlsxAutomation([this](const std::string& bytes, const QString& where) {
          printed.push_back({bytes, where});
      }))
{
    data = temp.mkdir(QStringLiteral("자료"));
    logPath = temp.write(QStringLiteral("학교현황.log"));
    log.setLogFilePath(logPath);
    // A memo line is "yyyy-mm-dd hh:mm:ss text".
    log.setMemoSink([this](const QString& line) { lines << line.mid(20); });
}

fixtures::ReportFormOptions ActionWorld::smallForm()
{
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    return options;
}

QString ActionWorld::addForm(const QString& fileName, fixtures::ReportFormOptions options)
{
    fixtures::writeReportForm(path(fileName), options);
    return fileName;
}

WorkbookActionContext ActionWorld::actionContext()
{
    WorkbookActionContext c;
    c.dataFolder = data;
    c.sheetName = sheetName;
    c.dialogs = &dialogs;
    c.log = &log;
    c.automation = &automation;
    c.objects = &objects;
    c.opener = &opener;
    return c;
}

QStringList ActionWorld::logFileLines() const
{
    QStringList out;
    for (const QString& line : splitLines(fromAnsi(TempFolder::read(logPath))))
        if (!line.isEmpty())
            out << line;
    return out;
}

} // namespace gatherly::testing
