// The engine over a folder of workbooks written by other programs: for each file, whether it opens,
// how many cells it reads, whether it saves again and reopens with the same cells, which parts of
// the package the saved copy keeps, whether its first sheet pasted into a new workbook (as method B
// gathers a source) reads back with every value, and whether a block of the report form appended to
// its first sheet (as method B appends to an existing result) reads back with every carried part. The folder is the
// first argument after the test options, or GATHERLY_CORPUS; without one the test is skipped. Figures go to standard
// output.
//
// Two counts of parts: by name (a renamed sheet part counts as lost there), and by content: every
// part that a relationship reaches and that the engine does not write itself (drawings, charts,
// comments, pictures, core properties, custom XML...) must be in the saved copy byte for byte (a
// Strict part in its transitional form), under whatever name. Parts that nothing reaches are not part of the workbook;
// saving drops them.
//
//   engine_corpus_test /path/to/workbooks        (or GATHERLY_CORPUS=/path engine_corpus_test)
//   GATHERLY_CORPUS_KEEP=/folder engine_corpus_test ...   also keeps each result (appended, gathered-…) there
#include "xlsx/package.h"
#include "xlsx/xlsx_automation.h"
#include "xlsx/workbook_model.h"
#include "xlsx/xml_util.h"
#include "tests/fixtures/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdio>
#include <deque>
#include <map>
#include <set>

using namespace gatherly;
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

// A part name as a lookup key: either separator, no leading '/', any case, ".." resolved.
std::string partKey(std::string name)
{
    for (char& c : name)
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> segments;
    size_t at = 0;
    while (at <= name.size()) {
        const size_t slash = std::min(name.find('/', at), name.size());
        const std::string s = name.substr(at, slash - at);
        if (s == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!s.empty() && s != ".") {
            segments.push_back(s);
        }
        at = slash + 1;
    }
    std::string key;
    for (const std::string& s : segments)
        key += (key.empty() ? "" : "/") + s;
    return key;
}

// The parts that relationships reach from the package's own, by key, with the type of the
// relationship that reached each first.
std::map<std::string, std::string> reachableParts(PackageReader& package)
{
    std::map<std::string, std::string> names; // key -> name in the archive
    for (const std::string& n : package.names())
        names.emplace(partKey(n), n);
    std::map<std::string, std::string> reached;
    std::deque<std::string> queue{""};
    while (!queue.empty()) {
        const std::string source = queue.front();
        queue.pop_front();
        const size_t slash = source.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : source.substr(0, slash + 1);
        const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
        auto rels = names.find(partKey(folder + "_rels/" + file + ".rels"));
        if (rels == names.end())
            continue;
        std::string text = package.read(rels->second);
        pugi::xml_document doc;
        if (!doc.load_buffer_inplace(text.data(), text.size()))
            continue;
        for (pugi::xml_node r : doc.document_element().children()) {
            if (std::string_view(r.attribute("TargetMode").value()) == "External")
                continue;
            const std::string target = r.attribute("Target").value();
            const std::string key =
                !target.empty() && (target[0] == '/' || target[0] == '\\') ? partKey(target) : partKey(folder + target);
            if (!names.count(key) || reached.count(key))
                continue;
            reached.emplace(key, r.attribute("Type").value());
            queue.push_back(key);
        }
    }
    return reached;
}

// Parts the engine writes itself from its model.
bool writtenByTheEngine(const std::string& relationshipType)
{
    for (const char* t :
         {"/officeDocument", "/worksheet", "/styles", "/sharedStrings", "/calcChain", "/extended-properties"})
        if (relationshipType.ends_with(t))
            return true;
    return false;
}

// Cells holding something in rows `first` to `last` of a sheet.
size_t cellsIn(const Sheet& sheet, int first, int last)
{
    size_t n = 0;
    for (const Row& row : sheet.rows)
        if (row.index >= first && row.index <= last)
            for (const Cell& c : row.cells)
                n += c.type != CellType::Empty;
    return n;
}

struct Carried {
    size_t carried = 0, found = 0;
};

