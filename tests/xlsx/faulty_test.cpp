/*
 * Checks that FaultyAutomation, wrapping the real xlsx automation, throws an AutomationError with
 * the given message on the nth call of a named operation. Calls are counted across every
 * application, workbook and sheet it returns, and only that call fails.
 */
#include "xlsx/faulty_automation.h"
#include "xlsx/xlsx_automation.h"
#include "tests/xlsx/test_util.h"

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

TEST(FaultyAutomation, FailsTheNthCallCountedAcrossEveryObject)
{
    QTemporaryDir dir;
    const auto files = writeSmallForms(dir.path(), {QStringLiteral("학교1"), QStringLiteral("학교2")});
    FaultyAutomation faulty(createXlsxAutomation());
    // The two createApplication calls below are calls 1 and 2, so the third, near the end, throws
    // and the fourth succeeds.
    faulty.failOn(QStringLiteral("CreateObject"), 3, QStringLiteral("생성 실패"));
    faulty.failOn(QStringLiteral("Paste"), 2, QStringLiteral("붙여넣기 실패"));
    faulty.failOn(QStringLiteral("PageSetup.PaperSize"), 1, QStringLiteral("기본프린터"));

    auto result = faulty.createApplication();
    auto source = faulty.createApplication();
    auto target = result->addWorkbook()->worksheet(1);
    for (const QString& file : files) {
        auto sheet = source->openWorkbook(file)->worksheet(QStringLiteral("학교현황"));
        sheet->range(QStringLiteral("A7:P10"))->copy();
        target->range(QStringLiteral("A7"))->select();
        // Paste is counted across both passes: the first file's paste is call 1, and the second
        // file's is call 2, which fails.
        if (file == files[0]) {
            target->paste();
        } else {
            try {
                target->paste();
                FAIL() << "the second paste passed";
            } catch (const AutomationError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("붙여넣기 실패"));
            }
        }
    }
    // The failed paste still counts.
    EXPECT_EQ(faulty.callCount(QStringLiteral("Paste")), 2);
    // Only the first read fails; the second returns 9.
    EXPECT_THROW(target->pageSetup()->paperSize(), AutomationError);
    EXPECT_EQ(target->pageSetup()->paperSize(), 9);
    // Sheets from different wrapped workbooks still copy into each other.
    auto copySource = source->openWorkbook(files[0])->worksheet(1);
    copySource->copyAfter(*target);
    EXPECT_EQ(target->workbook()->sheetCount(), 2);
    EXPECT_THROW(faulty.createApplication(), AutomationError);
    EXPECT_NO_THROW(faulty.createApplication());
}

} // namespace
