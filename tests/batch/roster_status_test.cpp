// The roster in the batch mode through the real executable: --status over a generated collection,
// and --run taking each institution's chosen file once.

#include "xlsx/xlsx_automation.h"
#include "project/project_file.h"
#include "tests/fixtures/roster_collection.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "workbooks/roster.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

ProgramResult runGatherly(const QStringList& arguments)
{
    return runProgram(QStringLiteral(GATHERLY_EXECUTABLE), arguments);
}

struct RosterProject {
    explicit RosterProject(bool anonymous = false)
    {
        data = temp.mkdir(QStringLiteral("data"));
        collection = fixtures::writeRosterCollection(data, anonymous);
        roster = temp.filePath(QStringLiteral("명단.xlsx"));
        fixtures::writeRosterWorkbook(roster, fixtures::rosterRows(collection));
        project = temp.filePath(QStringLiteral("학생현황.gly"));
        ProjectSettings settings;
        settings.projectName = QStringLiteral("학생현황");
        settings.dataFolder = data;
        settings.sheetName = QStringLiteral("학교현황");
        settings.titleRange = QStringLiteral("A1:P6");
        settings.dataRange = QStringLiteral("A7:P10");
        settings.sumRange = QStringLiteral("C7:P10");
        writeProjectFile(project, settings);
    }
    TempFolder temp;
    QString data;
    QString roster;
    QString project;
    fixtures::RosterCollection collection;
};

QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void expectStatusPrinted(const RosterProject& p, const ProgramResult& status)
{
    EXPECT_EQ(status.exitCode, 1) << status.err.toStdString();
    const QStringList printed = lines(status.out);
    ASSERT_EQ(printed.size(), 60 + 3 + 3 + 1);
    EXPECT_EQ(printed.last(), QStringLiteral("60곳 중 52곳 제출, 미제출 8, 중복 3, 명단 외 2, 모호 1"));
    const auto& first = p.collection.institutions.first();
    EXPECT_TRUE(printed.first().startsWith(QStringLiteral("중복\t") + first.rosterName + QLatin1Char('\t') +
                                           p.collection.chosen.at(first.rosterName) + QLatin1Char('\t')))
        << printed.first().toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("미제출\t") + p.collection.missing.first() + QLatin1Char('\n')));
    EXPECT_TRUE(status.out.contains(QStringLiteral("같은 내용")));
    EXPECT_TRUE(status.out.contains(QStringLiteral("모호\t\t") + p.collection.ambiguous));
    EXPECT_TRUE(status.out.contains(QStringLiteral("명단 외\t\t") + p.collection.outside.first()));
}

TEST(BatchStatus, CollectionThroughFileNamesAndTheIdentityCell)
{
    const RosterProject byName;
    expectStatusPrinted(
        byName, runGatherly({QStringLiteral("--status"), byName.project, QStringLiteral("--roster"), byName.roster}));

    // The side file beside the project names the roster and the identity cell; the project file stays
    // as it was.
    const RosterProject byCell(true);
    const QByteArray projectBytes = TempFolder::read(byCell.project);
    saveRosterSettings(byCell.project, {byCell.roster, QStringLiteral("A3")});
    const ProgramResult status = runGatherly({QStringLiteral("--status"), byCell.project});
    expectStatusPrinted(byCell, status);
    EXPECT_TRUE(status.out.contains(QStringLiteral("\t식별셀 A3")));
    EXPECT_EQ(TempFolder::read(byCell.project), projectBytes);

    // All sent once: exit 0.
    const ProgramResult complete =
        runGatherly({QStringLiteral("--status"), byName.project, QStringLiteral("--roster"),
                     byName.temp.write(QStringLiteral("하나.txt"), QStringLiteral("가람초등학교\n").toUtf8()),
                     byName.collection.chosen.at(QStringLiteral("가람초등학교"))});
    EXPECT_EQ(complete.exitCode, 0) << complete.out.toStdString() << complete.err.toStdString();
}

