// The batch mode runs methods C and E: their example projects through the real executable.

#include "tests/runs/run_harness.h"
#include "tests/support/run_program.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

ProgramResult runBatch(const QStringList& arguments)
{
    return runProgram(QStringLiteral(GATHERLY_EXECUTABLE), arguments);
}

TEST(BatchMode, MethodsCAndEOnTheirExampleProjects)
{
    TempFolder temp;
    const QString example = temp.mkdir(QStringLiteral("Example"));
    temp.mkdir(QStringLiteral("Project"));
    fixtures::writeExampleWorkbooks(example);
    fixtures::writeExampleProject(temp.filePath(QStringLiteral("Project")), example);

    const QString outC = temp.filePath(QStringLiteral("시트별.xlsx"));
    const ProgramResult c = runBatch({QStringLiteral("--run"), temp.filePath(QStringLiteral("Project/Example-C.gly")),
                                      QStringLiteral("--out"), outC, QStringLiteral("나래초등학교.xlsx"),
                                      QStringLiteral("가람초등학교.xlsx")});
    EXPECT_EQ(c.exitCode, 0) << c.err.toStdString();
    EXPECT_TRUE(c.out.contains(outC + QStringLiteral("으로 저장하였습니다.")));
    EXPECT_TRUE(c.out.trimmed().endsWith(QStringLiteral("---------------프로젝트 종료-------------------")));
    const QJsonObject total = readWithOpenpyxl(outC);
    EXPECT_EQ(
        total.value(QStringLiteral("sheets")).toArray(),
        (QJsonArray{QStringLiteral("학교현황집계"), QStringLiteral("나래초등학교"), QStringLiteral("가람초등학교")}));
    const auto valueOf = [](const QJsonObject& book, const char* address) {
        return book.value(QStringLiteral("cells"))
            .toObject()
            .value(QLatin1String(address))
            .toObject()
            .value(QStringLiteral("v"));
    };
    const QJsonObject first =
        readWithOpenpyxl(example + QStringLiteral("/나래초등학교.xlsx"), QStringLiteral("학교현황"));
    const QJsonObject second =
        readWithOpenpyxl(example + QStringLiteral("/가람초등학교.xlsx"), QStringLiteral("학교현황"));
    EXPECT_DOUBLE_EQ(valueOf(total, "M9").toDouble(),
                     valueOf(first, "M9").toDouble() + valueOf(second, "M9").toDouble());

    const ProgramResult e = runBatch({QStringLiteral("--run"), temp.filePath(QStringLiteral("Project/Example-E.gly"))});
    EXPECT_EQ(e.exitCode, 0) << e.err.toStdString();
    const QStringList results = QDir(example + QStringLiteral("/Result")).entryList(QDir::Files);
    ASSERT_EQ(results.size(), 1);
    const QJsonObject cells = readWithOpenpyxl(example + QStringLiteral("/Result/") + results.first());
    EXPECT_EQ(valueOf(cells, "A1").toString(), QStringLiteral("파일명"));
    EXPECT_EQ(valueOf(cells, "C1").toString(), QStringLiteral("C7:N7의 값"));
    EXPECT_EQ(valueOf(cells, "O1").toString(), QStringLiteral("P7의 값"));
    // The data folder's order: 가람 first; its P7 row total beside its numbers.
    EXPECT_EQ(valueOf(cells, "A2").toString(), QStringLiteral("가람초등학교"));
    EXPECT_EQ(valueOf(cells, "B2"), valueOf(second, "A3"));
    EXPECT_EQ(valueOf(cells, "N2"), valueOf(second, "N7"));
    EXPECT_EQ(valueOf(cells, "O2"), valueOf(second, "P7"));
    EXPECT_EQ(valueOf(cells, "A6").toString(), QStringLiteral("마루초등학교"));
}

} // namespace
} // namespace gatherly::testing
