// Workbooks read in place from zip archives: names decoded as the archivers of each system write
// them, hostile archives refused by name, and an entry opened through the automation interface as
// its file would be.

#include "tests/fixtures/fixtures.h"
#include "tests/xlsx/test_util.h"
#include "xlsx/archive_entry.h"
#include "xlsx/file_io.h"
#include "xlsx/xlsx_automation.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray smallForm(const QTemporaryDir& dir, const QString& institution, unsigned seed)
{
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.institution = institution;
    options.seed = seed;
    const QString path = dir.filePath(QStringLiteral("form.xlsx"));
    fixtures::writeReportForm(path, options);
    return readAll(path);
}

fixtures::RawNameZipEntry koreanEntry(const QString& name, const QByteArray& data)
{
    return fixtures::koreanWindowsEntry(name, data);
}

TEST(ArchiveNames, DecodedByFlagThenCodePage949ThenEscaped)
{
    struct Case {
        const char* what;
        std::string raw;
        bool flag;
        QString shown;
        bool escaped;
    };
    const QString name = QStringLiteral("가람초등학교 똠방.xlsx");
    const std::string utf8 = name.toStdString();
    const std::string cp949 = fixtures::codePage949(name).toStdString();
    const Case cases[] = {
        {"ASCII", "school1.xlsx", false, QStringLiteral("school1.xlsx"), false},
        {"UTF-8 with the flag", utf8, true, name, false},
        {"code page 949 without the flag", cp949, false, name, false},
        {"UTF-8 without the flag (other systems)", utf8, false, name, false},
        {"neither",
         "\xFF\xFE"
         "a.xlsx",
         false, QStringLiteral("%FF%FEa.xlsx"), true},
        {"the flag on bytes that are no UTF-8", cp949.substr(0, 2) + ".xlsx", true, QString::fromLatin1("%B0%A1.xlsx"),
         true},
    };
    for (const Case& c : cases) {
        bool escaped = false;
        EXPECT_EQ(decodeEntryName(c.raw, c.flag, &escaped), c.shown) << c.what;
        EXPECT_EQ(escaped, c.escaped) << c.what;
    }
}

TEST(ArchiveNames, UnsafeNamesAreNamed)
{
    const std::pair<QString, const char*> cases[] = {
        {QStringLiteral("../가람초.xlsx"), "상위 폴더"}, {QStringLiteral("1지역/../../x.xlsx"), "상위 폴더"},
        {QStringLiteral("a\\..\\x.xlsx"), "상위 폴더"},  {QStringLiteral("/etc/x.xlsx"), "절대 경로"},
        {QStringLiteral("C:/x.xlsx"), "절대 경로"},      {QStringLiteral("1지역/CON.xlsx"), "장치 이름"},
        {QStringLiteral("lpt1"), "장치 이름"},           {QStringLiteral("a\nb.xlsx"), "제어 문자"},
    };
    for (const auto& [name, why] : cases)
        EXPECT_TRUE(unsafeEntryNameReason(name).contains(QString::fromUtf8(why))) << name.toStdString();
    for (const QString& safe : {QStringLiteral("1지역/가람초.xlsx"), QStringLiteral("..가람.xlsx"),
                                QStringLiteral("CONSOLE.xlsx"), QStringLiteral("COM0.xlsx")})
        EXPECT_TRUE(unsafeEntryNameReason(safe).isEmpty()) << safe.toStdString();
}

TEST(ArchivePaths, SplitAndLeafName)
{
    const auto split = splitArchiveEntryPath(QStringLiteral("/d/1지역/보관함.ZIP › 2반/가람초.xlsx"));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->archive, QStringLiteral("/d/1지역/보관함.ZIP"));
    EXPECT_EQ(split->entry, QStringLiteral("2반/가람초.xlsx"));
    EXPECT_FALSE(splitArchiveEntryPath(QStringLiteral("/d/보관함.7z › 가람초.xlsx")));
    EXPECT_FALSE(splitArchiveEntryPath(QStringLiteral("/d/가람초.xlsx")));
    EXPECT_EQ(workbookLeafName(QStringLiteral("1지역/보관함.zip › 2반/가람초.xlsx")), QStringLiteral("가람초.xlsx"));
    EXPECT_EQ(workbookLeafName(QStringLiteral("1지역/가람초.xlsx")), QStringLiteral("가람초.xlsx"));
}

