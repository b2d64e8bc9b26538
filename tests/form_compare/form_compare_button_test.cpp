// The 서식비교 button of the aggregation tab and `gatherly --compare` on the same folder: the same
// lines; the button selects the differing workbooks, removes none and shows them in a table.

#include "xlsx/xlsx_automation.h"
#include "shell/gui/form_compare_results.h"
#include "shell/gui/main_form.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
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

// Both markers are compared after the 20-character time stamp is cut off; each start marker resets
// what comparisonLines collects, and each comparison below is expected to end with kEnd.
const QString kStart = QStringLiteral("---서식비교 시작----");
const QString kEnd = QStringLiteral("---서식비교 종료----");

// The lines of the last comparison in a log text, without their time stamps.
QStringList comparisonLines(const QString& text)
{
    // SkipEmptyParts drops blank lines. A line of exactly 20 characters still becomes an empty
    // entry once its first 20 are cut.
    const QStringList all = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& line : all) {
        const QString bare = line.mid(20).trimmed();
        // Each start marker throws away what was gathered before it, so only the last comparison
        // in the text is returned. Lines after its end marker are still kept.
        if (bare == kStart)
            out.clear();
        out << bare;
    }
    return out;
}

// Four generated forms. Workbook 2 has its heading unmerged and workbook 4 has one extra row below
// the data. Workbooks 1 and 3 share the form but have different seeds, so their values differ
// while no line may report them.
TEST(FormCompareButton, GivesTheBatchModesLinesAndSelectsTheDifferingWorkbooks)
{
    // The temporary folder is the executable folder given to the window. It is passed with a
    // trailing slash, and its Example subfolder is created before the project is written.
    TempFolder exe;
    QDir().mkpath(exe.filePath(QStringLiteral("Example")));
    const QString projectDir = exe.mkdir(QStringLiteral("Project"));
    const QString data = exe.mkdir(QStringLiteral("자료"));
    fixtures::writeExampleProject(projectDir, data);
    const QString project = projectDir + QStringLiteral("/Example.gly");
    for (int i = 1; i <= 4; ++i) {
        fixtures::ReportFormOptions options;
        options.dataRows = 4;
        options.seed = unsigned(i);
        options.institution = QStringLiteral("학교%1").arg(i);
        options.unmergedHeading = i == 2;
        options.extraRowsBelow = i == 4 ? 1 : 0;
        fixtures::writeReportForm(data + QStringLiteral("/학교%1.xlsx").arg(i), options);
    }

    // The window gets its dialogs, clock, desktop opener and automation through MainFormServices,
    // so the test can script answers and read what was shown.
    ScriptedDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    // The automation is declared before the window, so it is destroyed after it, and the raw
    // pointer in services stays valid while the window exists.
    const std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.automation = automation.get();
    services.exeFolder = exe.path() + QLatin1Char('/');
    Tf_mainform window(services);
    window.show();
    EXPECT_FALSE(window.formCompareButton->toolTip().isEmpty());
    EXPECT_EQ(window.formCompareButton->text(), QStringLiteral("서식비교"));

    window.loadProjectFile(project);
    window.PageControl1->setCurrentIndex(1);
    // If the project load was refused, the failure prints the dialog texts.
    ASSERT_EQ(window.PageControl1->currentIndex(), 1) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    // After this click the list must hold the four workbooks.
    window.SpeedButton6->click();
    ASSERT_EQ(window.ListBox1->count(), 4);
    // Entry 0 is selected on purpose. The selection checked after the comparison no longer
    // includes it, so the comparison replaces the selection rather than adding to it.
    window.ListBox1->item(0)->setSelected(true);

    window.formCompareButton->click();

    const QStringList buttonLines = comparisonLines(window.memo1->toPlainText());
    // At least the start marker, one difference, the summary and the end marker.
    ASSERT_GE(buttonLines.size(), 4) << buttonLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(buttonLines.first(), kStart);
    EXPECT_EQ(buttonLines.last(), kEnd);
    EXPECT_TRUE(buttonLines.contains(
        QStringLiteral("학교2.xlsx A5:A6: 병합이 풀려 있습니다 (첫 파일: A5:A6 병합, 이 파일: 병합 없음)")));
    // The summary counts workbooks, not lines: 2 for 학교2 and 학교4.
    EXPECT_EQ(buttonLines.at(buttonLines.size() - 2),
              QStringLiteral("첫 파일(학교1.xlsx)과 서식이 다르거나 읽을 수 없는 파일이 2개 있습니다. 확인하세요!"));
    // No entry is removed from the list.
    EXPECT_EQ(window.ListBox1->count(), 4);
    QList<int> selected;
    for (int i = 0; i < window.ListBox1->count(); ++i)
        if (window.ListBox1->item(i)->isSelected())
            selected << i;
    // Indices 1 and 3 are 학교2 and 학교4; the first file stays unselected.
    EXPECT_EQ(selected, (QList<int>{1, 3}));
    // The gauge reaches 100 and the counter 4/4, so the first file is counted among the four.
    EXPECT_EQ(window.Gauge1->value(), 100);
    EXPECT_EQ(window.Label13->text(), QStringLiteral("4/4"));
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('\n')).toStdString();

    // The table beside the window: one row per differing workbook with a short summary, the lines of
    // the selected one below it; every control has a name a screen reader says.
    auto* results = window.findChild<FormCompareResultsDialog*>(QStringLiteral("FormCompareResults"));
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    // Non-modal, so the main window stays usable while the table is open.
    EXPECT_FALSE(results->isModal());
    const QTableWidget* table = results->table();
    // Columns are the 1-based list position, the file name and a short summary. 학교2 sits at index
    // 1 and shows "2".
    ASSERT_EQ(table->rowCount(), 2);
    const auto rowTexts = [table](int row) {
        return QStringList{table->item(row, 0)->text(), table->item(row, 1)->text(), table->item(row, 2)->text()};
    };
    EXPECT_EQ(rowTexts(0), (QStringList{"2", "학교2.xlsx", "A5:A6 병합이 풀려 있음"}));
    EXPECT_EQ(rowTexts(1), (QStringList{"4", "학교4.xlsx", "A11:P11 자료 범위 아래에 자료가 있음"}));
    // Before any selection, the details show the lines of the first row.
    EXPECT_EQ(results->details()->toPlainText(),
              QStringLiteral("학교2.xlsx A5:A6: 병합이 풀려 있습니다 (첫 파일: A5:A6 병합, 이 파일: 병합 없음)"));
    results->table()->selectRow(1);
    // Only the prefix is checked for row 1.
    EXPECT_TRUE(results->details()->toPlainText().startsWith(QStringLiteral("학교4.xlsx A11:P11: ")));
    // Every focusable, visible button or scroll area (the table and the details view among them)
    // must have an accessible name. The class name is printed for any that lack one.
    for (const QWidget* control : results->findChildren<QWidget*>()) {
        if (control->focusPolicy() != Qt::NoFocus && control->isVisibleTo(results) &&
            (qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QAbstractScrollArea*>(control))) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }
    // A second comparison replaces the table.
    window.formCompareButton->click();
    // After a second click there is still exactly one results dialog under the window.
    EXPECT_EQ(window.findChildren<FormCompareResultsDialog*>().size(), 1);

    QProcess batch;
    // The batch run uses the same project and folder. Closing stdin keeps the process from waiting
    // on input.
    batch.start(QStringLiteral(GATHERLY_EXECUTABLE), {QStringLiteral("--compare"), project});
    batch.closeWriteChannel();
    ASSERT_TRUE(batch.waitForFinished(60000));
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit);
    // Exit code 1 means that some workbook differs or could not be read, as the second test spells
    // out.
    EXPECT_EQ(batch.exitCode(), 1);
    // Equality holds only if stdout lines carry the same 20-character prefix that comparisonLines
    // strips from the log.
    EXPECT_EQ(comparisonLines(QString::fromUtf8(batch.readAllStandardOutput())), buttonLines);
    EXPECT_TRUE(batch.readAllStandardError().isEmpty());

    // A Yes answer is queued so that any question asked on close is answered.
    dialogs.answerYes();
    window.close();
}

