#include "engine/xlsx/file_error.h"

#include <QFileDevice>

#include <cerrno>

namespace gatherly {

namespace {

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
};

} // namespace

QString fileErrorTextForCode(int code)
{
    for (const Wording& w : kWordings)
        if (w.code == code)
            return QString::fromUtf16(w.text);
    return qt_error_string(code);
}

QString fileErrorText(const QString& systemText)
{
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
