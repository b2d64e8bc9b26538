// The engine over a folder of workbooks written by other programs: for each file, whether it opens,
// how many cells it reads, whether it saves again and reopens with the same cells, and which parts
// of the package the saved copy keeps. The folder is the first argument after the test options, or
// GATHERLY_CORPUS; without one the test is skipped. Figures go to standard output.
//
//   engine_corpus_test /path/to/workbooks        (or GATHERLY_CORPUS=/path engine_corpus_test)
#include "engine/xlsx/package.h"
#include "engine/xlsx/workbook_model.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using namespace gatherly::xlsx;

namespace {

QString g_folder;

struct Reading {
    size_t cells = 0;
    size_t sheets = 0;
};

Reading countCells(const WorkbookModel& book)
{
    Reading r;
    r.sheets = book.sheets.size();
    for (const auto& sheet : book.sheets)
        for (const Row& row : sheet->rows)
            for (const Cell& c : row.cells)
                r.cells += c.type != CellType::Empty || c.formula >= 0;
    return r;
}

std::set<std::string> partNames(PackageReader& package)
{
    std::set<std::string> names;
    for (std::string n : package.names()) {
        for (char& c : n)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!n.empty() && n.back() != '/')
            names.insert(n);
    }
    return names;
}

TEST(Corpus, OpensReadsAndSavesAgain)
{
    if (g_folder.isEmpty())
        g_folder = qEnvironmentVariable("GATHERLY_CORPUS");
    if (g_folder.isEmpty() || !QDir(g_folder).exists())
        GTEST_SKIP() << "no corpus folder (give it as an argument or in GATHERLY_CORPUS)";

    QStringList files;
    QDirIterator it(g_folder, {QStringLiteral("*.xlsx"), QStringLiteral("*.xlsm"), QStringLiteral("*.XLSX")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();

    int opened = 0, resaved = 0, cellsKept = 0, partsComplete = 0;
    size_t partsBefore = 0, partsAfter = 0;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray raw = f.readAll();
        std::string line = QDir(g_folder).relativeFilePath(path).toStdString();
        try {
            auto package = openZipPackage(std::string(raw.constData(), static_cast<size_t>(raw.size())));
            const std::set<std::string> before = partNames(*package);
            auto book = WorkbookModel::load(*package);
            ++opened;
            const Reading read = countCells(*book);
            line += "\topened\tsheets=" + std::to_string(read.sheets) + "\tcells=" + std::to_string(read.cells);
            const std::string saved = book->save();
            auto again = openZipPackage(saved);
            const std::set<std::string> after = partNames(*again);
            auto reread = WorkbookModel::load(*again);
            ++resaved;
            const Reading back = countCells(*reread);
            const bool same = back.cells == read.cells && back.sheets == read.sheets;
            cellsKept += same;
            EXPECT_TRUE(same) << line << ": the saved copy reads " << back.cells << " cells";
            std::string missing;
            size_t kept = 0;
            for (const std::string& p : before) {
                if (after.count(p))
                    ++kept;
                else
                    missing += " " + p;
            }
            partsBefore += before.size();
            partsAfter += kept;
            partsComplete += kept == before.size();
            line += "\tresaved\tparts " + std::to_string(kept) + "/" + std::to_string(before.size());
            if (!missing.empty())
                line += "\tmissing:" + missing;
        } catch (const PackageError& e) {
            line += "\trefused\t" + std::string(e.what());
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("files %lld, opened %d, re-saved and reopened %d, same cells %d, every part kept %d, "
                "parts kept %zu/%zu\n",
                static_cast<long long>(files.size()), opened, resaved, cellsKept, partsComplete, partsAfter,
                partsBefore);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        g_folder = QString::fromLocal8Bit(argv[1]);
    return RUN_ALL_TESTS();
}