TEST(BatchStatus, WithoutARosterOrWithABrokenOne)
{
    const RosterProject p;
    const ProgramResult none = runGatherly({QStringLiteral("--status"), p.project});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains(QStringLiteral("제출 명단이 없습니다"))) << none.err.toStdString();

    const QString broken = p.temp.write(QStringLiteral("깨진명단.xlsx"), "PK\x03\x04" "broken");
    const ProgramResult refused =
        runGatherly({QStringLiteral("--status"), p.project, QStringLiteral("--roster"), broken});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.startsWith(broken + QStringLiteral(": 제출 명단을 읽을 수 없습니다.")))
        << refused.err.toStdString();

    const ProgramResult badCell =
        runGatherly({QStringLiteral("--status"), p.project, QStringLiteral("--id-cell"), QStringLiteral("C3:D4")});
    EXPECT_EQ(badCell.exitCode, 2);
    const ProgramResult notHere =
        runGatherly({QStringLiteral("--check"), p.project, QStringLiteral("--roster"), p.roster});
    EXPECT_EQ(notHere.exitCode, 2);
}

// Every cell of the first sheet, as text, for comparing two results.
QStringList resultCells(const QString& path)
{
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    ApplicationPtr app = automation->createApplication();
    WorkbookPtr book = app->openWorkbook(path);
    WorksheetPtr sheet = book->worksheet(1);
    QStringList cells{sheet->usedRange()->address()};
    for (int row = 1; row <= 6 + 52 * 4 + 1; ++row)
        for (int column = 1; column <= 16; ++column)
            cells << sheet->cells(row, column)->value().toString();
    app->quit();
    return cells;
}

TEST(BatchRunWithRoster, EachInstitutionOnceTheNewerReturn)
{
    const RosterProject p;
    saveRosterSettings(p.project, {p.roster, QString()});
    const QString out = p.temp.filePath(QStringLiteral("명단취합.xlsx"));
    const ProgramResult run = runGatherly({QStringLiteral("--run"), p.project, QStringLiteral("--out"), out});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    // The log names, for each institution, the file taken.
    EXPECT_TRUE(run.out.contains(QStringLiteral("제출 명단 60곳 중 52곳의 파일을 취합합니다.")));
    for (const auto& [institution, file] : p.collection.chosen)
        EXPECT_TRUE(run.out.contains(institution + QStringLiteral(": ") + file + QLatin1Char('\n')))
            << file.toStdString();
    EXPECT_TRUE(run.out.contains(p.collection.missing.first() + QStringLiteral(": 미제출")));

    // The same totals as a run over exactly those files, in roster order.
    QStringList chosen;
    for (const auto& institution : p.collection.institutions)
        if (p.collection.chosen.count(institution.rosterName))
            chosen << p.collection.chosen.at(institution.rosterName);
    ASSERT_EQ(chosen.size(), 52);
    QFile::remove(p.temp.filePath(QStringLiteral("학생현황.roster")));
    const QString plain = p.temp.filePath(QStringLiteral("목록취합.xlsx"));
    const ProgramResult listed =
        runGatherly(QStringList{QStringLiteral("--run"), p.project, QStringLiteral("--out"), plain} + chosen);
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(resultCells(out), resultCells(plain));
}

TEST(BatchRunWithRoster, TwoFilesOfOneInstitutionAreRefusedUnlessAllowed)
{
    const RosterProject p;
    const auto& first = p.collection.institutions.first().rosterName;
    const QStringList both = {p.collection.others.at(first).first(), p.collection.chosen.at(first)};
    const ProgramResult refused =
        runGatherly(QStringList{QStringLiteral("--run"), p.project, QStringLiteral("--roster"), p.roster} + both);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(first + QStringLiteral(": 한 기관의 파일이 둘 이상 있습니다")))
        << refused.err.toStdString();
    EXPECT_FALSE(QDir(p.data + QStringLiteral("/Result")).exists() &&
                 !QDir(p.data + QStringLiteral("/Result")).isEmpty());

    const QString out = p.temp.filePath(QStringLiteral("둘다.xlsx"));
    const ProgramResult allowed =
        runGatherly(QStringList{QStringLiteral("--run"), p.project, QStringLiteral("--roster"), p.roster,
                                QStringLiteral("--allow-duplicates"), QStringLiteral("--out"), out} +
                    both);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err.toStdString();
    EXPECT_TRUE(allowed.out.contains(first + QStringLiteral(": ") + both.join(QStringLiteral(", "))));
}

} // namespace
} // namespace gatherly::testing