// Exit codes: 0 when every workbook matches, 1 when one differs or cannot be read, and 2 when the
// arguments are refused, with the reason on stderr and no comparison block on stdout.
TEST(CompareBatch, ExitStatusSaysWhetherEveryWorkbookMatches)
{
    TempFolder temp;
    const QString example = temp.mkdir(QStringLiteral("Example"));
    const QString projectDir = temp.mkdir(QStringLiteral("Project"));
    fixtures::writeExampleWorkbooks(example);
    fixtures::writeExampleProject(projectDir, example);
    const QString project = projectDir + QStringLiteral("/Example.gly");
    // The workbooks are appended after the project path, and an empty list means the whole data
    // folder. An empty lastOutLine means that no comparison block is expected, and an empty
    // firstErrLine means nothing on stderr.
    struct Case {
        const char* name;
        QStringList workbooks;
        int exitCode;
        QString lastOutLine;
        QString firstErrLine;
    };
    const QString same = QStringLiteral("첫 파일(가람초등학교.xlsx)과 서식이 다른 파일이 없습니다");
    // The first named workbook becomes the first file, so 다솜초등학교 is the reference in the second
    // case. A full path inside the data folder is accepted like a bare name, and a missing file
    // counts as one unreadable workbook.
    const std::vector<Case> cases = {
        {"every workbook of the folder", {}, 0, same, {}},
        {"the workbooks named",
         {QStringLiteral("다솜초등학교.xlsx"), example + QStringLiteral("/가람초등학교.xlsx")},
         0,
         QStringLiteral("첫 파일(다솜초등학교.xlsx)과 서식이 다른 파일이 없습니다"),
         {}},
        {"a missing workbook",
         {QStringLiteral("가람초등학교.xlsx"), QStringLiteral("없음.xlsx")},
         1,
         QStringLiteral("첫 파일(가람초등학교.xlsx)과 서식이 다르거나 읽을 수 없는 파일이 1개 있습니다. 확인하세요!"),
         {}},
        {"a workbook outside the data folder",
         {temp.filePath(QStringLiteral("Project/Example.log"))},
         2,
         {},
         temp.filePath(QStringLiteral("Project/Example.log")) +
             QStringLiteral(": 데이터 폴더 안의 통합문서가 아닙니다.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess batch;
        batch.start(QStringLiteral(GATHERLY_EXECUTABLE),
                    QStringList{QStringLiteral("--compare"), project} + c.workbooks);
        batch.closeWriteChannel();
        ASSERT_TRUE(batch.waitForFinished(60000));
        EXPECT_EQ(batch.exitCode(), c.exitCode);
        const QStringList out = comparisonLines(QString::fromUtf8(batch.readAllStandardOutput()));
        const QString err = QString::fromUtf8(batch.readAllStandardError());
        // A refusal happens before any log line, so stdout holds no block at all.
        if (c.lastOutLine.isEmpty()) {
            EXPECT_TRUE(out.isEmpty());
        } else {
            // At least the start marker, the summary and the end marker.
            ASSERT_GE(out.size(), 3);
            EXPECT_EQ(out.at(out.size() - 2), c.lastOutLine);
            EXPECT_EQ(out.last(), kEnd);
        }
        // section(…, 0, 0) is the first line; an empty stderr yields an empty string, which equals
        // the empty firstErrLine.
        EXPECT_EQ(err.section(QLatin1Char('\n'), 0, 0), c.firstErrLine);
    }
}

} // namespace
} // namespace gatherly::testing
