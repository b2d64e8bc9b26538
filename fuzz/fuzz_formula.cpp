// Formula texts: parsed as the program's own (with the list of functions), moved as a file's
// (references only), sheet prefixes found and renamed, and evaluated on a small workbook.
#include "xlsx/formula.h"
#include "xlsx/workbook_model.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>

using namespace gatherly::xlsx;

namespace {

const WorkbookModel& workbook()
{
    static const std::unique_ptr<WorkbookModel> book = [] {
        auto b = std::make_unique<WorkbookModel>();
        for (const char* name : {"학교1", "학교 2", ".a", "A1"}) {
            auto s = std::make_shared<Sheet>();
            s->name = name;
            for (int r = 1; r <= 5; ++r)
                for (int c = 1; c <= 5; ++c) {
                    Cell& cell = s->cell(r, c);
                    cell.type = CellType::Number;
                    cell.number = r * 10 + c;
                }
            b->sheets.push_back(s);
        }
        DefinedName total;
        total.name = "합계";
        total.text = "Sheet1!$A$1:$B$2";
        b->names.push_back(total);
        return b;
    }();
    return *book;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes pick the distance a formula moves.
    const int dRow = static_cast<int8_t>(data[0]) * 4099;
    const int dCol = static_cast<int8_t>(data[1]) * 131;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const WorkbookModel& book = workbook();

    (void)shiftFormulaText(text, dRow, dCol);
    bool external = false;
    (void)sheetReferences(text, &external);
    (void)renameSheetInFormula(text, "학교1", "새 이름");
    try {
        Formula f = Formula::parse(text, &book);
        (void)f.names();
        (void)f.evaluate(book, *book.sheets.front(), 0, 0);
        (void)f.evaluate(book, *book.sheets.front(), dRow, dCol);
        const std::string canonical = f.text();
        // What the engine writes, it reads.
        if (canonical.size() <= 8192) {
            try {
                (void)Formula::parse(canonical, &book);
            } catch (const FormulaError& e) {
                std::fprintf(stderr, "canonical text refused: %s\n%s\n", canonical.c_str(), e.what());
                std::abort();
            }
        }
        (void)f.text(dRow, dCol);
    } catch (const FormulaError&) {
    }
    return 0;
}
