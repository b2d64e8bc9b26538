// Every hostile file is a failure of the open that touched it, with a Korean message naming the
// file and the cause, in bounded time and memory; the file itself never changes.
#include "engine/xlsx/xlsx_automation.h"
#include "tests/engine/test_util.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;
using fixtures::HostileKind;

namespace {

struct HostileCase {
    HostileKind kind;
    const char* cause; // a part of the expected message; empty when the file must open
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << hostileName(c.kind).toStdString();
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, FailsWithTheFileAndTheCauseAndChangesNothing)
{
    QTemporaryDir dir;
    const HostileCase& c = GetParam();
    const QString file = dir.filePath(QStringLiteral("학교_%1.xlsx").arg(fixtures::hostileName(c.kind)));
    fixtures::writeHostile(file, c.kind);
    const FileSnapshot before = FileSnapshot::of(file);
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    if (*c.cause == '\0') {
        auto book = app->openWorkbook(file);
        auto sheet = book->worksheet(1);
        if (c.kind == HostileKind::FullHeightSheet) {
            EXPECT_EQ(sheet->range(QStringLiteral("A1048576"))->endUpRow(), 1048576);
            EXPECT_EQ(sheet->range(QStringLiteral("A1048576"))->value().toInt(), 1048576);
        } else {
            // A formula too deep to move is kept as it was written, and the workbook still saves.
            EXPECT_TRUE(sheet->range(QStringLiteral("C1"))->formula().startsWith(QStringLiteral("=((((")));
            EXPECT_NO_THROW(book->saveAs(dir.filePath(QStringLiteral("saved.xlsx"))));
        }
        book->close();
    } else {
        try {
            app->openWorkbook(file);
            ADD_FAILURE() << "opened " << file.toStdString();
        } catch (const AutomationError& e) {
            EXPECT_TRUE(e.message().contains(QFileInfo(file).fileName())) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.cause))) << e.what();
        }
        // The program goes on: the same application still works.
        EXPECT_NO_THROW(app->addWorkbook()->worksheet(1)->range(QStringLiteral("A1"))->setValue(1));
    }
    EXPECT_EQ(FileSnapshot::of(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Hostile,
    ::testing::Values(HostileCase{HostileKind::EmptyFile, "빈 파일"},
                      HostileCase{HostileKind::TextFile, "xlsx 형식이 아닙니다"},
                      HostileCase{HostileKind::TruncatedZip, "xlsx 형식이 아닙니다"},
                      HostileCase{HostileKind::FlippedByte, "손상"},
                      HostileCase{HostileKind::NoWorkbookPart, "통합 문서 부분"},
                      HostileCase{HostileKind::MalformedSheetXml, "XML이 손상"},
                      HostileCase{HostileKind::DoctypeEntities, "DOCTYPE"},
                      HostileCase{HostileKind::ZipBombPart, "너무 큽니다"},
                      HostileCase{HostileKind::ZipBombLyingHeader, "sheet1.xml"},
                      HostileCase{HostileKind::DuplicateEntries, "같은 이름의 압축 항목"},
                      HostileCase{HostileKind::DotDotEntry, "허용되지 않는 경로"},
                      HostileCase{HostileKind::Encrypted, "암호로 보호된 통합 문서"},
                      HostileCase{HostileKind::OldBinaryXls, "Excel 97-2003"},
                      HostileCase{HostileKind::ColumnPastLimit, "XFE1"},
                      HostileCase{HostileKind::RowPastLimit, "2000000000"},
                      HostileCase{HostileKind::FullHeightSheet, ""},
                      HostileCase{HostileKind::DeepXml, "너무 깊게"},
                      HostileCase{HostileKind::DeepFormula, ""},
                      HostileCase{HostileKind::ManyElements, "XML 요소가 너무 많습니다"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
        return fixtures::hostileName(info.param.kind).toStdString();
    });

} // namespace
