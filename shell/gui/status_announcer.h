#pragma once
// Status changes that a sighted user reads in the status bar (a refusal, a save, a run's end), told to
// assistive technology too: an object of the notification role that appears anew with each text, which
// a screen reader speaks when it appears, wherever the focus is. It takes no room: the status bar's
// panel shows the same text to the eye.

#include <QWidget>

namespace gatherly {

class StatusAnnouncer : public QWidget {
    Q_OBJECT

public:
    explicit StatusAnnouncer(QWidget* parent);
    void announce(const QString& text);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

} // namespace gatherly
