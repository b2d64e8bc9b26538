#include "shell/gui/gatherly_application.h"

#include "xlsx/automation.h"
#include "core/io_error.h"

#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <exception>

namespace gatherly {

bool GatherlyApplication::notify(QObject* receiver, QEvent* event)
{
    QString text;
    try {
        return QApplication::notify(receiver, event);
    } catch (const IoError& error) {
        text = error.message();
    } catch (const AutomationError& error) {
        text = error.message();
    } catch (const std::exception& error) {
        text = QString::fromUtf8(error.what());
    }
    if (m_onError)
        m_onError(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return false;
}

void prepareApplication(QApplication& app)
{
    QApplication::setFont(programFont());
    installKoreanTranslations(app);
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
}

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(QString::fromLatin1(kAppId)),
                     QSize(size, size));
    return icon;
}

bool installKoreanTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QFont programFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("GulimChe"), QStringLiteral("NanumGothicCoding"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    return font;
}

} // namespace gatherly
