#include "extras/version_check.h"

#include "gatherly_version.h"
#include "core/io_error.h"

#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <system_error>

namespace gatherly {

namespace {

const QString kSection = QStringLiteral("Gatherly");
const QString kDefaultVersionFile = QStringLiteral("https://gatherly.kr/gatherly/kr/Gatherly.txt");
const QString kDefaultWebSite = QStringLiteral("https://gatherly.kr");

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

QUrl addressSetting(const QSettings& settings, const QString& key, const QString& builtIn)
{
    const QUrl url(settings.value(key).toString().trimmed(), QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl(builtIn);
}

// Writes a temporary file beside fileName and renames it into place: a reader never sees half a file,
// and a link standing at fileName is replaced rather than written through (QSaveFile would follow it
// and overwrite whatever it points at).
void replaceFile(const QString& fileName, const QByteArray& bytes)
{
    QTemporaryFile temporary(QFileInfo(fileName).absolutePath() + QStringLiteral("/.Gatherly.txt.XXXXXX"));
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush())
        throw IoError(QStringLiteral("%1: %2").arg(fileName, temporary.errorString()));
    temporary.close();
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(temporary.fileName().toStdU16String()),
                            std::filesystem::path(fileName.toStdU16String()), error);
    if (error)
        throw IoError(QStringLiteral("%1: %2").arg(fileName, QString::fromLocal8Bit(error.message())));
}

} // namespace

VersionSettings readVersionSettings(const QString& settingsFile)
{
    VersionSettings result;
    // QSettings would create nothing, but reads a missing file as empty: say "old" for both. An
    // installed copy reads the user's file over the system's, and is its own version unless told.
    const bool installed = settingsFile.isEmpty();
    const std::unique_ptr<QSettings> settings =
        installed ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kSection, kSection)
                  : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    const QString unknownVersion = installed ? QStringLiteral(GATHERLY_VERSION) : QStringLiteral("old");
    settings->beginGroup(kSection);
    result.installedVersion = settings->value(QStringLiteral("versioninfo"), unknownVersion).toString();
    result.versionFile = addressSetting(*settings, QStringLiteral("versionfile"), kDefaultVersionFile);
    result.webSite = addressSetting(*settings, QStringLiteral("homepage"), kDefaultWebSite);
    return result;
}

QUrl helpPageUrl(const QUrl& webSite)
{
    QUrl page = webSite;
    QString path = page.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    page.setPath(path + QStringLiteral("/p/blog-page_81.html"));
    page.setQuery(QString());
    page.setFragment(QString());
    return page;
}

bool DownloadToFile(const QUrl& address, const QString& fileName, const DownloadLimits& limits)
{
    if (!isWebAddress(address))
        return false;

    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    // Redirects are followed, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Gatherly/" GATHERLY_VERSION));
    QNetworkReply* reply = manager.get(request);

    QByteArray body;
    bool refused = false; // too large or too slow: aborted by us
    auto tooLarge = [&] {
        refused = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes)
            tooLarge();
    });
    // Read as it arrives, never more than the cap: a server that sends without end is cut off.
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        body += reply->read(limits.maxBytes + 1 - body.size());
        if (body.size() > limits.maxBytes)
            tooLarge();
    });

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        refused = true;
        reply->abort();
    });
    deadline.start(limits.timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    if (refused || reply->error() != QNetworkReply::NoError)
        return false;
    body += reply->read(limits.maxBytes + 1 - body.size());
    if (body.size() > limits.maxBytes)
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return false;

    replaceFile(fileName, body);
    return true;
}

bool compareversion(const VersionCheck& check, Dialogs& dialogs, DesktopOpener& opener,
                    const std::function<void()>& bringToFront)
{
    const VersionSettings settings = readVersionSettings(check.settingsFile);

    bool downloaded = false;
    try {
        downloaded = DownloadToFile(settings.versionFile, check.versionFile, check.limits);
    } catch (...) {
        if (check.downloadEnded)
            check.downloadEnded();
        throw;
    }
    if (check.downloadEnded)
        check.downloadEnded();
    if (!downloaded) {
        dialogs.message(QStringLiteral("인터넷이 연결되어 있지 않아 버전 정보를 확인할 수 없습니다. "),
                        MessageIcon::Information, QStringLiteral("Gatherly"));
        bringToFront();
        return true;
    }

    // The fetched text is only compared: never run, never shown.
    QFile file(check.versionFile);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("%1: %2").arg(check.versionFile, file.errorString()));
    const QByteArray bytes = file.read(check.limits.maxBytes);
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("%1: %2").arg(check.versionFile, file.errorString()));
    file.close();
    QString published = QString::fromUtf8(bytes);
    const qsizetype lineEnd = published.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0)
        published.truncate(lineEnd);

    // Exact: letter case and spaces count.
    if (settings.installedVersion == published) {
        bringToFront();
        return true;
    }

    // Both versions are named, quoted so that a stray space or letter case shows; a published line
    // too long for a message box is cut.
    constexpr qsizetype kShownVersionLength = 40;
    const QString shownPublished =
        published.size() > kShownVersionLength ? published.left(kShownVersionLength) + QStringLiteral("…") : published;
    const bool yes = dialogs.askYesNo(
        QStringLiteral("새로운 업데이트 버전이 있습니다. 홈페이지에서 최신 버전을 다운로드하여 설치 하십시오. ") +
            settings.webSite.host() + QStringLiteral("으로 연결합니다.") +
            QStringLiteral("\n\n설치된 버전: \"%1\"\n새 버전: \"%2\"").arg(settings.installedVersion, shownPublished),
        QStringLiteral("Gatherly 업데이트 확인"));
    if (yes)
        opener.open(settings.webSite.toString());
    bringToFront();
    return false;
}

} // namespace gatherly
