#include "shell/gui/blocked_close.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#ifdef GATHERLY_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace gatherly {

namespace {

// The top-level window of this program whose native window is `id` and that a modal dialog blocks.
QWidget* blockedWindow(WId id)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->internalWinId() != id || !window->isVisible())
            continue;
        // The modal dialog itself, and a window of its own, are not blocked by it.
        for (const QWidget* w = window; w; w = w->parentWidget())
            if (w == modal)
                return nullptr;
        return window;
    }
    return nullptr;
}

} // namespace

class BlockedCloseWatcher::Filter : public QAbstractNativeEventFilter {
public:
    explicit Filter(std::function<void(QWidget*)> onBlockedClose) : m_onBlockedClose(std::move(onBlockedClose))
    {
#ifdef GATHERLY_HAVE_XCB
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        m_protocols = atom(connection, "WM_PROTOCOLS");
        m_deleteWindow = atom(connection, "WM_DELETE_WINDOW");
        m_watching = m_protocols != 0 && m_deleteWindow != 0;
        if (m_watching)
            QCoreApplication::instance()->installNativeEventFilter(this);
#endif
    }

    ~Filter() override
    {
        if (m_watching && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
#ifdef GATHERLY_HAVE_XCB
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->format != 32 || client->type != m_protocols || client->data.data32[0] != m_deleteWindow)
            return false;
        if (QWidget* window = blockedWindow(WId(client->window)))
            m_onBlockedClose(window);
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
#endif
        return false; // Qt goes on with the message as ever
    }

private:
#ifdef GATHERLY_HAVE_XCB
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name)
    {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        if (!reply)
            return 0;
        const xcb_atom_t found = reply->atom;
        std::free(reply);
        return found;
    }
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_deleteWindow = 0;
#endif
    std::function<void(QWidget*)> m_onBlockedClose;
    bool m_watching = false;
};

BlockedCloseWatcher::BlockedCloseWatcher(std::function<void(QWidget*)> onBlockedClose)
    : m_filter(std::make_unique<Filter>(std::move(onBlockedClose)))
{
}

BlockedCloseWatcher::~BlockedCloseWatcher() = default;

} // namespace gatherly