// A real archive of the Korean Windows: code page 949 names without the flag, a folder inside,
// things that are no workbooks, a zip inside the zip. Its workbooks open through the automation
// interface with the same cells as the forms themselves, and the archive is never changed.
TEST(ArchiveReading, KoreanArchiveListsAndOpensItsWorkbooks)
{
    QTemporaryDir dir;
    const QByteArray first = smallForm(dir, QStringLiteral("가람초등학교"), 3);
    const QByteArray second = smallForm(dir, QStringLiteral("다솜초등학교"), 4);
    const QString zip = dir.filePath(QStringLiteral("보관함.zip"));
    fixtures::writeRawNameZip(
        zip,
        {koreanEntry(QStringLiteral("가람초.xlsx"), first), koreanEntry(QStringLiteral("1지역/다솜초.xlsx"), second),
         koreanEntry(QStringLiteral("안내문.hwp"), "hwp"), koreanEntry(QStringLiteral("~$가람초.xlsx"), "owner"),
         koreanEntry(QStringLiteral("__MACOSX/._가람초.xlsx"), "fork"), koreanEntry(QStringLiteral("묶음.zip"), "PK")});
    const QByteArray before = readAll(zip);

    const ArchiveListing listing = listArchiveWorkbooks(zip);
    EXPECT_TRUE(listing.refusal.isEmpty()) << listing.refusal.toStdString();
    EXPECT_EQ(listing.workbooks, (QStringList{QStringLiteral("가람초.xlsx"), QStringLiteral("1지역/다솜초.xlsx")}));
    ASSERT_EQ(listing.notes.size(), 1);
    EXPECT_EQ(listing.notes.first(), QStringLiteral("묶음.zip: 압축 파일 안의 압축 파일은 열지 않습니다"));

    std::string bytes;
    EXPECT_TRUE(
        readWholeFile(joinArchiveEntryPath(zip, QStringLiteral("1지역/다솜초.xlsx")), 1 << 20, bytes).isEmpty());
    EXPECT_EQ(QByteArray::fromStdString(bytes), second);
    EXPECT_TRUE(readWholeFile(joinArchiveEntryPath(zip, QStringLiteral("없음.xlsx")), 1 << 20, bytes)
                    .contains(QStringLiteral("없음.xlsx 항목이 없습니다")));
    EXPECT_TRUE(readWholeFile(joinArchiveEntryPath(zip, QStringLiteral("묶음.zip")), 1 << 20, bytes)
                    .contains(QStringLiteral("압축 파일 안의 압축 파일")));

    auto automation = createXlsxAutomation();
    ApplicationPtr app = automation->createApplication();
    WorkbookPtr inZip = app->openWorkbook(joinArchiveEntryPath(zip, QStringLiteral("가람초.xlsx")));
    const QString plainPath = dir.filePath(QStringLiteral("가람초.xlsx"));
    QFile plain(plainPath);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(first);
    plain.close();
    WorkbookPtr asFile = app->openWorkbook(plainPath);
    for (const char* cell : {"A3", "C7", "N10", "P10"})
        EXPECT_EQ(inZip->worksheet(QStringLiteral("학교현황"))->range(QString::fromLatin1(cell))->value(),
                  asFile->worksheet(QStringLiteral("학교현황"))->range(QString::fromLatin1(cell))->value())
            << cell;
    try {
        app->openWorkbook(joinArchiveEntryPath(zip, QStringLiteral("빠짐.xlsx")));
        ADD_FAILURE() << "a missing entry opened";
    } catch (const AutomationError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("보관함.zip › 빠짐.xlsx 파일을 열 수 없습니다: ")))
            << error.message().toStdString();
    }
    app->quit();
    EXPECT_EQ(readAll(zip), before);
}

