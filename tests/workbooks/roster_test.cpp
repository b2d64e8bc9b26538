// The roster, the matching of returns to institutions and the submission status, without a window.

#include "core/ansi_codepage.h"
#include "xlsx/xlsx_automation.h"
#include "tests/fixtures/roster_collection.h"
#include "tests/support/temp_folder.h"
#include "workbooks/file_lists.h"
#include "workbooks/submission_status.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace gatherly::testing {
namespace {

// Each written name must reduce to its normal form: spaces, brackets and the hyphen are dropped, a
// school-kind ending shortens to its first syllable (초등학교 to 초, 중학교 to 중, 고등학교 to 고, 유치원 to 유)
// even mid-name as in 마루초본교, Latin letters are lowercased, and a blank name gives the empty
// string.
TEST(RosterNames, NormalisedAsOfficesWriteThem)
{
    // The literals are UTF-8, so both sides go through QString::fromUtf8 before the comparison.
    const struct {
        const char* written;
        const char* normal;
    } cases[] = {
        {"가람초등학교", "가람초"},
        {"(가람 초등학교)", "가람초"},
        {"가람초", "가람초"},
        {"나래중학교", "나래중"},
        {"다온 고등학교", "다온고"},
        {"라온유치원", "라온유"},
        {"[마루]초등학교-본교", "마루초본교"},
        {"Seoul 초등학교", "seoul초"},
        {"  ", ""},
    };
    // The written form is streamed on failure, so the report names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(normalizeInstitutionName(QString::fromUtf8(c.written)), QString::fromUtf8(c.normal)) << c.written;
}

// Entries carry only a name, with empty code and aliases and row 0, so entry i is the i-th name
// given.
Roster rosterOf(const QStringList& names)
{
    Roster roster;
    for (const QString& name : names)
        roster.entries << RosterEntry{name, {}, {}, 0};
    return roster;
}

TEST(RosterMatching, FileNamesCellsAndAmbiguity)
{
    // Indexes 0 to 4 in this order; 가람중 and 가람중앙초등학교 share a leading 가람중 so the longest-name rule
    // can be seen.
    Roster roster =
        rosterOf({QStringLiteral("가람초등학교"), QStringLiteral("가람중"), QStringLiteral("가람중앙초등학교"),
                  QStringLiteral("나래고등학교"), QStringLiteral("한빛유치원")});
    // A file name made of exactly this seven-digit run matches entry 3 by code.
    roster.entries[3].code = QStringLiteral("7010123");
    // The alias normalises to 한빛병설유, which is what "한빛 병설 유치원" also reduces to, so that file
    // matches only through the alias.
    roster.entries[4].aliases = {QStringLiteral("한빛병설유치원")};
    // One matcher serves every case below, file names and cell texts alike.
    const RosterMatcher matcher(roster);
    const struct {
        const char* fileName;
        // Negative values are sentinels, never roster indexes.
        int entry; // -1: none; -2: ambiguous
        const char* how;
    } cases[] = {
        {"가람초_학생현황.xlsx", 0, "파일명"},
        {"(가람초등학교) 학생현황 수정본.xlsx", 0, "파일명"},
        {"2026 학생현황-가람중.xlsx", 1, "파일명"},
        // The longest name found wins: 가람중앙초 holds 가람중.
        {"가람중앙초 학생현황.xlsx", 2, "파일명"},
        {"7010123.xlsx", 3, "파일명(코드)"},
        {"나래고_70101234.xlsx", 3, "파일명"}, // a longer digit run is no code
        {"한빛 병설 유치원.xlsx", 4, "파일명(별칭)"},
        {"가람초 가람중 합본.xlsx", -2, nullptr},
        {"은하수초_학생현황.xlsx", -1, nullptr},
        {"초.xlsx", -1, nullptr},
    };
    for (const auto& c : cases) {
        const RosterMatch match = matcher.matchFileName(QString::fromUtf8(c.fileName));
        SCOPED_TRACE(c.fileName);
        // Two roster names in one file name give an ambiguous match whose candidates are the
        // entries 0 and 1, in roster order.
        if (c.entry == -2) {
            EXPECT_TRUE(match.ambiguous());
            EXPECT_EQ(match.candidates, (QList<int>{0, 1}));
        } else {
            // On failure the match's explanation is printed beside the wrong index.
            EXPECT_EQ(match.entry, c.entry) << match.how.toStdString();
        }
        // Cases with a null how check only the entry, since no match has an explanation to
        // compare.
        if (c.how) {
            EXPECT_EQ(match.how, QString::fromUtf8(c.how));
        }
    }

    // The identity cell: a label before the name is passed over; the whole text must name one.
    EXPECT_EQ(matcher.matchCellText(QStringLiteral("학교명: 가람 초등학교"), QStringLiteral("C3")).entry, 0);
    // A cell match explains itself as 식별셀 followed by the address passed in, not one found by the
    // matcher.
    EXPECT_EQ(matcher.matchCellText(QStringLiteral("가람중"), QStringLiteral("C3")).how, QStringLiteral("식별셀 C3"));
    // The label ends with a full-width colon here, and two names after it make the match
    // ambiguous.
    EXPECT_TRUE(matcher.matchCellText(QStringLiteral("기관명：가람초, 가람중"), QStringLiteral("C3")).ambiguous());
    // A label with nothing after it names no institution, so nothing matches.
    EXPECT_FALSE(matcher.matchCellText(QStringLiteral("학교명:"), QStringLiteral("C3")).matched());
}

// The temp folder is declared before the path and fixture fields, so it exists when the
// constructor body fills its data subfolder.
struct Collection {
    Collection(bool anonymous = false)
    {
        folder = temp.mkdir(QStringLiteral("data"));
        // The anonymous flag goes straight to the fixture; the identity-cell test passes true.
        collection = fixtures::writeRosterCollection(folder, anonymous);
    }
    TempFolder temp;
    QString folder;
    fixtures::RosterCollection collection;
};

void expectCollectionStatus(const fixtures::RosterCollection& collection, const Roster& roster,
                            const SubmissionStatus& status)
{
    // Asserting the size first stops the loop below from reading a list of the wrong length; the
    // counts line adds up as 52 sent plus 8 missing making 60, with 3 duplicates counted among the
    // 52.
    ASSERT_EQ(status.institutions.size(), 60);
    EXPECT_EQ(status.countsLine(), QStringLiteral("60곳 중 52곳 제출, 미제출 8, 중복 3, 명단 외 2, 모호 1"));
    EXPECT_FALSE(status.complete());
    // Every institution is turned back into its roster name, which is the key into each fixture
    // table.
    for (const InstitutionStatus& institution : status.institutions) {
        const QString name = roster.entries.at(institution.entry).name;
        SCOPED_TRACE(name.toStdString() + " " + institution.how.toStdString());
        // A missing institution has no chosen file, so only its state is checked.
        if (collection.missing.contains(name)) {
            EXPECT_EQ(institution.state, SubmissionState::Missing);
            continue;
        }
        EXPECT_EQ(institution.chosen, collection.chosen.at(name));
        const auto others = collection.others.find(name);
        if (others == collection.others.end()) {
            EXPECT_EQ(institution.state, SubmissionState::Submitted);
            continue;
        }
        // An institution with other files is a duplicate; its sameContent must hold the fixture's
        // same-content file exactly when that file is among its others.
        EXPECT_EQ(institution.state, SubmissionState::Duplicate);
        EXPECT_EQ(institution.others, others->second);
        EXPECT_EQ(institution.sameContent.contains(collection.sameContentOther),
                  others->second.contains(collection.sameContentOther));
    }
    // Unmatched returns are split by their ambiguous flag, keeping their order for the comparison.
    QStringList outside, ambiguous;
    for (const UnmatchedReturn& unmatched : status.unmatched)
        (unmatched.ambiguous ? ambiguous : outside) << unmatched.name;
    EXPECT_EQ(outside, collection.outside);
    EXPECT_EQ(ambiguous, QStringList{collection.ambiguous});
}

// Row 0 of the fixture rows is the header and is skipped; column 0 is the name, column 1 the code,
// and row is i + 1 so the first data line is row 2 under a header on row 1.
Roster rosterOfCollection(const fixtures::RosterCollection& collection)
{
    Roster roster;
    const QList<QStringList> rows = fixtures::rosterRows(collection);
    for (qsizetype i = 1; i < rows.size(); ++i)
        roster.entries << RosterEntry{rows.at(i).at(0), rows.at(i).at(1), {}, int(i + 1)};
    return roster;
}

TEST(SubmissionStatus, EveryStatusThroughFileNames)
{
    const Collection c;
    const Roster roster = rosterOfCollection(c.collection);
    // One automation reads every workbook of the folder for the status.
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const QStringList names = listDataFolderWorkbooks(c.folder);
    // The listing must find every file the fixture wrote, or the status counts mean nothing.
    ASSERT_EQ(names.size(), c.collection.fileCount);
    // An empty identity cell leaves the file names alone to decide each match.
    const SubmissionStatus status =
        collectSubmissionStatus(roster, c.folder, names, QStringLiteral("학교현황"), QString(), *automation);
    expectCollectionStatus(c.collection, roster, status);

    // The chosen files in roster order; two files of one institution in a list are named.
    const QStringList chosen = status.chosenFiles();
    // One chosen file for each of the 52 submitted institutions.
    ASSERT_EQ(chosen.size(), 52);
    EXPECT_EQ(chosen.first(), c.collection.chosen.at(roster.entries.at(0).name));
    // The chosen list names no institution twice, while the full listing does so for exactly
    // three, the first being roster entry 0.
    EXPECT_TRUE(institutionsListedTwice(roster, status, chosen).isEmpty());
    const auto twice = institutionsListedTwice(roster, status, names);
    ASSERT_EQ(twice.size(), 3);
    EXPECT_EQ(twice.first().first, roster.entries.at(0).name);

    // The reminder text names the eight that have not sent, with their codes.
    const QStringList missing = missingAsText(roster, status).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(missing.size(), 8);
    EXPECT_EQ(missing.first(),
              roster.entries.at(52).name + QStringLiteral(" (") + roster.entries.at(52).code + QStringLiteral(")"));
}

// The anonymous collection is passed to the fixture, and cell A3 of each workbook is read to match
// it.
TEST(SubmissionStatus, EveryStatusThroughTheIdentityCell)
{
    const Collection c(true);
    const Roster roster = rosterOfCollection(c.collection);
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const SubmissionStatus status =
        collectSubmissionStatus(roster, c.folder, listDataFolderWorkbooks(c.folder), QStringLiteral("학교현황"),
                                QStringLiteral("A3"), *automation);
    expectCollectionStatus(c.collection, roster, status);
    EXPECT_TRUE(status.institutions.first().how.startsWith(QStringLiteral("식별셀 A3")));

    // A sheet that is not there: the file name decides, and the line says why.
    const SubmissionStatus noSheet =
        collectSubmissionStatus(roster, c.folder, {QStringLiteral("제출01.xlsx")}, QStringLiteral("없는시트"),
                                QStringLiteral("A3"), *automation);
    ASSERT_EQ(noSheet.unmatched.size(), 1);
    EXPECT_TRUE(noSheet.unmatched.first().how.contains(QStringLiteral("식별셀 A3을 읽을 수 없습니다")));
}

TEST(Roster, EveryFormatGivesTheSameRoster)
{
    // This folder, separate from the collection's, holds the roster files in each format.
    TempFolder temp;
    const Collection c;
    const QList<QStringList> rows = fixtures::rosterRows(c.collection);
    QString csv, txt;
    // The CSV lines end with CR LF and the text lines with LF, with tabs between fields.
    for (const QStringList& row : rows) {
        csv += row.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        txt += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    const QString xlsx = temp.filePath(QStringLiteral("명단.xlsx"));
    fixtures::writeRosterWorkbook(xlsx, rows);
    // The assertion checks that the conversion produced the bytes named in its message, so the
    // cp949 file is really not UTF-8.
    const QByteArray cp949 = toAnsi(csv);
    ASSERT_TRUE(cp949.contains(QByteArray("\x8C\x63"))) << "똠 in code page 949";
    // Five files hold the same rows: a workbook, UTF-8 CSV, CSV with a byte order mark, code-page
    // CSV and tab-separated text.
    const QStringList paths = {xlsx, temp.write(QStringLiteral("utf8.csv"), csv.toUtf8()),
                               temp.write(QStringLiteral("bom.csv"), "\xEF\xBB\xBF" + csv.toUtf8()),
                               temp.write(QStringLiteral("cp949.csv"), cp949),
                               temp.write(QStringLiteral("명단.txt"), txt.toUtf8())};
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const Roster expected = rosterOfCollection(c.collection);
    const QStringList names = listDataFolderWorkbooks(c.folder);
    // Each format must give the same 60 names and codes and lead to the same submission status.
    for (const QString& path : paths) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        const RosterRead read = readRoster(path, *automation);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        ASSERT_EQ(read.roster.entries.size(), 60);
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(read.roster.entries.at(i).name, expected.entries.at(i).name);
            EXPECT_EQ(read.roster.entries.at(i).code, expected.entries.at(i).code);
        }
        const SubmissionStatus status =
            collectSubmissionStatus(read.roster, c.folder, names, QStringLiteral("학교현황"), QString(), *automation);
        expectCollectionStatus(c.collection, read.roster, status);
    }
}