// How many of the parts of `source` that a relationship reaches and the engine carries (rather than
// writes) are in `saved` byte for byte (a Strict part in its transitional form); the others'
// names go to `lost`.
Carried carriedInto(PackageReader& source, PackageReader& saved, std::string* lost)
{
    std::map<std::string, std::string> sourceNames;
    for (const std::string& n : source.names())
        sourceNames.emplace(partKey(n), n);
    std::multiset<std::string> savedData;
    for (const std::string& n : saved.names())
        if (!n.ends_with(".rels") && n != "[Content_Types].xml")
            savedData.insert(saved.read(n));
    Carried c;
    for (const auto& [key, type] : reachableParts(source)) {
        if (writtenByTheEngine(type))
            continue;
        ++c.carried;
        std::string data = source.read(sourceNames.at(key));
        strictToTransitional(data);
        auto it = savedData.find(data);
        if (it != savedData.end()) {
            ++c.found;
            savedData.erase(it);
        } else {
            *lost += " " + key;
        }
    }
    return c;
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

    // The block appended to each workbook: data rows 7 to 10 of the small report form.
    QTemporaryDir work;
    const QString formPath = work.filePath(QStringLiteral("form.xlsx"));
    fixtures::ReportFormOptions small;
    small.dataRows = 4;
    fixtures::writeReportForm(formPath, small);
    constexpr int kBlockRows = 4;
    size_t blockCells = 0;
    {
        QFile form(formPath);
        ASSERT_TRUE(form.open(QIODevice::ReadOnly));
        const QByteArray bytes = form.readAll();
        auto package = openZipPackage(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
        auto model = WorkbookModel::load(*package);
        blockCells = cellsIn(*model->sheets.at(static_cast<size_t>(model->sheetIndex("학교현황"))), 7, 10);
    }
    auto automation = createXlsxAutomation();
    auto app = automation->createApplication();
    auto formBook = app->openWorkbook(formPath);
    auto formSheet = formBook->worksheet(QStringLiteral("학교현황"));
    int appendedTried = 0, appendedRight = 0, gatheredTried = 0, gatheredRight = 0;
    // A first sheet of more cells than this is not gathered as a source (it only takes time).
    constexpr size_t kMaxSourceCells = 300000;
    // GATHERLY_CORPUS_KEEP names a folder that keeps each result workbook (to validate them).
    const QString keepFolder = qEnvironmentVariable("GATHERLY_CORPUS_KEEP");

    int opened = 0, resaved = 0, cellsKept = 0, partsComplete = 0, contentComplete = 0;
    size_t partsBefore = 0, partsAfter = 0, contentBefore = 0, contentAfter = 0;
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

            // The same by content: each reachable part the engine carries is in the copy as it was.
            auto source = openZipPackage(std::string(raw.constData(), static_cast<size_t>(raw.size())));
            std::string lost;
            const Carried carriedParts = carriedInto(*source, *again, &lost);
            const size_t carried = carriedParts.carried, found = carriedParts.found;
            contentBefore += carried;
            contentAfter += found;
            contentComplete += found == carried;
            line += "\tcarried " + std::to_string(found) + "/" + std::to_string(carried);
            if (!lost.empty())
                line += "\tchanged or lost:" + lost;

            const Sheet& first = *book->sheets.front();
            QFile in(work.filePath(QStringLiteral("in.xlsx")));
            if (!in.open(QIODevice::WriteOnly) || in.write(raw) != raw.size())
                throw PackageError("cannot write a copy");
            in.close();

            // As a source of method B: what the first worksheet holds, pasted into a new workbook,
            // saved and read back with every value.
            if (const size_t values = cellsIn(first, 1, kMaxRows); values <= kMaxSourceCells) {
                const QString out = work.filePath(QStringLiteral("gathered.xlsx"));
                try {
                    auto from = app->openWorkbook(in.fileName());
                    auto gathered = app->addWorkbook();
                    from->worksheet(1)->usedRange()->copy();
                    gathered->worksheet(1)->range(QStringLiteral("A1"))->select();
                    gathered->worksheet(1)->paste();
                    gathered->saveAs(out);
                    gathered->close();
                    from->close();
                    QFile result(out);
                    if (!result.open(QIODevice::ReadOnly))
                        throw PackageError("the gathered workbook was not written");
                    const QByteArray bytes = result.readAll();
                    auto back = WorkbookModel::load(
                        *openZipPackage(std::string(bytes.constData(), static_cast<size_t>(bytes.size()))));
                    const size_t pasted = cellsIn(*back->sheets.front(), 1, kMaxRows);
                    const bool right = pasted == values;
                    ++gatheredTried;
                    gatheredRight += right;
                    EXPECT_TRUE(right) << line << ": gathered " << pasted << " values of " << values;
                    if (!keepFolder.isEmpty())
                        QFile::copy(
                            out, QDir(keepFolder).filePath(QStringLiteral("gathered-") + QFileInfo(path).fileName()));
                    line += std::string("\tas a source ") + (right ? "right" : "WRONG");
                } catch (const AutomationError& e) {
                    ++gatheredTried;
                    ADD_FAILURE() << line << ": gathering failed: " << e.what();
                    line += "\tgathering failed\t" + std::string(e.what());
                }
            }

            // As the workbook that method B appends to: the form's block pasted two rows under what
            // its first worksheet holds, saved, and read back with the block and every carried part.
            const int below = first.rows.empty() ? 1 : first.rows.back().index + 2;
            if (below + kBlockRows - 1 > kMaxRows) {
                std::printf("%s\tnot appended: the first sheet reaches its last row\n", line.c_str());
                continue;
            }
            const QString out = work.filePath(QStringLiteral("appended.xlsx"));
            try {
                auto target = app->openWorkbook(in.fileName());
                formSheet->range(QStringLiteral("A7:P10"))->copy();
                auto sheet = target->worksheet(1);
                sheet->cells(below, 1)->select();
                sheet->paste();
                target->saveAs(out);
                target->close();
                QFile result(out);
                if (!result.open(QIODevice::ReadOnly))
                    throw PackageError("the appended workbook was not written");
                const QByteArray bytes = result.readAll();
                auto appendedPackage =
                    openZipPackage(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
                auto appended = WorkbookModel::load(*appendedPackage);
                const size_t cells = cellsIn(*appended->sheets.front(), below, below + kBlockRows - 1);
                std::string lostAppending;
                const Carried kept = carriedInto(*source, *appendedPackage, &lostAppending);
                const bool right = cells == blockCells && kept.found == kept.carried;
                appendedRight += right;
                ++appendedTried;
                EXPECT_TRUE(right) << line << ": appended block reads " << cells << " cells of " << blockCells
                                   << ", parts lost:" << lostAppending;
                if (!keepFolder.isEmpty())
                    QFile::copy(out, QDir(keepFolder).filePath(QFileInfo(path).fileName()));
                line += std::string("\tappended ") + (right ? "right" : "WRONG") + "\tcarried " +
                        std::to_string(kept.found) + "/" + std::to_string(kept.carried);
            } catch (const AutomationError& e) {
                ++appendedTried;
                ADD_FAILURE() << line << ": appending failed: " << e.what();
                line += "\tappend failed\t" + std::string(e.what());
            }
        } catch (const PackageError& e) {
            line += "\trefused\t" + std::string(e.what());
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("files %lld, opened %d, re-saved and reopened %d, same cells %d, every part kept %d, "
                "parts kept %zu/%zu; by content: every carried part kept %d, carried parts kept %zu/%zu; "
                "appended to %d, right %d; gathered as a source %d, right %d\n",
                static_cast<long long>(files.size()), opened, resaved, cellsKept, partsComplete, partsAfter,
                partsBefore, contentComplete, contentAfter, contentBefore, appendedTried, appendedRight, gatheredTried,
                gatheredRight);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        g_folder = QString::fromLocal8Bit(argv[1]);
    return RUN_ALL_TESTS();
}
