#include "runs/last_line.h"

#include "project/range_notation.h"

namespace gatherly {

namespace {

int lastLineOf(ExcelWorksheet* sheet, int column)
{
    if (!sheet)
        throw AutomationError(QStringLiteral("시트가 열려 있지 않습니다."));
    if (column < 1 || column > ColumnLetters().size())
        throw AutomationError(QStringLiteral("%1번째 열은 A부터 IV까지의 열이 아닙니다.").arg(column));
    return sheet->range(ColumnLetters().at(column - 1) + QStringLiteral("65536"))->endUpRow();
}

} // namespace

int GetLastLine1(const ExcelObjects& objects, int column)
{
    return lastLineOf(objects.ResultSheet.get(), column);
}

int GetLastLine2(const ExcelObjects& objects, int column)
{
    return lastLineOf(objects.SourceSheet.get(), column);
}

} // namespace gatherly
