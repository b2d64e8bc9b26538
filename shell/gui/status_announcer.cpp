#include "shell/gui/status_announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace gatherly {

namespace {

class AnnouncementAccessible : public QAccessibleWidget {
public:
    explicit AnnouncementAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const StatusAnnouncer*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* announcementFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(StatusAnnouncer::staticMetaObject.className()) && object && object->isWidgetType())
        return new AnnouncementAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

StatusAnnouncer::StatusAnnouncer(QWidget* parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(announcementFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("statusAnnouncer"));
    setFixedSize(0, 0);
    hide();
}

void StatusAnnouncer::announce(const QString& text)
{
    if (text.isEmpty())
        return;
    // Shown again with each text: the appearance is what a screen reader reacts to.
    hide();
    m_text = text;
    show();
}

} // namespace gatherly
