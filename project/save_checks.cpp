#include "project/save_checks.h"

#include "project/range_notation.h"
#include "project/text_trim.h"

#include <optional>

namespace gatherly {

namespace {

const QString kMethodD = QStringLiteral("취합방법 \"D\"는 프로그램 수정중입니다.");
const QString kNoName = QStringLiteral("프로젝트명(업무명)이 없습니다!");
const QString kNoFolder = QStringLiteral("취합할 엑셀파일이 있는 폴더가 지정되어 있지 않습니다!");
const QString kNoSheet = QStringLiteral("취합할 시트명을 입력하지 않았습니다!");
const QString kNoTitle = QStringLiteral("타이틀 셀 범위가 지정되어 있지 않습니다!");
const QString kBadTitle = QStringLiteral("타이틀 범위 지정이 잘못되었습니다!");
const QString kNoData = QStringLiteral("취합할 자료의 셀 범위가 지정되어 있지 않습니다!");
const QString kBadData = QStringLiteral("취합할 자료의 범위가 잘못되었습니다!");
const QString kNoSumA =
    QStringLiteral("취합할 자료 범위중 합산할 셀 범위가 지정되어 있지 않습니다! 자료 추가만 합니다!");
const QString kNoSumC = QStringLiteral("합산할 셀 범위가 지정되어 있지 않습니다! 자료 추가만 합니다!");
const QString kBadSum = QStringLiteral("합산할 범위 지정이 잘못되었습니다!");
const QString kSumOutside = QStringLiteral("합산할 범위는 취합할 자료의 범위내에 지정하여야 합니다!");
const QString kNoPickList =
    QStringLiteral("가져올 셀 범위를 지정하지 않았습니다! 여러 개일 경우 쉽표로 구분하여 입력합니다.");

// A title or data block: readable, columns in order and inside the table, rows from 1 and in order.
std::optional<RangeBounds> strictBlock(const QString& text)
{
    std::optional<RangeBounds> b = RangeBoundsOf(text);
    if (!b)
        return std::nullopt;
    if (b->firstColumnIndex > b->lastColumnIndex)
        return std::nullopt;
    if (b->firstColumnIndex == kNoColumn || b->lastColumnIndex == kNoColumn)
        return std::nullopt;
    if (b->firstRow == 0 || b->lastRow == 0 || b->firstRow > b->lastRow)
        return std::nullopt;
    return b;
}

// A sum block: as a block, except that an empty column part (257) is not refused here.
std::optional<RangeBounds> sumBlock(const QString& text)
{
    std::optional<RangeBounds> b = RangeBoundsOf(text);
    if (!b)
        return std::nullopt;
    if (b->firstColumnIndex > b->lastColumnIndex)
        return std::nullopt;
    if (b->firstRow == 0 || b->lastRow == 0 || b->firstRow > b->lastRow)
        return std::nullopt;
    return b;
}

bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}

class Checker {
public:
    SaveCheckResult result;

    void note(const QString& text, MessageIcon icon) { result.messages.append({text, icon}); }
    void refuse(const QString& text)
    {
        result.messages.append({text, MessageIcon::Error});
        result.refused = true;
    }

    // Method A and B both check the title the same way.
    bool titleOk(const ProjectSettings& s)
    {
        if (isBlank(s.titleRange)) {
            refuse(kNoTitle);
            return false;
        }
        if (!strictBlock(s.titleRange)) {
            refuse(kBadTitle);
            return false;
        }
        return true;
    }

    void methodA(const ProjectSettings& s)
    {
        if (!titleOk(s))
            return;
        if (isBlank(s.dataRange))
            return refuse(kNoData);
        const std::optional<RangeBounds> data = strictBlock(s.dataRange);
        if (!data)
            return refuse(kBadData);
        if (isBlank(s.sumRange))
            return note(kNoSumA, MessageIcon::Information);
        const std::optional<RangeBounds> sum = sumBlock(s.sumRange);
        if (!sum)
            return refuse(kBadSum);
        const bool columnsInside = within(sum->firstColumnIndex, data->firstColumnIndex, data->lastColumnIndex) &&
                                   within(sum->lastColumnIndex, data->firstColumnIndex, data->lastColumnIndex) &&
                                   sum->firstColumnIndex != kNoColumn && sum->lastColumnIndex != kNoColumn;
        if (!columnsInside)
            return refuse(kSumOutside);
        const bool rowsInside =
            within(sum->firstRow, data->firstRow, data->lastRow) && within(sum->lastRow, data->firstRow, data->lastRow);
        if (!rowsInside)
            return refuse(kSumOutside);
    }

    void methodB(const ProjectSettings& s)
    {
        if (!titleOk(s))
            return;
        if (isBlank(s.dataRange))
            return refuse(kNoData);
        // Open-ended: only the first corner's row counts; without a colon that corner is empty.
        const std::optional<int> row = rowOf(splitCorners(s.dataRange).first);
        if (!row || *row == 0)
            return refuse(kBadData);
    }

    void methodC(const ProjectSettings& s)
    {
        if (isBlank(s.sumRange))
            return note(kNoSumC, MessageIcon::None);
        if (!sumBlock(s.sumRange))
            return refuse(kBadSum);
    }

    void methodE(const ProjectSettings& s)
    {
        if (isBlank(s.dataRange)) {
            result.focusDataRange = true;
            return refuse(kNoPickList);
        }
        for (const QString& item : SplitRangeList(s.dataRange)) {
            // Single cells are handed on as typed; only blocks are read here.
            if (!item.contains(QLatin1Char(':')))
                continue;
            if (!strictBlock(item))
                return refuse(item + QLatin1Char(' ') + kBadData);
        }
    }
};

} // namespace

SaveCheckResult checkProjectForSave(const ProjectSettings& s)
{
    Checker c;
    if (s.method == AggregationMethod::D)
        c.refuse(kMethodD);
    else if (isBlank(s.projectName))
        c.refuse(kNoName);
    else if (isBlank(s.dataFolder))
        c.refuse(kNoFolder);
    else if (isBlank(s.sheetName))
        c.refuse(kNoSheet);
    else {
        switch (s.method) {
        case AggregationMethod::A: c.methodA(s); break;
        case AggregationMethod::B: c.methodB(s); break;
        case AggregationMethod::C: c.methodC(s); break;
        case AggregationMethod::E: c.methodE(s); break;
        case AggregationMethod::D: break;
        }
    }
    return c.result;
}

} // namespace gatherly
