// Results open in LibreOffice Calc, and its numbers are right whether it recalculates the
// formulas on load or shows the cached values the engine computed.
#include "xlsx/xlsx_automation.h"
#include "tests/xlsx/test_util.h"
#include "tests/support/libreoffice_csv.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

// Each test gets a fresh temporary directory holding three small forms named 학교1 to 학교3, written
// with seeds 1, 2 and 3.
class LibreOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When soffice is not on the path the tests are skipped, not failed, so machines without
        // LibreOffice still pass.
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            GTEST_SKIP() << "LibreOffice is not installed";
        ASSERT_TRUE(dir.isValid());
        files =
            writeSmallForms(dir.path(), {QStringLiteral("학교1"), QStringLiteral("학교2"), QStringLiteral("학교3")});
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
    // Each pass reads the same saved file. With true, LibreOffice recalculates on load; with false
    // it shows the cached values the engine wrote. The mode number 0 or 1 only labels failure
    // messages.
    for (const bool recalculate : {true, false}) {
        const int mode = recalculate ? 0 : 1;
        const auto shown = sheetInLibreOffice(out, dir.path(), recalculate);
        ASSERT_TRUE(shown.has_value());
        const QList<QStringList>& rows = *shown;
        ASSERT_GE(rows.size(), 22) << mode;
        // Rows 19 to 22 are the sum block, which follows the three four-row blocks at rows 7, 11
        // and 15. The sheet's rows and columns count from 1 but the CSV lists count from 0, hence
        // the minus ones.
        for (int r = 19; r <= 22; ++r)
            for (int c = 3; c <= 14; ++c)
                EXPECT_EQ(rows[r - 1].value(c - 1).toDouble(), sheet->cells(r, c)->value().toDouble())
                    << "mode " << mode << " row " << r << " col " << c;
        // This check does not depend on the sum formula: C19 must equal the sum of C7, C11 and
        // C15, the three pasted cells it is built from.
        EXPECT_EQ(rows[18].value(2).toDouble(), sheet->cells(7, 3)->value().toDouble() +
                                                    sheet->cells(11, 3)->value().toDouble() +
                                                    sheet->cells(15, 3)->value().toDouble());
    }
}

TEST_F(LibreOffice, ThreeDimensionalSumFilledOverABlock)
{
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto result = app->addWorkbook();
    // The first form's sheet is copied only to serve as the summary sheet. The copy becomes sheet
    // 2 and is renamed.
    app->openWorkbook(files[0])->worksheet(QStringLiteral("학교현황"))->copyAfter(*result->worksheet(1));
    result->worksheet(2)->setName(QStringLiteral("학교현황집계"));
    for (const QString& file : files) {
        auto book = app->openWorkbook(file);
        book->worksheet(QStringLiteral("학교현황"))->copyAfter(*result->worksheet(result->sheetCount()));
        result->activeSheet()->setName(QFileInfo(file).completeBaseName());
        book->close();
    }
    // Deleting the workbook's original sheet moves the summary to position 1, so sheet(1) below is
    // the summary and the three school copies follow it.
    result->worksheet(1)->deleteSheet();
    // One relative 3-D formula set over the whole block shifts for each cell. For example, E8 gets
    // the sum of E8 across sheets 학교1 to 학교3.
    result->sheet(1)->range(QStringLiteral("D7:P10"))->setFormula(QStringLiteral("=Sum('학교1:학교3'!D7)"));
    const QString out = dir.filePath(QStringLiteral("resultc.xlsx"));
    result->saveAs(out);
    for (const bool recalculate : {true, false}) {
        const int mode = recalculate ? 0 : 1;
        const auto shown = sheetInLibreOffice(out, dir.path(), recalculate);
        ASSERT_TRUE(shown.has_value());
        const QList<QStringList>& rows = *shown;
        ASSERT_GE(rows.size(), 10);
        for (int r = 7; r <= 10; ++r)
            for (int c = 4; c <= 14; ++c) {
                // The expected value comes from the fixture generator for seeds 1 to 3, not from
                // the engine. Row r maps to data row r - 7 and column c to c - 3, so D7 sums
                // reportFormNumber(o, 0, 1) over the three seeds.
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
