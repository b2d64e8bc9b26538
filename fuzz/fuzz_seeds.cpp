// Writes the seed corpora of the fuzz targets, made by the fixture generator:
//   fuzz_seeds DIR   ->  DIR/package, DIR/xml_parts, DIR/formula, DIR/archive, DIR/encrypted
#include "xlsx/crypto/encrypted_package.h"
#include "xlsx/package.h"
#include "tests/fixtures/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

using namespace gatherly;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    try {
        const QDir root(QString::fromLocal8Bit(argv[1]));
        for (const char* sub : {"package", "xml_parts", "formula", "archive", "encrypted"})
            root.mkpath(QString::fromLatin1(sub));
        const QString packages = root.filePath(QStringLiteral("package"));

        fixtures::ReportFormOptions small;
        small.dataRows = 4;
        fixtures::writeReportForm(packages + QStringLiteral("/form.xlsx"), small);
        fixtures::ReportFormOptions rich = small;
        rich.decorations = true;
        rich.sheetReferences = true;
        rich.protectSheet = true;
        fixtures::writeReportForm(packages + QStringLiteral("/decorated.xlsx"), rich);
        // The small hostile files (the large ones would only slow every run down).
        for (auto kind : {fixtures::HostileKind::MalformedSheetXml, fixtures::HostileKind::DoctypeEntities,
                          fixtures::HostileKind::NoWorkbookPart, fixtures::HostileKind::ColumnPastLimit,
                          fixtures::HostileKind::RowPastLimit, fixtures::HostileKind::DuplicateSheetPart,
                          fixtures::HostileKind::NotANumber, fixtures::HostileKind::RowHeights,
                          fixtures::HostileKind::InfiniteHeight, fixtures::HostileKind::OverlappingMerges,
                          fixtures::HostileKind::DotSheetName, fixtures::HostileKind::DuplicateEntries,
                          fixtures::HostileKind::DotDotEntry})
            fixtures::writeHostile(packages + QStringLiteral("/hostile_%1.xlsx").arg(fixtures::hostileName(kind)),
                                   kind);

        // Archives as offices get them: code page 949 names without the UTF-8 flag, a folder inside,
        // a zip inside the zip; and one with a ".." name.
        const QByteArray form = readFile(packages + QStringLiteral("/form.xlsx"));
        fixtures::writeRawNameZip(root.filePath(QStringLiteral("archive/korean.zip")),
                                  {fixtures::koreanWindowsEntry(QStringLiteral("가람초.xlsx"), form),
                                   fixtures::koreanWindowsEntry(QStringLiteral("1지역/다솜초.xlsx"), form),
                                   fixtures::koreanWindowsEntry(QStringLiteral("묶음.zip"), "PK")});
        fixtures::writeRawZip(root.filePath(QStringLiteral("archive/dotdot.zip")),
                              {{QStringLiteral("../가람초.xlsx"), form, true, {}}});
        // The small form encrypted under the fuzz target's password, in both formats (few rounds).
        const std::string plain = form.toStdString();
        writeFile(root.filePath(QStringLiteral("encrypted/agile.xlsx")),
                  QByteArray::fromStdString(xlsx::crypto::encryptPackage(plain, QStringLiteral("fuzz"),
                                                                         xlsx::crypto::EncryptionFormat::Agile, 1)));
        writeFile(root.filePath(QStringLiteral("encrypted/standard.xlsx")),
                  QByteArray::fromStdString(xlsx::crypto::encryptPackage(plain, QStringLiteral("fuzz"),
                                                                         xlsx::crypto::EncryptionFormat::Standard)));

        // Parts of the decorated form, each behind the byte that picks its place in fuzz_xml_parts.
        const char* const places[] = {"[Content_Types].xml",      "_rels/.rels",
                                      "xl/workbook.xml",          "xl/_rels/workbook.xml.rels",
                                      "xl/worksheets/sheet1.xml", "xl/worksheets/_rels/sheet1.xml.rels",
                                      "xl/drawings/drawing1.xml", "xl/worksheets/sheet2.xml",
                                      "xl/sharedStrings.xml",     "xl/styles.xml"};
        auto package = xlsx::openZipPackage(readFile(packages + QStringLiteral("/decorated.xlsx")).toStdString());
        for (size_t i = 0; i < std::size(places); ++i) {
            if (!package->contains(places[i]))
                continue;
            QByteArray seed(1, static_cast<char>(i));
            seed += QByteArray::fromStdString(package->read(places[i]));
            writeFile(root.filePath(QStringLiteral("xml_parts/part%1.bin").arg(i)), seed);
        }

        const char* const formulas[] = {
            "SUM(C7:N7)",
            "학교1!A1+'학교 2'!$B$2",
            "SUM(학교1:학교 2!C7)",
            "IF(A1>0,\"양수\",\"\")&TEXT(B2,\"0.0\")",
            "ROUND(AVERAGE($A$1:A5)*100%,2)",
            "FOO(A1,RAND())+RADIANS(B3)-C3*0.5",
            "'.a'!A2+A:A+1:1",
            "-(--A1)^2",
            "[1]Sheet1!A1+Table1[[#This Row],[Amount]]",
            "#REF!+#DIV/0!",
            "1E+3-0.5E-2",
            "_xlfn.XLOOKUP(A1,B:B,C:C)",
            "'A1'!B2",
            "SUM((A1,B2))",
            "A1 B2",
        };
        int n = 0;
        for (const char* f : formulas)
            writeFile(root.filePath(QStringLiteral("formula/f%1.txt").arg(n++)), QByteArray("\x01\x01", 2) + f);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