// Each hostile archive is refused as a whole, naming the entry and the cause, both by the listing
// and by a read of the entry (whose counters hold even where the headers lie).
TEST(ArchiveReading, HostileArchivesAreRefusedByName)
{
    QTemporaryDir dir;
    const QByteArray form = smallForm(dir, QStringLiteral("가람초등학교"), 1);
    struct Case {
        const char* what;
        std::vector<fixtures::RawZipEntry> entries;
        const char* entry;
        const char* listed; // what the listing's refusal says
        const char* read;   // what a read of `entry` says
    };
    fixtures::RawZipEntry bomb{QStringLiteral("폭탄.xlsx"), QByteArray(64 << 20, '\0'), true, {}};
    fixtures::RawZipEntry lyingBomb = bomb;
    lyingBomb.name = QStringLiteral("거짓.xlsx");
    lyingBomb.claimedSize = 1000;
    fixtures::RawZipEntry large{QStringLiteral("큰.xlsx"), QByteArray(2 << 20, 'a'), true, {}};
    const Case cases[] = {
        {"a .. name",
         {{QStringLiteral("가람초.xlsx"), form, true, {}}, {QStringLiteral("../../가람초.xlsx"), form, true, {}}},
         "가람초.xlsx",
         "../../가람초.xlsx: 상위 폴더(..)를 가리키는 항목은 열지 않습니다",
         "../../가람초.xlsx: 상위 폴더(..)를 가리키는 항목은 열지 않습니다"},
        {"an absolute name",
         {{QStringLiteral("/tmp/가람초.xlsx"), form, true, {}}},
         "/tmp/가람초.xlsx",
         "/tmp/가람초.xlsx: 절대 경로",
         "/tmp/가람초.xlsx: 절대 경로"},
        {"a device name",
         {{QStringLiteral("AUX.xlsx"), form, true, {}}},
         "AUX.xlsx",
         "AUX.xlsx: 장치 이름(AUX)",
         "AUX.xlsx: 장치 이름(AUX)"},
        {"a zip bomb", {bomb}, "폭탄.xlsx", "폭탄.xlsx: 압축률이", "압축률이"},
        {"a zip bomb whose headers lie", {lyingBomb}, "거짓.xlsx", "", "풀어 보니 압축률이 한도(200배)를 넘습니다"},
    };
    for (const Case& c : cases) {
        const QString zip = dir.filePath(QStringLiteral("hostile.zip"));
        fixtures::writeRawZip(zip, c.entries);
        const ArchiveListing listing = listArchiveWorkbooks(zip);
        if (*c.listed) {
            EXPECT_TRUE(listing.refusal.contains(QString::fromUtf8(c.listed)))
                << c.what << ": " << listing.refusal.toStdString();
            EXPECT_TRUE(listing.workbooks.isEmpty()) << c.what;
        }
        std::string bytes;
        const QString why = readArchiveEntry({zip, QString::fromUtf8(c.entry)}, bytes);
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.read))) << c.what << ": " << why.toStdString();
        EXPECT_TRUE(bytes.empty()) << c.what;
    }

    // Past the entry limit: refused before any entry is looked at.
    const QString many = dir.filePath(QStringLiteral("많음.zip"));
    fixtures::writeManyEmptyEntriesZip(many, 100000);
    EXPECT_EQ(listArchiveWorkbooks(many).refusal, QStringLiteral("압축 항목이 100000개로 한도(10000개)를 넘습니다"));

    // The unpacked total and one entry's size, with the limits lowered to show them on small files.
    const QString sizes = dir.filePath(QStringLiteral("크기.zip"));
    fixtures::writeRawZip(sizes, {large, {QStringLiteral("가람초.xlsx"), form, true, {}}});
    ArchiveLimits total;
    total.maxTotalBytes = 1 << 20;
    EXPECT_TRUE(listArchiveWorkbooks(sizes, total)
                    .refusal.startsWith(QStringLiteral("풀면 모두 1.0 MB를 넘어 한도를 넘습니다(큰.xlsx에서)")))
        << listArchiveWorkbooks(sizes, total).refusal.toStdString();
    ArchiveLimits entry;
    entry.maxEntryBytes = 1 << 20;
    EXPECT_EQ(listArchiveWorkbooks(sizes, entry).refusal,
              QStringLiteral("큰.xlsx: 풀면 2.0 MB로 한도(1.0 MB)를 넘습니다"));

    // Not a zip at all.
    const QString text = dir.filePath(QStringLiteral("글.zip"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip");
    file.close();
    EXPECT_EQ(listArchiveWorkbooks(text).refusal, QStringLiteral("zip 압축 파일이 아닙니다"));
}

} // namespace
} // namespace gatherly::testing
