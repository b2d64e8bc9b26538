#pragma once
// The about box: program name and version, the rights notice (a click opens the maker's web site and
// leaves the box open), the freeware lines and "확인". Fixed size, centred on the screen.

#include "core/dialogs.h"

#include <QDialog>
#include <QLabel>
#include <QUrl>

class QFrame;
class QPushButton;

namespace gatherly {

// A label that reports a click (mouse, or Space while it has the focus).
class NoticeLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class Tf_about : public QDialog {
    Q_OBJECT

public:
    Tf_about(const Clock& clock, DesktopOpener& opener, const QUrl& webSite, QWidget* parent = nullptr);

    // The rights notice with the year of today (the injected clock).
    void fillNotice();
    void OKButtonClick();

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    NoticeLabel* Copyright = nullptr;
    QLabel* Comments = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CopyrightClick();

    const Clock& m_clock;
    DesktopOpener& m_opener;
    QUrl m_webSite;
};

} // namespace gatherly
