#include "fuzz/fuzz_support.h"

#include "xlsx/formula.h"
#include "xlsx/package.h"
#include "xlsx/xml_util.h"

#include <cstdio>
#include <cstdlib>

namespace gatherly::fuzz {

using namespace gatherly::xlsx;

std::unique_ptr<WorkbookModel> load(std::string bytes)
{
    try {
        LoadBudget budget(LoadBudget::forFile(bytes.size()));
        auto package = openZipPackage(std::move(bytes));
        return WorkbookModel::load(*package);
    } catch (const PackageError&) {
        return nullptr;
    }
}

namespace {

[[noreturn]] void failure(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

void exercise(WorkbookModel& book)
{
    size_t formulaBytes = 0;
    for (const auto& sheet : book.sheets)
        for (const Row& row : sheet->rows)
            for (const Cell& c : row.cells)
                if (c.formula >= 0 && formulaBytes < (size_t(64) << 20))
                    formulaBytes += sheet->formulaText(row.index, c).size();
    // A copy of the first sheet within the workbook brings its parts under new names.
    auto copy = std::make_shared<Sheet>(*book.sheets.front());
    copy->name = "fuzz copy";
    book.adoptParts(book, copy->rels);
    book.sheets.push_back(copy);
    std::string saved;
    try {
        saved = book.save();
    } catch (const PackageError& e) {
        failure("the engine could not save what it read", e.what());
    }
    try {
        LoadBudget budget(LoadBudget::forFile(saved.size()) * 2);
        auto package = openZipPackage(std::move(saved));
        auto again = WorkbookModel::load(*package);
        if (again->sheets.size() != book.sheets.size())
            failure("a saved workbook read back with another number of sheets", std::to_string(again->sheets.size()));
    } catch (const PackageError& e) {
        failure("the engine refused its own file", e.what());
    }
}

} // namespace gatherly::fuzz
