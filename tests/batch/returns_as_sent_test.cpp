// Returns as offices gather them: a hundred forms, thirty of them encrypted (Agile and Standard,
// under three passwords), twenty inside two zip archives with code page 949 names (no UTF-8 flag),
// ten in subfolders. Every method, run by the batch mode, comes to the same totals as over the same
// forms plain in one folder; a hostile archive beside them is named and left out.

#include "tests/fixtures/fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "xlsx/crypto/encrypted_package.h"
#include "xlsx/xlsx_automation.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace gatherly::testing {
namespace {

ProgramResult runBatch(const QStringList& arguments)
{
    return runProgram(QStringLiteral(GATHERLY_EXECUTABLE), arguments);
}

QString formName(int i)
{
    return QStringLiteral("학교%1.xlsx").arg(i, 2, 10, QLatin1Char('0'));
}

QByteArray formBytes(int i, const QString& scratch)
{
    fixtures::ReportFormOptions options;
    options.dataRows = 4;
    options.institution = QStringLiteral("%1초등학교").arg(i);
    options.seed = unsigned(i);
    fixtures::writeReportForm(scratch, options);
    QFile file(scratch);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

fixtures::RawNameZipEntry koreanEntry(const QString& name, const QByteArray& data)
{
    return fixtures::koreanWindowsEntry(name, data);
}

// The numbers of a result per sheet position and column, summed over its rows (the totals a
// method comes to, whatever the order of the workbooks), and its sheet count.
std::map<std::pair<int, int>, double> columnTotals(const QString& path)
{
    static const std::unique_ptr<ExcelAutomation> engine = createXlsxAutomation();
    ApplicationPtr app = engine->createApplication();
    WorkbookPtr book = app->openWorkbook(path);
    std::map<std::pair<int, int>, double> totals;
    totals[{0, 0}] = book->sheetCount();
    // Method C's sheets come in the list's order: their sum over all sheets is what must agree.
    for (int s = 1; s <= book->sheetCount(); ++s) {
        WorksheetPtr sheet = book->worksheet(s);
        const int position = s == 1 ? 1 : 2;
        for (int row = 1; row <= (s == 1 ? 1000 : 60); ++row)
            for (int column = 3; column <= 16; ++column) {
                const QVariant value =
                    sheet->range(QStringLiteral("%1%2").arg(QChar(u'A' + column - 1)).arg(row))->value();
                if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
                    value.typeId() == QMetaType::LongLong)
                    totals[{position, column}] += value.toDouble();
            }
    }
    app->quit();
    return totals;
}

TEST(ReturnsAsSent, EveryMethodComesToTheTotalsOfThePlainForms)
{
    TempFolder temp;
    const QString scratch = temp.filePath(QStringLiteral("scratch.xlsx"));
    const QString plain = temp.mkdir(QStringLiteral("plain/Example"));
    const QString packed = temp.mkdir(QStringLiteral("packed/Example"));
    std::vector<fixtures::RawNameZipEntry> first;
    std::vector<fixtures::RawNameZipEntry> second;
    const QStringList passwords{QStringLiteral("가람2026!"), QStringLiteral("east-region"), QStringLiteral("1234")};
    for (int i = 1; i <= 100; ++i) {
        const QByteArray bytes = formBytes(i, scratch);
        temp.write(QStringLiteral("plain/Example/") + formName(i), bytes);
        if (i <= 30)
            temp.write(
                QStringLiteral("packed/Example/") + formName(i),
                QByteArray::fromStdString(xlsx::crypto::encryptPackage(
                    bytes.toStdString(), passwords[i % 3],
                    i % 2 ? xlsx::crypto::EncryptionFormat::Agile : xlsx::crypto::EncryptionFormat::Standard, 10000)));
        else if (i <= 40)
            first.push_back(koreanEntry((i > 37 ? QStringLiteral("2반/") : QString()) + formName(i), bytes));
        else if (i <= 50)
            second.push_back(koreanEntry(formName(i), bytes));
        else if (i <= 55)
            temp.write(QStringLiteral("packed/Example/1지역/") + formName(i), bytes);
        else if (i <= 60)
            temp.write(QStringLiteral("packed/Example/2지역/하위/") + formName(i), bytes);
        else
            temp.write(QStringLiteral("packed/Example/") + formName(i), bytes);
    }
    const QString passwordFile = temp.filePath(QStringLiteral("passwords.txt"));
    temp.write(QStringLiteral("passwords.txt"), (passwords.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    fixtures::writeRawNameZip(packed + QStringLiteral("/보관함1.zip"), first);
    fixtures::writeRawNameZip(packed + QStringLiteral("/보관함2.zip"), second);
    // Left out: the result folder, a hidden folder, and an archive that points out of the folder.
    const QByteArray stray = formBytes(199, scratch);
    temp.write(QStringLiteral("packed/Example/Result/") + formName(199), stray);
    temp.write(QStringLiteral("packed/Example/.숨김/") + formName(198), stray);
    fixtures::writeRawNameZip(packed + QStringLiteral("/나쁨.zip"),
                              {koreanEntry(QStringLiteral("../") + formName(197), stray)});
    fixtures::writeExampleProject(temp.filePath(QStringLiteral("plain/Project")), plain);
    fixtures::writeExampleProject(temp.filePath(QStringLiteral("packed/Project")), packed);

    const QString refusal = QStringLiteral(
        "나쁨.zip: 압축 파일을 열지 않습니다. ../학교197.xlsx: 상위 폴더(..)를 가리키는 항목은 열지 않습니다");
    // Method E takes the choice kept beside its project instead of the option.
    QFile choice(temp.filePath(QStringLiteral("packed/Project/Example-E.listing")));
    ASSERT_TRUE(choice.open(QIODevice::WriteOnly));
    choice.write("subfolders=1\n");
    choice.close();
    for (const QString& project : {QStringLiteral("Example"), QStringLiteral("Example-B"), QStringLiteral("Example-C"),
                                   QStringLiteral("Example-E")}) {
        const QString plainOut = temp.filePath(QStringLiteral("plain-") + project + QStringLiteral(".xlsx"));
        const QString packedOut = temp.filePath(QStringLiteral("packed-") + project + QStringLiteral(".xlsx"));
        const ProgramResult a =
            runBatch({QStringLiteral("--run"),
                      temp.filePath(QStringLiteral("plain/Project/") + project + QStringLiteral(".gly")),
                      QStringLiteral("--out"), plainOut});
        ASSERT_EQ(a.exitCode, 0) << a.out.toStdString() << a.err.toStdString();
        QStringList arguments{QStringLiteral("--run"),
                              temp.filePath(QStringLiteral("packed/Project/") + project + QStringLiteral(".gly")),
                              QStringLiteral("--out"),
                              packedOut,
                              QStringLiteral("--passwords"),
                              passwordFile};
        if (project != QStringLiteral("Example-E"))
            arguments << QStringLiteral("--subfolders");
        const ProgramResult b = runBatch(arguments);
        ASSERT_EQ(b.exitCode, 0) << b.out.toStdString() << b.err.toStdString();
        EXPECT_TRUE(b.err.contains(refusal)) << b.err.toStdString();
        EXPECT_TRUE(b.out.contains(QStringLiteral("/보관함1.zip › 2반/학교38.xlsx파일을 수행중입니다")))
            << b.out.toStdString();
        EXPECT_TRUE(b.out.contains(QStringLiteral("/2지역/하위/학교60.xlsx파일을 수행중입니다")));
        EXPECT_FALSE(b.out.contains(QStringLiteral("학교199"))) << project.toStdString();
        EXPECT_FALSE(b.out.contains(QStringLiteral("학교198"))) << project.toStdString();

        const auto expected = columnTotals(plainOut);
        const auto got = columnTotals(packedOut);
        ASSERT_EQ(got.size(), expected.size()) << project.toStdString();
        EXPECT_GT(expected.size(), 10u) << project.toStdString();
        for (const auto& [at, total] : expected)
            EXPECT_NEAR(got.at(at), total, 1e-6)
                << project.toStdString() << " sheet " << at.first << " column " << at.second;
    }

    // Without the option or the choice, the subfolders stay out; the archives' forms are in.
    const ProgramResult top = runBatch(
        {QStringLiteral("--run"), temp.filePath(QStringLiteral("packed/Project/Example.gly")), QStringLiteral("--out"),
         temp.filePath(QStringLiteral("top.xlsx")), QStringLiteral("--passwords"), passwordFile});
    EXPECT_EQ(top.exitCode, 0) << top.err.toStdString();
    EXPECT_TRUE(top.out.contains(QStringLiteral("/보관함2.zip › 학교50.xlsx파일을 수행중입니다")))
        << top.out.toStdString();
    EXPECT_FALSE(top.out.contains(QStringLiteral("학교51"))) << top.out.toStdString();

    // Workbooks named on the command line by their path in the data folder, inside an archive, and
    // by a path that leads into a subfolder.
    const ProgramResult named = runBatch(
        {QStringLiteral("--run"), temp.filePath(QStringLiteral("packed/Project/Example.gly")), QStringLiteral("--out"),
         temp.filePath(QStringLiteral("named.xlsx")), QStringLiteral("1지역/학교51.xlsx"),
         QStringLiteral("보관함1.zip › 2반/학교39.xlsx"), packed + QStringLiteral("/2지역/하위/학교56.xlsx")});
    EXPECT_EQ(named.exitCode, 0) << named.out.toStdString() << named.err.toStdString();
    for (const QString& name : {QStringLiteral("/1지역/학교51.xlsx"), QStringLiteral("/보관함1.zip › 2반/학교39.xlsx"),
                                QStringLiteral("/2지역/하위/학교56.xlsx")})
        EXPECT_TRUE(named.out.contains(name + QStringLiteral("파일을 수행중입니다"))) << named.out.toStdString();
    // A name that leads out of the data folder is refused.
    const ProgramResult outside =
        runBatch({QStringLiteral("--check"), temp.filePath(QStringLiteral("packed/Project/Example.gly")),
                  temp.filePath(QStringLiteral("plain/Example/학교01.xlsx"))});
    EXPECT_EQ(outside.exitCode, 2) << outside.err.toStdString();
}

} // namespace
} // namespace gatherly::testing
