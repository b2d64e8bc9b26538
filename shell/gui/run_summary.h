#pragma once
// The one line in words that ends a run from the window, in the log and the status bar:
// "1,501개 파일, 45,036행을 취합했습니다 (12초)".

#include <QString>

#include <optional>

namespace gatherly {

class ExcelWorksheet;

// `rows`: the rows of the result sheet; none where the result has a sheet per workbook.
QString runSummaryLine(qsizetype files, std::optional<int> rows, qint64 seconds);

// The last used row of a result sheet; none when it cannot be read.
std::optional<int> resultRows(ExcelWorksheet& sheet);

} // namespace gatherly
