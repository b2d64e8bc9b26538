#include "project/method_form.h"

#include "project/range_notation.h"
#include "project/text_trim.h"

#include <limits>

namespace gatherly {

MethodForm methodForm(AggregationMethod method)
{
    MethodForm f;
    switch (method) {
    case AggregationMethod::A: break;
    case AggregationMethod::B: f.sumEnabled = false; break;
    case AggregationMethod::C:
        f.titleEnabled = false;
        f.dataEnabled = false;
        break;
    case AggregationMethod::D:
        f.titleEnabled = false;
        f.dataEnabled = false;
        f.dataWidth = 190;
        f.sumWidth = 620;
        f.notice = QStringLiteral("취합방법 D는 수정중입니다.");
        break;
    case AggregationMethod::E:
        f.titleEnabled = false;
        f.dataWidth = 620;
        f.sumEnabled = false;
        f.sumWidth = 190;
        break;
    }
    return f;
}

std::optional<QString> completedDataRange(const ProjectSettings& s)
{
    if (s.method != AggregationMethod::A && s.method != AggregationMethod::B)
        return std::nullopt;
    if (isBlank(s.titleRange) || !isBlank(s.dataRange))
        return std::nullopt;
    if (!s.titleRange.contains(QLatin1Char(':')))
        return std::nullopt;
    const auto [first, second] = splitCorners(s.titleRange);
    const std::optional<int> row = rowOf(second);
    if (!row || *row == std::numeric_limits<int>::max())
        return std::nullopt;
    const QString start = fGetchar(first).toUpper() + QString::number(*row + 1);
    return s.method == AggregationMethod::A ? start + QStringLiteral(":") : start + QStringLiteral(":ALL");
}

} // namespace gatherly
