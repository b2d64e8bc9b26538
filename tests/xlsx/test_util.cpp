/*
 * Builds test inputs and the method A result through the automation interface, and runs Python
 * scripts for checks made outside the engine. writeSmallForms writes one fixture form per name.
 * buildMethodA pastes the first source's title block once and then a data block from each source
 * into a new workbook, and finally adds a coloured row of sum formulas under the blocks. runPython
 * returns a script's standard output and records a test failure when the script fails or hangs.
 * FileSnapshot keeps a file's bytes and modification time, so a test can compare a file before and
 * after an operation.
 */
#include "tests/xlsx/test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace gatherly::testing {

// A file that cannot be opened leaves bytes empty; no error is raised.
FileSnapshot FileSnapshot::of(const QString& path)
{
    QFile f(path);
    FileSnapshot s;
    if (f.open(QIODevice::ReadOnly))
        s.bytes = f.readAll();
    s.modified = QFileInfo(path).lastModified();
    return s;
}

std::vector<QString> writeSmallForms(const QString& dir, const QStringList& names)
{
    std::vector<QString> paths;
    for (int i = 0; i < names.size(); ++i) {
        fixtures::ReportFormOptions o;
        o.dataRows = 4;
        // Seeds follow list order starting at 1. Tests recompute expected numbers from these
        // seeds.
        o.seed = static_cast<unsigned>(i + 1);
        o.institution = names[i];
        const QString path = QDir(dir).filePath(names[i] + QStringLiteral(".xlsx"));
        fixtures::writeReportForm(path, o);
        paths.push_back(path);
    }
    return paths;
}

WorkbookPtr buildMethodA(ExcelAutomation& automation, const std::vector<QString>& sources)
{
    auto resultApp = automation.createApplication();
    resultApp->setDisplayAlerts(false);
    auto resultBook = resultApp->addWorkbook();
    auto resultSheet = resultBook->worksheet(1);
    resultApp->activeWorkbook()->worksheet(1)->setName(QStringLiteral("Sheet1"));
    auto sourceApp = automation.createApplication();
    auto first = sourceApp->openWorkbook(sources.front());
    auto firstSheet = first->worksheet(QStringLiteral("학교현황"));
    firstSheet->select();
    firstSheet->range(QStringLiteral("A1:P6"))->copy();
    resultSheet->range(QStringLiteral("A1"))->select();
    resultBook->activeSheet()->paste();
    // Widths are copied for columns A to P. Heights for rows 1 to 10 are read from the source
    // application's active sheet, which the earlier select makes the first form's sheet.
    for (int i = 1; i <= 16; ++i)
        resultApp->activeSheet()->columns(i)->setColumnWidth(firstSheet->columns(i)->columnWidth());
    for (int i = 1; i <= 10; ++i)
        resultApp->activeSheet()->rows(i)->setRowHeight(sourceApp->activeSheet()->rows(i)->rowHeight());
    resultApp->setActiveWindowZoom(sourceApp->activeWindowZoom());
    auto from = firstSheet->pageSetup();
    auto to = resultApp->activeSheet()->pageSetup();
    to->setOrientation(from->orientation());
    to->setLeftMargin(from->leftMargin());
    to->setRightMargin(from->rightMargin());
    to->setFooterMargin(from->footerMargin());
    to->setZoom(from->zoom());
    to->setPaperSize(from->paperSize());

    // Data blocks stack from row 7 in steps of 4. With three sources they land at rows 7, 11 and
    // 15, and the sum rows start at 19.
    int nextRow = 7;
    // terms[c - 1][r] gathers, for column c and the r-th row of a block, that cell's name in every
    // pasted block. Indices 0 and 1 stay empty because the sums start at column C.
    QStringList terms[16][4];
    for (const QString& path : sources) {
        auto book = sourceApp->openWorkbook(path);
        auto sheet = book->worksheet(QStringLiteral("학교현황"));
        sheet->select();
        sheet->range(QStringLiteral("A7:P10"))->copy();
        resultSheet->activate();
        resultSheet->range(QStringLiteral("A%1").arg(nextRow))->select();
        resultBook->activeSheet()->paste();
        for (int c = 3; c <= 16; ++c)
            for (int r = 0; r < 4; ++r)
                terms[c - 1][r] << QStringLiteral("%1%2").arg(QChar('A' + c - 1)).arg(nextRow + r);
        sourceApp->setCutCopyMode(false);
        nextRow += 4;
        book->close();
    }
    for (int c = 3; c <= 16; ++c)
        for (int r = 0; r < 4; ++r) {
            // After the loop, nextRow points one block past the last pasted block, which is where
            // the sum rows go.
            auto cell = resultSheet->cells(nextRow + r, c);
            cell->setInteriorColorIndex(37);
            cell->setFormula(QLatin1Char('=') + terms[c - 1][r].join(QLatin1Char('+')));
        }
    // Only the source application quits; the result application stays open behind the returned
    // workbook.
    sourceApp->quit();
    return resultBook;
}

QString runPython(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // The wait is capped at 60 seconds. On timeout the process is killed and reaped, the test is
    // marked failed and an empty string is returned, so callers' key lookups find nothing.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "python timed out";
        return {};
    }
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // A non-zero exit code fails the test with the script's standard error attached, but the
    // output is still returned.
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace gatherly::testing