TEST(Roster, BlankRowsDuplicatesHeadlessAndBrokenFiles)
{
    TempFolder temp;
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    // No header: the first line is a name; blank lines go; a name given twice counts once, noted.
    const RosterRead plain =
        readRoster(temp.write(QStringLiteral("a.txt"), "가람초등학교\n\n  \n나래중학교\n가람초등학교\n"), *automation);
    ASSERT_TRUE(plain.ok);
    ASSERT_EQ(plain.roster.entries.size(), 2);
    EXPECT_EQ(plain.roster.entries.at(1).name, QStringLiteral("나래중학교"));
    EXPECT_EQ(plain.roster.entries.at(1).row, 4);
    ASSERT_EQ(plain.roster.notes.size(), 1);
    EXPECT_TRUE(plain.roster.notes.first().startsWith(QStringLiteral("5행: 가람초등학교")));

    // Quoted CSV fields and aliases.
    const RosterRead quoted = readRoster(
        temp.write(QStringLiteral("b.csv"), "학교명,별칭,코드\n\"한빛유치원\",\"한빛병설유, 한빛유치\",\"7010001\"\n"),
        *automation);
    ASSERT_TRUE(quoted.ok);
    EXPECT_EQ(quoted.roster.entries.first().aliases,
              (QStringList{QStringLiteral("한빛병설유"), QStringLiteral("한빛유치")}));
    EXPECT_EQ(quoted.roster.entries.first().code, QStringLiteral("7010001"));

    // Refused by name: a missing file, a broken workbook, a workbook renamed .csv, an empty list, a
    // file of another kind.
    const struct {
        QString path;
        const char* reason;
    } broken[] = {
        {temp.filePath(QStringLiteral("없음.xlsx")), "파일이 없습니다"},
        {temp.write(QStringLiteral("깨짐.xlsx"), "PK\x03\x04 not a zip"), ""},
        {temp.write(QStringLiteral("이진.csv"), QByteArray("PK\x03\x04\0\0\0", 7)), "텍스트 파일이 아닙니다"},
        {temp.write(QStringLiteral("빈.csv"), "기관명,코드\n\n"), "기관 이름이 하나도 없습니다"},
        {temp.write(QStringLiteral("명단.pdf"), "%PDF"), ".xlsx, .csv 또는 .txt"},
    };
    for (const auto& b : broken) {
        const RosterRead read = readRoster(b.path, *automation);
        SCOPED_TRACE(b.path.toStdString());
        EXPECT_FALSE(read.ok);
        // Every refusal starts with the file's path and the same sentence, whatever the reason.
        EXPECT_TRUE(read.error.startsWith(b.path + QStringLiteral(": 제출 명단을 읽을 수 없습니다.")))
            << read.error.toStdString();
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(b.reason))) << read.error.toStdString();
    }
}

