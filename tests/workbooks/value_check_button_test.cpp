// The 값검사 button of the aggregation tab and `gatherly --values` on the same folder: the same lines;
// the button selects the flagged workbooks and removes none.

#include "xlsx/xlsx_automation.h"
#include "shell/gui/main_form.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

// The value check's start and end lines, compared against both the window's memo and the batch
// output.
const QString kStart = QStringLiteral("---값검사 시작----");
const QString kEnd = QStringLiteral("---값검사 종료----");

// The lines of the last check in a log text, without their time stamps.
QStringList checkLines(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Each log line starts with a 20-character time stamp ("2015-03-01 14:05:09 " is 10 + 1 +
        // 8 + 1), which mid(20) drops.
        const QString bare = line.mid(20).trimmed();
        // Each start line empties the list, so only the last check's lines remain.
        if (bare == kStart)
            out.clear();
        out << bare;
    }
    return out;
}

TEST(ValueCheckButton, GivesTheBatchModesLinesAndSelectsTheFlaggedWorkbooks)
{
    // This temp folder stands as the program's folder, with the Example subfolder beside the
    // project and data.
    TempFolder exe;
    QDir().mkpath(exe.filePath(QStringLiteral("Example")));
    const QString projectDir = exe.mkdir(QStringLiteral("Project"));
    const QString data = exe.mkdir(QStringLiteral("자료"));
    // Method A, sum range C7:P10, sheet 학교현황.
    fixtures::writeExampleProject(projectDir, data);
    const QString project = projectDir + QStringLiteral("/Example.gly");
    const QString sheet = QStringLiteral("학교현황");
    fixtures::writeValueForm(data + QStringLiteral("/학교1.xlsx"), sheet);
    // Only 학교2 holds non-numbers, a comma text in C7 and an error in D9; 학교1 and 학교3 stay plain.
    fixtures::writeValueForm(data + QStringLiteral("/학교2.xlsx"), sheet,
                             {{QStringLiteral("C7"), fixtures::inlineText(QStringLiteral("1,234"))},
                              {QStringLiteral("D9"), fixtures::errorCell("#N/A")}});
    fixtures::writeValueForm(data + QStringLiteral("/학교3.xlsx"), sheet);

    ScriptedDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    // The window gets scripted dialogs, a fixed clock, a recording opener and the xlsx automation
    // through these services.
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.automation = automation.get();
    // The folder path is given with a trailing slash.
    services.exeFolder = exe.path() + QLatin1Char('/');
    Tf_mainform window(services);
    window.show();
    EXPECT_EQ(window.valueCheckButton->text(), QStringLiteral("값검사"));
    EXPECT_FALSE(window.valueCheckButton->toolTip().isEmpty());

    window.loadProjectFile(project);
    window.PageControl1->setCurrentIndex(1);
    // If the tab did not switch, the dialog texts shown so far are printed as the reason.
    ASSERT_EQ(window.PageControl1->currentIndex(), 1) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    // After this click the aggregation list must hold the three forms.
    window.SpeedButton6->click();
    ASSERT_EQ(window.ListBox1->count(), 3);

    window.valueCheckButton->click();

    // Only the last check's lines of the memo, stamps removed.
    const QStringList buttonLines = checkLines(window.memo1->toPlainText());
    EXPECT_EQ(
        buttonLines,
        (QStringList{kStart,
                     QStringLiteral("학교2.xlsx C7: 글자 '1,234' (숫자 1234로 읽힘): 합계에 숫자 1234로 더해집니다"),
                     QStringLiteral("학교2.xlsx D9: 오류값 #N/A: 합계가 오류가 됩니다"),
                     QStringLiteral("숫자 자리(대부분의 파일에 숫자가 있는 셀)에 숫자가 아닌 값이 있거나 읽을 수 "
                                    "없는 파일이 1개(셀 2개) 있습니다. 확인하세요!"),
                     kEnd}));
    // Every finding in the table beside the window, one row each.
    auto* findings = window.findChild<QDialog*>(QStringLiteral("valueFindingsWindow"));
    ASSERT_NE(findings, nullptr);
    EXPECT_TRUE(findings->isVisible());
    EXPECT_FALSE(findings->accessibleName().isEmpty());
    auto* table = findings->findChild<QTableWidget*>(QStringLiteral("valueFindingsTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("학교2.xlsx"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("C7"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("합계에 숫자 1234로 더해집니다"));
    EXPECT_EQ(table->item(1, 2)->text(), QStringLiteral("오류값 #N/A"));
    // The findings window must fit a 1024 by 768 screen.
    EXPECT_LE(findings->width(), 1024);
    EXPECT_LE(findings->height(), 768);
    // The check removes nothing: the list keeps three entries and only index 1, 학교2, is selected.
    EXPECT_EQ(window.ListBox1->count(), 3);
    QList<int> selected;
    for (int i = 0; i < window.ListBox1->count(); ++i)
        if (window.ListBox1->item(i)->isSelected())
            selected << i;
    EXPECT_EQ(selected, QList<int>{1});
    // The gauge ends full and the label shows three of three forms done.
    EXPECT_EQ(window.Gauge1->value(), 100);
    EXPECT_EQ(window.Label13->text(), QStringLiteral("3/3"));
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('\n')).toStdString();

    // The program run with --values on the same project must print the same check lines on
    // standard output.
    QProcess batch;
    batch.start(QStringLiteral(GATHERLY_EXECUTABLE), {QStringLiteral("--values"), project});
    // Closing the write channel gives the child end of input at once.
    batch.closeWriteChannel();
    // Waits at most 60000 ms, one minute.
    ASSERT_TRUE(batch.waitForFinished(60000));
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit);
    // Exit code 1 when the check finds something.
    EXPECT_EQ(batch.exitCode(), 1);
    EXPECT_EQ(checkLines(QString::fromUtf8(batch.readAllStandardOutput())), buttonLines);
    EXPECT_TRUE(batch.readAllStandardError().isEmpty());

    // The clean workbooks alone: exit status 0.
    QProcess clean;
    // Naming files after the project limits the check to them; the two clean forms give exit code
    // 0.
    clean.start(QStringLiteral(GATHERLY_EXECUTABLE),
                {QStringLiteral("--values"), project, QStringLiteral("학교1.xlsx"), QStringLiteral("학교3.xlsx")});
    clean.closeWriteChannel();
    ASSERT_TRUE(clean.waitForFinished(60000));
    EXPECT_EQ(clean.exitCode(), 0);

    // A check that finds nothing closes the table of the last one.
    for (const char* name : {"학교1.xlsx", "학교3.xlsx"})
        fixtures::writeValueForm(data + QLatin1Char('/') + QString::fromUtf8(name), sheet);
    fixtures::writeValueForm(data + QStringLiteral("/학교2.xlsx"), sheet);
    window.valueCheckButton->click();
    EXPECT_FALSE(findings->isVisible());

    // A yes is queued for any question the window asks while closing.
    dialogs.answerYes();
    window.close();
}

} // namespace
} // namespace gatherly::testing
