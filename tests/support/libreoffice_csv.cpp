#include "tests/support/libreoffice_csv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace gatherly::testing {

std::optional<QList<QStringList>> sheetInLibreOffice(const QString& xlsx, const QString& workFolder, bool recalculate)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        return std::nullopt;
    // A profile of its own whose recalculation mode for these files is "always" (0) or "never" (1).
    const char* const mode = recalculate ? "0" : "1";
    const QString profile = QDir(workFolder).filePath(QStringLiteral("lo-profile") + QLatin1String(mode));
    QDir().mkpath(profile + QStringLiteral("/user"));
    QFile xcu(profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!xcu.open(QIODevice::WriteOnly))
        return QList<QStringList>{};
    xcu.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
              "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
              "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
              "oor:op=\"fuse\"><value>" +
              QByteArray(mode) + "</value></prop></item></oor:items>\n");
    xcu.close();
    const QString outDir = QDir(workFolder).filePath(QStringLiteral("lo-csv") + QLatin1String(mode));
    QDir().mkpath(outDir);
    QProcess office;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), workFolder);
    office.setProcessEnvironment(env);
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--convert-to"),
                  QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"), outDir,
                  xlsx});
    office.waitForFinished(180000);
    QFile csv(QDir(outDir).filePath(QFileInfo(xlsx).completeBaseName() + QStringLiteral(".csv")));
    QList<QStringList> rows;
    if (!csv.open(QIODevice::ReadOnly))
        return rows;
    // Numbers come formatted ("1,234" in quotes); the thousands separators are dropped.
    for (const QByteArray& line : csv.readAll().split('\n')) {
        QStringList fields{QString()};
        bool quoted = false;
        for (QChar ch : QString::fromUtf8(line).trimmed()) {
            if (ch == QLatin1Char('"'))
                quoted = !quoted;
            else if (ch == QLatin1Char(',') && !quoted)
                fields << QString();
            else if (ch != QLatin1Char(','))
                fields.last() += ch;
        }
        rows << fields;
    }
    return rows;
}

} // namespace gatherly::testing
