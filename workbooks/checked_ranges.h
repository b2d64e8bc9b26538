#pragma once
// The project's ranges as the checks read them (the sheet check's neighbours: the value check and the
// form comparison): a cell or block of the sheet, and method B's title with its first data row.

#include "project/project_settings.h"
#include "xlsx/cell_address.h"

#include <QString>

#include <optional>

namespace gatherly {

// A single cell as the method E list or method C's sum range names it ("P10", "$B$5"), within the
// program's columns A to IV.
std::optional<xlsx::RangeRef> checkedCell(const QString& text);
// A single cell or a two-corner block ("P10", "C7:N36").
std::optional<xlsx::RangeRef> checkedCellOrBlock(const QString& raw);
// A two-corner block that a run could place.
std::optional<xlsx::RangeRef> checkedBlock(const QString& text);

// Method B: the title block, and the first data row from its first cell to the title's last column
// (each workbook's rows run down from there). Empty with the refusal the runs show for the ranges.
struct OpenEndedRanges {
    xlsx::RangeRef title;
    xlsx::RangeRef firstRow;
};
std::optional<OpenEndedRanges> openEndedRanges(const ProjectSettings& settings, QString& refusal);

} // namespace gatherly
