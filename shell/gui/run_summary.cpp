#include "shell/gui/run_summary.h"

#include "xlsx/automation.h"

#include <QLocale>
#include <QRegularExpression>

namespace gatherly {

namespace {

QString durationInWords(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    QStringList parts;
    if (h > 0)
        parts << QStringLiteral("%1시간").arg(h);
    if (m > 0)
        parts << QStringLiteral("%1분").arg(m);
    if (s > 0 || parts.isEmpty())
        parts << QStringLiteral("%1초").arg(s);
    return parts.join(QLatin1Char(' '));
}

} // namespace

QString runSummaryLine(qsizetype files, std::optional<int> rows, qint64 seconds)
{
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QString line = korean.toString(qint64(files)) + QStringLiteral("개 파일");
    line += rows ? QStringLiteral(", ") + korean.toString(*rows) + QStringLiteral("행을 취합했습니다")
                 : QStringLiteral("을 취합했습니다");
    return line + QStringLiteral(" (") + durationInWords(seconds) + QLatin1Char(')');
}

std::optional<int> resultRows(ExcelWorksheet& sheet)
{
    try {
        const QString address = sheet.usedRange()->address();
        // "A1:P3006" or "A1": the digits at its end are the last row.
        const QRegularExpressionMatch last = QRegularExpression(QStringLiteral("(\\d+)$")).match(address);
        bool ok = false;
        const int row = last.hasMatch() ? last.captured(1).toInt(&ok) : 0;
        if (ok && row > 0)
            return row;
    } catch (const std::exception&) {
        // The summary then names the files alone.
    }
    return std::nullopt;
}

} // namespace gatherly
