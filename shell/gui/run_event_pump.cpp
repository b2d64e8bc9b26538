#include "shell/gui/run_event_pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace gatherly {

namespace {

RunInputBlock* g_activeBlock = nullptr;

} // namespace

RunInputBlock::RunInputBlock(std::vector<QWidget*> windows)
{
    for (QWidget* window : windows)
        add(window);
    QCoreApplication::instance()->installEventFilter(this);
    g_activeBlock = this;
}

RunInputBlock::~RunInputBlock()
{
    if (g_activeBlock == this)
        g_activeBlock = nullptr;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void RunInputBlock::add(QWidget* window)
{
    if (window)
        m_windows.emplace_back(window->window());
}

bool RunInputBlock::isUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
    }
}

bool RunInputBlock::isBlocked(QObject* target) const
{
    // Shortcuts go to actions and shortcut objects: the widget that owns them decides.
    QObject* object = target;
    while (object && !object->isWidgetType())
        object = object->parent();
    if (!object)
        return false;
    const QWidget* window = static_cast<QWidget*>(object)->window();
    for (const QPointer<QWidget>& blocked : m_windows)
        if (blocked && blocked == window)
            return true;
    return false;
}

bool RunInputBlock::eventFilter(QObject* watched, QEvent* event)
{
    if (!isUserInput(event) || !isBlocked(watched))
        return false;
    // Accepted, the event goes no further: a key or click is not handed on to the parent widget, and
    // an accepted override tells the shortcut map the key is taken, so no action of the window fires.
    // A drag is refused, so the pointer shows that nothing can be dropped here now.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)
        event->ignore();
    else
        event->accept();
    return true;
}

void processRunEvents()
{
    QCoreApplication::processEvents(g_activeBlock ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

} // namespace gatherly