TEST(Roster, FiveThousandNames)
{
    TempFolder temp;
    QList<QStringList> rows{{QStringLiteral("기관명"), QStringLiteral("코드")}};
    for (int i = 0; i < 5000; ++i)
        rows << QStringList{QStringLiteral("기관%1초등학교").arg(i, 4, 10, QLatin1Char('0')),
                            QString::number(8000000 + i)};
    const QString path = temp.filePath(QStringLiteral("큰명단.xlsx"));
    fixtures::writeRosterWorkbook(path, rows);
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    const RosterRead read = readRoster(path, *automation);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    ASSERT_EQ(read.roster.entries.size(), 5000);
    const RosterMatcher matcher(read.roster);
    // 기관4999초 is the normal form of the last name, index 4999; code 8000123 is 8000000 + 123, so
    // entry 123.
    EXPECT_EQ(matcher.matchFileName(QStringLiteral("기관4999초_현황.xlsx")).entry, 4999);
    EXPECT_EQ(matcher.matchFileName(QStringLiteral("8000123.xlsx")).entry, 123);
}

TEST(RosterSettings, SideFileBesideTheProject)
{
    TempFolder temp;
    const QString project = temp.filePath(QStringLiteral("학생현황.gly"));
    // Before any save there is no side file, so nothing loads.
    EXPECT_FALSE(loadRosterSettings(project));
    // The side file takes the project's name with the .roster suffix; the cell is given in lower
    // case.
    saveRosterSettings(project, {temp.filePath(QStringLiteral("명단/명단.xlsx")), QStringLiteral("c3")});
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("학생현황.roster"))));
    const std::optional<RosterSettings> loaded = loadRosterSettings(project);
    ASSERT_TRUE(loaded);
    // Inside the project's folder the roster is kept relative, so a copied folder keeps working.
    EXPECT_EQ(loaded->rosterFile, QStringLiteral("명단/명단.xlsx"));
    // The identity cell comes back in upper case.
    EXPECT_EQ(loaded->identityCell, QStringLiteral("C3"));
    // Resolving joins the stored relative path to the project's folder.
    EXPECT_EQ(resolveRosterFile(project, loaded->rosterFile), temp.filePath(QStringLiteral("명단/명단.xlsx")));
    // Saving empty settings removes the side file rather than writing an empty one.
    saveRosterSettings(project, {});
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("학생현황.roster"))));
}

} // namespace
} // namespace gatherly::testing
