#include "runs/sum_errors.h"

#include "xlsx/text_number.h"

#include <QStringList>

#include <algorithm>

namespace gatherly {

bool isErrorValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    static const QStringList errors{
        QStringLiteral("#NULL!"),    QStringLiteral("#DIV/0!"),       QStringLiteral("#VALUE!"),
        QStringLiteral("#REF!"),     QStringLiteral("#NAME?"),        QStringLiteral("#NUM!"),
        QStringLiteral("#N/A"),      QStringLiteral("#GETTING_DATA"), QStringLiteral("#SPILL!"),
        QStringLiteral("#CALC!"),    QStringLiteral("#FIELD!"),       QStringLiteral("#BLOCKED!"),
        QStringLiteral("#CONNECT!"), QStringLiteral("#BUSY!"),        QStringLiteral("#UNKNOWN!"),
        QStringLiteral("#EXTERNAL!")};
    const QString text = value.toString();
    return text.startsWith(QLatin1Char('#')) && errors.contains(text);
}

bool breaksAPlusChain(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    if (isErrorValue(value))
        return true;
    return xlsx::textAsNumber(value.toString()).kind == xlsx::TextAsNumber::NotANumber;
}

void SumErrorReport::add(const QString& sumCell, const QString& error, const QList<SumErrorSource>& sources)
{
    ++m_count;
    if (m_lines.size() >= kMaxSumErrorLines)
        return;
    QString line = QStringLiteral("합계 셀 ") + sumCell + QStringLiteral("이 ") + error + QStringLiteral(" 오류입니다");
    if (!sources.isEmpty()) {
        QStringList named;
        for (qsizetype i = 0; i < std::min<qsizetype>(sources.size(), kMaxSourcesPerLine); ++i) {
            const SumErrorSource& source = sources.at(i);
            const QString held = isErrorValue(source.held)
                                     ? QStringLiteral("오류값 ") + source.held.toString()
                                     : QStringLiteral("글자 '") + source.held.toString() + QLatin1Char('\'');
            named << source.where + QStringLiteral("의 ") + held;
        }
        line += QStringLiteral(": ") + named.join(QStringLiteral(", "));
        if (sources.size() > kMaxSourcesPerLine)
            line += QStringLiteral(" 외 %1개 셀").arg(sources.size() - kMaxSourcesPerLine);
        line += QStringLiteral(" 때문입니다");
    }
    m_lines << line;
}

void SumErrorReport::logTo(const std::function<void(const QString&)>& log) const
{
    if (m_count == 0)
        return;
    for (const QString& line : m_lines)
        log(line);
    if (m_count > m_lines.size())
        log(QStringLiteral("그 밖에 %1개의 합계 셀이 오류입니다").arg(m_count - m_lines.size()));
    log(QStringLiteral("값검사를 하면 숫자 자리에 숫자가 아닌 값이 있는 셀을 모두 찾을 수 있습니다."));
}

} // namespace gatherly
