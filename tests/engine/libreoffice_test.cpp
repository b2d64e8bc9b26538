// Results open in LibreOffice Calc, and its numbers are right whether it recalculates the
// formulas on load or shows the cached values the engine computed.
#include "engine/xlsx/xlsx_automation.h"
#include "tests/engine/test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

// Converts the first sheet to CSV with a profile of its own whose recalculation mode is forced:
// 0 always recalculates on load, 1 never does.
QList<QStringList> convertToCsv(const QString& xlsx, int recalcMode, const QString& work)
{
    const QString profile = QDir(work).filePath(QStringLiteral("profile%1").arg(recalcMode));
    QDir().mkpath(profile + QStringLiteral("/user"));
    QFile xcu(profile + QStringLiteral("/user/registrymodifications.xcu"));
    EXPECT_TRUE(xcu.open(QIODevice::WriteOnly));
    xcu.write(QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                  "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                  "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
                  "oor:op=\"fuse\"><value>%1</value></prop></item></oor:items>\n")
                  .arg(recalcMode)
                  .toUtf8());
    xcu.close();
    const QString outDir = QDir(work).filePath(QStringLiteral("csv%1").arg(recalcMode));
    QDir().mkpath(outDir);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), work);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("soffice"),
            {QStringLiteral("--headless"), QStringLiteral("--norestore"),
             QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--convert-to"),
             QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"), outDir, xlsx});
    EXPECT_TRUE(p.waitForFinished(120000));
    QFile csv(QDir(outDir).filePath(QFileInfo(xlsx).completeBaseName() + QStringLiteral(".csv")));
    EXPECT_TRUE(csv.open(QIODevice::ReadOnly)) << p.readAllStandardError().toStdString();
    QList<QStringList> rows;
    // Numbers come formatted ("1,234" in quotes); the thousands separators are dropped.
    for (const QByteArray& line : csv.readAll().split('\n')) {
        QStringList fields{QString()};
        bool quoted = false;
        for (QChar ch : QString::fromUtf8(line).trimmed()) {
            if (ch == QLatin1Char('"'))
                quoted = !quoted;
            else if (ch == QLatin1Char(',') && !quoted)
                fields << QString();
            else if (ch != QLatin1Char(','))
                fields.last() += ch;
        }
        rows << fields;
    }
    return rows;
}

class LibreOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            GTEST_SKIP() << "LibreOffice is not installed";
        ASSERT_TRUE(dir.isValid());
        files = writeSmallForms(dir.path(), {QStringLiteral("학교1"), QStringLiteral("학교2"), QStringLiteral("학교3")});
    }
    QTemporaryDir dir;
    std::vector<QString> files;
};

TEST_F(LibreOffice, MethodASumsAreRightWithAndWithoutRecalculation)
{
    auto automation = createXlsxAutomation();
    auto result = buildMethodA(*automation, files);
    const QString out = dir.filePath(QStringLiteral("resulta.xlsx"));
    result->saveAs(out);
    auto sheet = result->worksheet(1);
    for (int mode : {0, 1}) {
        const auto rows = convertToCsv(out, mode, dir.path());
        ASSERT_GE(rows.size(), 22) << mode;
        for (int r = 19; r <= 22; ++r)
            for (int c = 3; c <= 14; ++c)
                EXPECT_EQ(rows[r - 1].value(c - 1).toDouble(), sheet->cells(r, c)->value().toDouble())
                    << "mode " << mode << " row " << r << " col " << c;
        EXPECT_EQ(rows[18].value(2).toDouble(),
                  sheet->cells(7, 3)->value().toDouble() + sheet->cells(11, 3)->value().toDouble() +
                      sheet->cells(15, 3)->value().toDouble());
    }
}

TEST_F(LibreOffice, ThreeDimensionalSumFilledOverABlock)
{
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto result = app->addWorkbook();
    app->openWorkbook(files[0])->worksheet(QStringLiteral("학교현황"))->copyAfter(*result->worksheet(1));
    result->worksheet(2)->setName(QStringLiteral("학교현황집계"));
    for (const QString& file : files) {
        auto book = app->openWorkbook(file);
        book->worksheet(QStringLiteral("학교현황"))->copyAfter(*result->worksheet(result->sheetCount()));
        result->activeSheet()->setName(QFileInfo(file).completeBaseName());
        book->close();
    }
    result->worksheet(1)->deleteSheet();
    result->sheet(1)->range(QStringLiteral("D7:P10"))->setFormula(QStringLiteral("=Sum('학교1:학교3'!D7)"));
    const QString out = dir.filePath(QStringLiteral("resultc.xlsx"));
    result->saveAs(out);
    for (int mode : {0, 1}) {
        const auto rows = convertToCsv(out, mode, dir.path());
        ASSERT_GE(rows.size(), 10);
        for (int r = 7; r <= 10; ++r)
            for (int c = 4; c <= 14; ++c) {
                double expected = 0;
                for (unsigned seed = 1; seed <= 3; ++seed) {
                    fixtures::ReportFormOptions o;
                    o.seed = seed;
                    expected += fixtures::reportFormNumber(o, r - 7, c - 3);
                }
                EXPECT_EQ(rows[r - 1].value(c - 1).toDouble(), expected) << "mode " << mode << " " << r << "," << c;
            }
    }
}

} // namespace
