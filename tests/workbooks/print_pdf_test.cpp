// What reaches the printer: the real engine renders the project sheet through LibreOffice, and a
// stand-in `lp` on PATH keeps the PDF it is given, so no printer is needed. poppler's pdfinfo and
// pdftotext read the PDF back.

#include "xlsx/print_out.h"
#include "xlsx/xlsx_automation.h"
#include "tests/workbooks/action_world.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

QString runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A folder of stand-in print commands put first on PATH for the test's life: `lpstat -d` answers with
// `lpstatOutput`, `lp FILE` copies FILE into `prints`.
class FakePrinter {
public:
    FakePrinter(const TempFolder& temp, const QString& lpstatOutput)
        : m_path(qgetenv("PATH")), m_lpdest(qgetenv("LPDEST")), m_printer(qgetenv("PRINTER"))
    {
        const QString bin = temp.mkdir(QStringLiteral("bin"));
        prints = temp.mkdir(QStringLiteral("prints"));
        writeScript(bin + QStringLiteral("/lpstat"), "#!/bin/sh\necho '" + lpstatOutput.toUtf8() + "'\n");
        writeScript(bin + QStringLiteral("/lp"), "#!/bin/sh\n"
                                                 "for last in \"$@\"; do :; done\n"
                                                 "n=$(ls \"" +
                                                     QFile::encodeName(prints) +
                                                     "\" | wc -l)\n"
                                                     "cp \"$last\" \"" +
                                                     QFile::encodeName(prints) +
                                                     "/print$n.pdf\"\n"
                                                     "echo \"request id is test-$n (1 file(s))\"\n");
        qputenv("PATH", QFile::encodeName(bin) + ":" + m_path);
        qunsetenv("LPDEST");
        qunsetenv("PRINTER");
    }
    ~FakePrinter()
    {
        qputenv("PATH", m_path);
        if (!m_lpdest.isEmpty())
            qputenv("LPDEST", m_lpdest);
        if (!m_printer.isEmpty())
            qputenv("PRINTER", m_printer);
    }
    QStringList printedFiles() const
    {
        QStringList out;
        for (const QString& name : QDir(prints).entryList(QDir::Files, QDir::Name))
            out << prints + QLatin1Char('/') + name;
        return out;
    }
    QString prints;

private:
    static void writeScript(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QByteArray m_path, m_lpdest, m_printer;
};

bool haveOffice()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

// Three selected workbooks whose second cannot be opened: one PDF reaches the printer, holding the
// project sheet alone (the cover before it and the notes after it stay out), landscape as its page
// setup says; the error ends the action and the third is not printed.
TEST(PrintToPrinter, ProjectSheetAloneInItsOrientation)
{
    if (!haveOffice())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: install libreoffice-calc-nogui";
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdfinfo.isEmpty() || pdftotext.isEmpty())
        GTEST_SKIP() << "pdfinfo/pdftotext are not installed: install poppler-utils";

    ActionWorld world;
    FakePrinter printer(world.temp, QStringLiteral("system default destination: 시험프린터"));
    std::unique_ptr<ExcelAutomation> engine = createXlsxAutomation();
    fixtures::ReportFormOptions form = ActionWorld::smallForm();
    form.leadingSheets = {QStringLiteral("표지")};
    form.institution = QStringLiteral("가람초등학교");
    const QString first = world.addForm(QStringLiteral("학교1.xlsx"), form);
    fixtures::writeHostile(world.path(QStringLiteral("학교2.xlsx")), fixtures::HostileKind::TruncatedZip);
    form.institution = QStringLiteral("나래초등학교");
    const QString third = world.addForm(QStringLiteral("학교3.xlsx"), form);

    WorkbookActionContext c = world.actionContext();
    c.automation = engine.get();
    c.printerProblem = [] { return xlsx::printerProblem(); };
    world.dialogs.answerYes();
    EXPECT_THROW(printFromDataFolder(c, world.path(first), {first, QStringLiteral("학교2.xlsx"), third}),
                 AutomationError);

    const QStringList pdfs = printer.printedFiles();
    ASSERT_EQ(pdfs.size(), 1) << world.dialogs.messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(world.lines, QStringList{world.path(first) + QStringLiteral(" 출력완료!")});

    // Every page landscape (the form is wider than one page at its print zoom of 90).
    const QString info = runTool(
        pdfinfo, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), pdfs[0]});
    const QRegularExpression pageSize(QStringLiteral("Page +\\d+ size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    int pages = 0;
    for (auto it = pageSize.globalMatch(info); it.hasNext(); ++pages) {
        const QRegularExpressionMatch page = it.next();
        EXPECT_GT(page.captured(1).toDouble(), page.captured(2).toDouble()) << "not landscape: " << info.toStdString();
    }
    EXPECT_GE(pages, 1) << info.toStdString();

    const QString text =
        runTool(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfs[0], QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("학교 현황 보고서"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("가람초등학교"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("나래초등학교")));
    EXPECT_FALSE(text.contains(QStringLiteral("작성 요령"))) << "the notes sheet was printed too";
}

// No default printer: the user is told that, before anything is converted; PrintOut itself says the
// same when asked directly.
TEST(PrintToPrinter, NoDefaultPrinterIsNamed)
{
    if (!haveOffice())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: install libreoffice-calc-nogui";
    ActionWorld world;
    FakePrinter printer(world.temp, QStringLiteral("no system default destination"));
    const QString first = world.addForm(QStringLiteral("학교1.xlsx"));

    const QString problem = xlsx::printerProblem();
    EXPECT_TRUE(problem.contains(QStringLiteral("기본 프린터가 설정되어 있지 않"))) << problem.toStdString();

    WorkbookActionContext c = world.actionContext();
    c.printerProblem = [] { return xlsx::printerProblem(); };
    printFromDataFolder(c, world.path(first), {first});
    EXPECT_EQ(world.dialogs.messages(), QStringList{problem});

    std::unique_ptr<ExcelAutomation> engine = createXlsxAutomation();
    ApplicationPtr app = engine->createApplication();
    try {
        app->openWorkbook(world.path(first))->worksheet(QStringLiteral("학교현황"))->printOut();
        ADD_FAILURE() << "printed without a printer";
    } catch (const AutomationError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("학교1.xlsx"))) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(problem)) << error.message().toStdString();
    }
    app->quit();
    EXPECT_TRUE(printer.printedFiles().isEmpty());
}

} // namespace
