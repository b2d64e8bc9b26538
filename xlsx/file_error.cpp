/*
 * Gives the program's Korean text for a file error, found from an errno code or from the text Qt
 * reported, through one table of codes; codes the table lacks fall back to qt_error_string. The
 * overloads that take sizes add the amount to be written and the space left for a full disk or a
 * quota, and give a separate message when the file system can make no more files.
 */
#include "xlsx/file_error.h"

#include <QFileDevice>

#include <cerrno>

namespace gatherly {

namespace {

// A system error code paired with the program's UTF-16 wording for it.
struct Wording {
    int code;
    const char16_t* text;
};

// Qt turns the system's error code into its text with qt_error_string(); the same call maps a
// reported text back to its code, whatever language that text came out in.
constexpr Wording kWordings[] = {
    {ENOENT, u"파일이나 폴더가 없습니다"},
    {EACCES, u"접근 권한이 없습니다"},
    {EPERM, u"접근 권한이 없습니다"},
    {ENOSPC, u"디스크 공간이 부족합니다"},
#ifdef EDQUOT
    {EDQUOT, u"디스크 사용 한도를 넘었습니다"},
#endif
    {EROFS, u"읽기 전용 파일 시스템이라 쓸 수 없습니다"},
    {ENOTDIR, u"경로 중간에 폴더가 아닌 파일이 있습니다"},
    {EISDIR, u"파일이 아니라 폴더입니다"},
    {EFBIG, u"파일이 너무 큽니다"},
    {ENAMETOOLONG, u"파일 이름이 너무 깁니다"},
    {EIO, u"디스크를 읽거나 쓰는 중 입출력 오류가 났습니다"},
    {EMFILE, u"열린 파일이 너무 많습니다"},
    // A network folder whose server went away or whose connection broke.
    {ENOTCONN, u"네트워크 드라이브와의 연결이 끊어졌습니다"},
    {ESTALE, u"네트워크 드라이브와의 연결이 끊어졌습니다"},
    {EHOSTDOWN, u"네트워크 드라이브와의 연결이 끊어졌습니다"},
    {EHOSTUNREACH, u"네트워크 드라이브와의 연결이 끊어졌습니다"},
    {ENETDOWN, u"네트워크 드라이브와의 연결이 끊어졌습니다"},
    {ENETUNREACH, u"네트워크 드라이브와의 연결이 끊어졌습니다"},
    {ECONNRESET, u"네트워크 드라이브와의 연결이 끊어졌습니다"},
    {ECONNABORTED, u"네트워크 드라이브와의 연결이 끊어졌습니다"},
    {ETIMEDOUT, u"네트워크 드라이브가 응답하지 않습니다"},
};

// "512 바이트", "12.5 KB", "3.2 MB", "1.1 GB"
QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 바이트").arg(bytes);
    // Divides by 1024 up to TB and shows one decimal. Example: 1,536 bytes gives "1.5 KB" and
    // 3,145,728 gives "3.0 MB"; anything past 1024 TB stays in TB.
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

} // namespace

QString fileErrorTextForCode(int code)
{
    // The table's wording is used when it has the code; any other code gets Qt's text for it.
    for (const Wording& w : kWordings)
        if (w.code == code)
            return QString::fromUtf16(w.text);
    return qt_error_string(code);
}

QString fileErrorTextForCode(int code, qint64 bytesNeeded, qint64 bytesFree)
{
    const QString text = fileErrorTextForCode(code);
#ifdef EDQUOT
    // A quota reports only the size to be written, and only where the platform defines EDQUOT.
    if (code == EDQUOT && bytesNeeded > 0)
        return QStringLiteral("%1(저장할 크기 %2)").arg(text, sizeText(bytesNeeded));
#endif
    // Only ENOSPC with a positive size gets numbers; bytesFree of -1 leaves the free space out.
    if (code != ENOSPC || bytesNeeded <= 0)
        return text;
    if (bytesFree < 0)
        return QStringLiteral("%1(저장할 크기 %2)").arg(text, sizeText(bytesNeeded));
    return QStringLiteral("%1(저장할 크기 %2, 남은 공간 %3)").arg(text, sizeText(bytesNeeded), sizeText(bytesFree));
}

QString fileErrorTextForCode(int code, qint64 bytesNeeded, qint64 bytesFree, qint64 filesFree)
{
    // Only an exact zero counts here; -1, meaning the files are not counted, falls through to the
    // text built from byte counts.
    if (code == ENOSPC && filesFree == 0)
        return QStringLiteral("이 디스크에는 파일을 더 만들 수 없습니다(파일 시스템이 만들 수 있는 파일 수를 다 "
                              "썼습니다. 빈 공간이 있어도 새 파일을 만들 수 없으니 필요 없는 파일을 지우십시오)");
    return fileErrorTextForCode(code, bytesNeeded, bytesFree);
}

QString fileErrorText(const QString& systemText)
{
    // Each table code's Qt text is compared with the reported text and the first match wins; text
    // that matches none is returned as it is.
    for (const Wording& w : kWordings)
        if (systemText == qt_error_string(w.code))
            return QString::fromUtf16(w.text);
    return systemText;
}

QString fileErrorText(const QFileDevice& file)
{
    return fileErrorText(file.errorString());
}

} // namespace gatherly
