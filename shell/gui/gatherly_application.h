#pragma once
// The application object. An exception that escapes an event handler is shown in the generic error
// box with its text, and the program goes on.

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <functional>

namespace gatherly {

class GatherlyApplication : public QApplication {
public:
    GatherlyApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    void setErrorHandler(std::function<void(const QString&)> handler) { m_onError = std::move(handler); }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::function<void(const QString&)> m_onError;
};

// Everything the application needs before its first window or message box: the program's font (so
// the "already running" box already shows it), Qt's own texts in Korean (installKoreanTranslations),
// the program's icon on every window, and the desktop entry's name (so a desktop finds the entry's
// icon and name for the window).
void prepareApplication(QApplication& app);

// The program's icon in the usual sizes, drawn from share/kr.gatherly.Gatherly.svg at build time.
QIcon programIcon();

// The desktop entry and AppStream id, also the icon's name in the icon theme.
inline constexpr char kAppId[] = "kr.gatherly.Gatherly";

// Loads Qt's Korean translation of its own texts (file and folder dialogs, the Yes/No of the
// overwrite question, the context menu of text boxes, system error texts) from Qt's translations
// folder. Everything the user reads is Korean, whatever the desktop's language. False when the
// translation is not installed (Debian: qt6-translations-l10n); Qt's English texts remain then.
bool installKoreanTranslations(QCoreApplication& app);

// The program's base font: the requested Korean fixed-width face, then Nanum's coding face, then any
// monospace face, 13 pixels.
QFont programFont();

} // namespace gatherly
