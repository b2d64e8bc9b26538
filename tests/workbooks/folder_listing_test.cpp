// The data-folder listing with zip archives and subfolders: what is listed, in which order, and what
// is left out with a line naming it.

#include "workbooks/folder_listing.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace gatherly;
using gatherly::testing::TempFolder;

namespace {

fixtures::RawNameZipEntry koreanEntry(const QString& name)
{
    return fixtures::koreanWindowsEntry(name, "x");
}

} // namespace

TEST(DataFolderListing, ArchivesAlwaysSubfoldersOnRequestFoldersKeptTogether)
{
    TempFolder dir;
    for (const char* name : {"나.xlsx", "가.xlsx", ".숨김.xlsx", "Result/결과.xlsx", "result2/바.xlsx",
                             ".숨은폴더/사.xlsx", "1지역/마.xlsx", "1지역/하위/아.xlsx", "1지역/.숨김/자.xlsx",
                             "1지역/Result/차.xlsx", "2지역/카.xlsx", "2지역/안내.hwp"})
        dir.write(QString::fromUtf8(name), "x");
    fixtures::writeRawNameZip(dir.filePath(QStringLiteral("보관함.zip")),
                              {koreanEntry(QStringLiteral("다.xlsx")), koreanEntry(QStringLiteral("1반/라.xlsx")),
                               koreanEntry(QStringLiteral("묶음.zip"))});
    fixtures::writeRawNameZip(dir.filePath(QStringLiteral("1지역/묶음.zip")), {koreanEntry(QStringLiteral("타.xlsx"))});
    fixtures::writeRawNameZip(dir.filePath(QStringLiteral("나쁨.zip")), {koreanEntry(QStringLiteral("../파.xlsx"))});
    // A folder that links back up would otherwise be walked without end.
    ASSERT_EQ(::symlink("..", dir.filePath(QStringLiteral("2지역/위")).toLocal8Bit().constData()), 0);

    const DataFolderListing top = listDataFolder(dir.path(), false);
    EXPECT_EQ(top.names, QStringList({"가.xlsx", "나.xlsx", "보관함.zip › 다.xlsx", "보관함.zip › 1반/라.xlsx"}));
    EXPECT_EQ(
        top.notes,
        QStringList({"나쁨.zip: 압축 파일을 열지 않습니다. ../파.xlsx: 상위 폴더(..)를 가리키는 항목은 열지 않습니다",
                     "보관함.zip › 묶음.zip: 압축 파일 안의 압축 파일은 열지 않습니다"}));

    // Only the data folder's own Result folder is the program's; one lower down is the user's.
    const DataFolderListing all = listDataFolder(dir.path(), true);
    EXPECT_EQ(all.names, QStringList({"가.xlsx", "나.xlsx", "1지역/마.xlsx", "1지역/묶음.zip › 타.xlsx",
                                      "1지역/하위/아.xlsx", "1지역/Result/차.xlsx", "2지역/카.xlsx",
                                      "보관함.zip › 다.xlsx", "보관함.zip › 1반/라.xlsx", "result2/바.xlsx"}));
}
