// gatherly --check through the real executable, on a copy of the example project.

#include "core/ansi_codepage.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using gatherly::testing::ProgramResult;
using gatherly::testing::runProgram;
using gatherly::testing::TempFolder;

namespace {

struct CheckResult {
    int exitCode = -1;
    QStringList lines; // standard output without the time stamps
    QString err;
};

CheckResult runCheck(const QStringList& arguments)
{
    const ProgramResult run =
        runProgram(QStringLiteral(GATHERLY_EXECUTABLE), QStringList{QStringLiteral("--check")} + arguments);
    CheckResult result;
    result.exitCode = run.exitCode;
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        result.lines << line.mid(20);
    result.err = run.err;
    return result;
}

class BatchCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        example = temp.mkdir(QStringLiteral("Example"));
        temp.mkdir(QStringLiteral("Project"));
        project = temp.filePath(QStringLiteral("Project/Example.gly"));
        gatherly::fixtures::writeExampleWorkbooks(example);
        gatherly::fixtures::writeExampleProject(temp.filePath(QStringLiteral("Project")), example);
    }
    QStringList logLines() const
    {
        QStringList out;
        for (const QString& line : gatherly::splitLines(
                 gatherly::fromAnsi(TempFolder::read(temp.filePath(QStringLiteral("Project/Example.log"))))))
            out << line.mid(20);
        return out;
    }

    TempFolder temp;
    QString example;
    QString project;
};

TEST_F(BatchCheck, EveryWorkbookOfTheDataFolderClean)
{
    const CheckResult result = runCheck({project});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList expected{QStringLiteral("---시트검사 시작----"), QStringLiteral("검사중입니다........"),
                               QStringLiteral("시트명에 오류가 없습니다"), QStringLiteral("---시트검사  종료----")};
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(logLines(), expected);
}

// A damaged workbook in the folder and a name given that is not there: both reported, exit status 1.
TEST_F(BatchCheck, FailuresGiveExitStatusOne)
{
    gatherly::fixtures::writeHostile(example + QStringLiteral("/깨짐.xlsx"),
                                     gatherly::fixtures::HostileKind::FlippedByte);
    const CheckResult all = runCheck({project});
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_TRUE(all.lines.contains(QStringLiteral("깨짐.xlsx파일에 [학교현황] 이름의 시트가 없습니다!")))
        << all.lines.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(all.lines.contains(QStringLiteral("1개의 오류가 있습니다. 확인하세요!")))
        << all.lines.join(QStringLiteral(" | ")).toStdString();

    // Names in the order given; a path into the data folder counts by its name.
    const CheckResult named =
        runCheck({project, example + QStringLiteral("/가람초등학교.xlsx"), QStringLiteral("없음.xlsx")});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.lines.mid(2, 2), QStringList({example + QStringLiteral("/없음.xlsx파일이 존재하지 않습니다"),
                                                  QStringLiteral("1개의 오류가 있습니다. 확인하세요!")}));
}

// An .xls workbook in the folder where no LibreOffice can be found: listed, refused with the
// package to install, then reported as unreadable and counted; exit status 1.
TEST_F(BatchCheck, XlsWithoutLibreOfficeIsRefusedWithThePackage)
{
    temp.write(QStringLiteral("Example/옛학교.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    const QByteArray oldOffice = qgetenv("GATHERLY_SOFFICE");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("GATHERLY_SOFFICE", "/nonexistent/soffice");
    qputenv("XDG_CACHE_HOME", temp.filePath(QStringLiteral("cache")).toLocal8Bit());
    const CheckResult result = runCheck({project});
    for (const auto& [name, old] : {std::pair{"GATHERLY_SOFFICE", oldOffice}, std::pair{"XDG_CACHE_HOME", oldCache}}) {
        if (old.isNull())
            qunsetenv(name);
        else
            qputenv(name, old);
    }

    EXPECT_EQ(result.exitCode, 1);
    const QString all = result.lines.join(QStringLiteral(" | "));
    EXPECT_TRUE(result.lines.contains(QStringLiteral(
        "옛학교.xls: 변환할 수 없어 읽지 않습니다. LibreOffice가 설치되어 있지 않아 .xlsx로 변환할 수 없습니다. "
        "libreoffice-calc-nogui 패키지를 설치하십시오(sudo apt-get install libreoffice-calc-nogui)")))
        << all.toStdString();
    EXPECT_TRUE(result.lines.contains(QStringLiteral("옛학교.xls파일에 [학교현황] 이름의 시트가 없습니다!")))
        << all.toStdString();
    EXPECT_TRUE(result.lines.contains(QStringLiteral("1개의 오류가 있습니다. 확인하세요!"))) << all.toStdString();
    EXPECT_EQ(logLines(), result.lines);
}

TEST_F(BatchCheck, RefusedInvocations)
{
    struct Case {
        const char* label;
        QStringList arguments;
        int exitCode;
    };
    const QString elsewhere = temp.write(QStringLiteral("다른곳.xlsx"), "x");
    const Case cases[] = {
        {"workbook outside the data folder", {project, elsewhere}, 2},
        {"project that cannot be read", {temp.filePath(QStringLiteral("없음.gly"))}, 2},
        {"--out is for runs", {project, QStringLiteral("--out"), temp.filePath(QStringLiteral("r.xlsx"))}, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const CheckResult result = runCheck(test.arguments);
        EXPECT_EQ(result.exitCode, test.exitCode);
        EXPECT_FALSE(result.err.isEmpty());
        EXPECT_TRUE(result.lines.isEmpty());
    }

    // An empty data folder: the check's own message, nothing logged, exit status 1.
    for (const QString& name : QDir(example).entryList(QDir::Files))
        QFile::remove(example + QLatin1Char('/') + name);
    const CheckResult empty = runCheck({project});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("검사할 파일을 선택하여 옮겨 놓으십시오!")))
        << empty.err.toStdString();
    EXPECT_TRUE(empty.lines.isEmpty());
}

} // namespace
