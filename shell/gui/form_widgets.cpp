#include "shell/gui/form_widgets.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>

namespace gatherly::widgets {

void spaceLogLines(QPlainTextEdit* memo, bool wholeText)
{
    QTextCursor cursor(memo->document());
    if (wholeText) {
        cursor.select(QTextCursor::Document);
    } else {
        cursor.movePosition(QTextCursor::End);
        if (cursor.blockFormat().lineHeightType() == QTextBlockFormat::ProportionalHeight)
            return;
    }
    QTextBlockFormat format;
    format.setLineHeight(130, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

QToolButton* iconButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon, const QString& hint,
                        const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(hint);
    b->setStatusTip(hint);
    if (!text.isEmpty()) {
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return b;
}

QLineEdit* edit(QWidget* parent, const QString& name, const QString& hint)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setToolTip(hint);
    e->setStatusTip(hint);
    return e;
}

QLabel* headerPanel(QWidget* parent, const QString& name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setMinimumHeight(24);
    return l;
}

void paintEdit(QLineEdit* e, bool enabled, int width)
{
    e->setEnabled(enabled);
    QPalette p = e->palette();
    // The desktop theme's own colours: a dark theme keeps a disabled field legible.
    const QColor base = QApplication::palette().color(enabled ? QPalette::Base : QPalette::Window);
    p.setColor(QPalette::Active, QPalette::Base, base);
    p.setColor(QPalette::Inactive, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    e->setPalette(p);
    if (width > 0)
        e->setFixedWidth(width);
}

} // namespace gatherly::widgets
