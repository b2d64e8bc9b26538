/*
 * Prints a workbook held in memory by writing it to a temporary folder, converting it to PDF with
 * a headless LibreOffice, and passing the PDF to lp. printerProblem checks for the tools and a
 * default printer, so the slow conversion never starts when nothing could print.
 * printWorkbookBytes calls it, then runs the conversion and the print one after the other, each
 * bounded by its own timeout. Every failure becomes an AutomationError naming `where` and the
 * cause. The tools are looked up on PATH on each call.
 */
#include "xlsx/print_out.h"

#include "xlsx/automation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace gatherly::xlsx {

namespace {

// A conversion of one sheet takes seconds; a minute means LibreOffice hangs.
constexpr int kConvertTimeoutMs = 60000;
constexpr int kPrintTimeoutMs = 30000;
constexpr int kQueryTimeoutMs = 10000;

QString findTool(const QStringList& names)
{
    // The first name found on PATH wins, so soffice is preferred over libreoffice; an empty result
    // means none was found.
    for (const QString& n : names) {
        const QString path = QStandardPaths::findExecutable(n);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QString findOffice()
{
    return findTool({QStringLiteral("soffice"), QStringLiteral("libreoffice")});
}

// lp prints to $LPDEST or $PRINTER when set, otherwise to the default destination that lpstat
// reports (the system's, or the user's own from ~/.cups/lpoptions).
bool hasDefaultPrinter()
{
    // Either variable being set gives lp a destination, so lpstat need not be asked.
    if (!qEnvironmentVariableIsEmpty("LPDEST") || !qEnvironmentVariableIsEmpty("PRINTER"))
        return true;
    const QString lpstat = findTool({QStringLiteral("lpstat")});
    if (lpstat.isEmpty())
        return true; // nothing to ask; lp itself will say what is wrong
    QProcess query;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL=C keeps lpstat's output in the C locale, so the fixed phrase below matches whatever
    // the user's language is.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    query.setProcessEnvironment(env);
    query.start(lpstat, {QStringLiteral("-d")});
    // A hung lpstat counts as no default printer; it is killed and given a second to exit.
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return QString::fromLocal8Bit(query.readAllStandardOutput())
        .contains(QStringLiteral("system default destination:"));
}

} // namespace

QString printerProblem()
{
    // The checks run in order and only the first failure is returned, so a machine lacking
    // LibreOffice reports just that.
    if (findOffice().isEmpty())
        return QStringLiteral("LibreOffice(soffice)가 설치되어 있지 않아 인쇄할 수 없습니다");
    if (findTool({QStringLiteral("lp")}).isEmpty())
        return QStringLiteral("프린터 명령(lp)이 없어 인쇄할 수 없습니다. CUPS를 설치하고 기본 프린터를 설정하십시오");
    if (!hasDefaultPrinter())
        return QStringLiteral(
            "기본 프린터가 설정되어 있지 않거나 인쇄 서비스(CUPS)가 실행되고 있지 않아 인쇄할 수 없습니다. "
            "프린터를 설치하고 기본 프린터로 지정하십시오");
    return {};
}

void printWorkbookBytes(const std::string& bytes, const QString& where)
{
    // Checked before the conversion, which takes seconds.
    const QString problem = printerProblem();
    if (!problem.isEmpty())
        throw AutomationError(QStringLiteral("%1 시트를 인쇄할 수 없습니다: %2").arg(where, problem));
    const QString soffice = findOffice();
    const QString lp = findTool({QStringLiteral("lp")});

    // The folder, with the profile and the PDF inside it, is removed when `dir` goes out of scope,
    // on return or on throw.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw AutomationError(QStringLiteral("%1 시트를 인쇄할 수 없습니다: 임시 폴더를 만들 수 없습니다").arg(where));
    const QString input = dir.filePath(QStringLiteral("print.xlsx"));
    QFile file(input);
    // A short write is treated like a failed open.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw AutomationError(QStringLiteral("%1 시트를 인쇄할 수 없습니다: 임시 파일을 쓸 수 없습니다").arg(where));
    file.close();

    // A profile of its own, so a LibreOffice the user has open is neither disturbed nor needed.
    QProcess convert;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME also points into the temporary folder, which is removed afterwards.
    env.insert(QStringLiteral("HOME"), dir.path());
    convert.setProcessEnvironment(env);
    convert.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                            QStringLiteral("-env:UserInstallation=file://") + dir.path() + QStringLiteral("/profile"),
                            QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                            dir.path(), input});
    // LibreOffice names the output after the input, so print.xlsx becomes print.pdf in --outdir.
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    if (!convert.waitForFinished(kConvertTimeoutMs)) {
        convert.kill();
        convert.waitForFinished(1000);
        throw AutomationError(QStringLiteral("%1 시트를 인쇄할 수 없습니다: PDF 변환이 끝나지 않았습니다").arg(where));
    }
    // A zero exit code alone is not enough; the PDF must also exist.
    if (convert.exitCode() != 0 || !QFile::exists(pdf))
        throw AutomationError(QStringLiteral("%1 시트를 인쇄할 수 없습니다: PDF 변환에 실패하였습니다").arg(where));

    QProcess print;
    // No -d is passed, so lp uses the default destination that hasDefaultPrinter checked for.
    print.start(lp, {pdf});
    if (!print.waitForFinished(kPrintTimeoutMs)) {
        print.kill();
        print.waitForFinished(1000);
        throw AutomationError(QStringLiteral("%1 시트를 인쇄할 수 없습니다: 프린터가 응답하지 않습니다").arg(where));
    }
    // lp's standard error is quoted in the message, trimmed of its trailing newline.
    if (print.exitCode() != 0)
        throw AutomationError(QStringLiteral("%1 시트를 인쇄할 수 없습니다: 기본 프린터로 보내지 못했습니다(%2)")
                                  .arg(where, QString::fromLocal8Bit(print.readAllStandardError()).trimmed()));
}

} // namespace gatherly::xlsx
