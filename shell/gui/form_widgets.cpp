#include "shell/gui/form_widgets.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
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
    b->setIcon(isGlyph(icon) ? glyphIcon(parent->style(), icon, parent->palette())
                             : parent->style()->standardIcon(icon));
    b->setToolTip(hint);
    b->setStatusTip(hint);
    // What a screen reader says: the caption (without the spacing some captions carry), and the
    // hint as the longer description. An icon-only button is named by its caller.
    b->setAccessibleDescription(hint);
    if (!text.isEmpty()) {
        b->setAccessibleName(text.trimmed());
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
    e->setAccessibleDescription(hint);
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

bool isGlyph(QStyle::StandardPixmap icon)
{
    switch (icon) {
    case QStyle::SP_MediaPlay:
    case QStyle::SP_MediaSeekForward:
    case QStyle::SP_MediaSeekBackward:
    case QStyle::SP_ArrowRight:
    case QStyle::SP_ArrowLeft:
    case QStyle::SP_ArrowUp:
    case QStyle::SP_ArrowDown:
    case QStyle::SP_DialogCloseButton: return true;
    default: return false;
    }
}

QIcon glyphIcon(const QStyle* style, QStyle::StandardPixmap glyph, const QPalette& palette)
{
    const QIcon source = style->standardIcon(glyph);
    QIcon tinted;
    const std::pair<QIcon::Mode, QPalette::ColorGroup> modes[] = {{QIcon::Normal, QPalette::Active},
                                                                  {QIcon::Disabled, QPalette::Disabled}};
    for (const QSize& size :
         source.availableSizes().isEmpty() ? QList<QSize>{QSize(16, 16), QSize(32, 32)} : source.availableSizes())
        for (const auto& [mode, group] : modes) {
            // The glyph's shape (its alpha) filled with the theme's text colour.
            QPixmap pixmap = source.pixmap(size, QIcon::Normal);
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), palette.color(group, QPalette::ButtonText));
            painter.end();
            tinted.addPixmap(pixmap, mode);
        }
    return tinted;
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
