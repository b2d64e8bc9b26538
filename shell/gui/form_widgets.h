#pragma once
// Small pieces shared by the main window's files: its caption, the look of its buttons, edits and
// header panels, and the line spacing of its lists and log.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace gatherly::widgets {

inline const QString kAppTitle = QStringLiteral("Gatherly");

// List rows a little taller than the font: Korean glyphs fill its whole height and would touch the
// next row.
class SpacedRowsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 4);
    }
};

// The same for the log's lines: the whole text, or only its last line (just appended).
void spaceLogLines(QPlainTextEdit* memo, bool wholeText);

// A flat button with an icon and a hint (tooltip, status tip, accessible description); its caption,
// when given, is its accessible name too.
QToolButton* iconButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon, const QString& hint,
                        const QString& text = {});
QLineEdit* edit(QWidget* parent, const QString& name, const QString& hint);
QLabel* headerPanel(QWidget* parent, const QString& name, const QString& text);

// A one-colour glyph of the style (the arrows, ▶, ✕) drawn in the palette's button-text colour, so it
// stays visible on a dark theme; other icons of the style are left as they are.
QIcon glyphIcon(const QStyle* style, QStyle::StandardPixmap glyph, const QPalette& palette);
bool isGlyph(QStyle::StandardPixmap icon);

// Colours of the method form: the theme's field colour, or its window colour for a disabled field.
void paintEdit(QLineEdit* e, bool enabled, int width = -1);

} // namespace gatherly::widgets
