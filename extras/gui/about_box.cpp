#include "extras/gui/about_box.h"

#include "gatherly_version.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace gatherly {

namespace {

// The program's picture: sheets gathered into one, drawn so it needs no image file.
QPixmap programPixmap()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 90, 60), 1.5));
    for (int i = 2; i >= 0; --i) {
        painter.setBrush(i == 0 ? QColor(60, 150, 90) : QColor(225, 240, 228));
        painter.drawRoundedRect(QRectF(4 + 6 * i, 4 + 6 * i, 30, 30), 4, 4);
    }
    painter.setPen(Qt::white);
    QFont letter = painter.font();
    letter.setBold(true);
    letter.setPixelSize(20);
    painter.setFont(letter);
    painter.drawText(QRectF(4, 4, 30, 30), Qt::AlignCenter, QStringLiteral("G"));
    return pixmap;
}

} // namespace

void NoticeLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void NoticeLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

Tf_about::Tf_about(const Clock& clock, DesktopOpener& opener, const QUrl& webSite, QWidget* parent)
    : QDialog(parent), m_clock(clock), m_opener(opener), m_webSite(webSite)
{
    setObjectName(QStringLiteral("f_about"));
    setWindowTitle(QStringLiteral("프로그램 정보"));
    // A fixed dialog border: a title and a close box, no resizing, no other buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(408, 219);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFrameShadow(QFrame::Sunken);
    auto* panel = new QHBoxLayout(Panel1);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(programPixmap());
    ProgramIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    panel->addWidget(ProgramIcon);

    auto* texts = new QVBoxLayout;
    ProductName = new QLabel(QStringLiteral("Gatherly"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont bold = ProductName->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    ProductName->setFont(bold);
    Version = new QLabel(QStringLiteral("버전 " GATHERLY_VERSION), Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    Copyright = new NoticeLabel(Panel1);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->setCursor(Qt::PointingHandCursor);
    Copyright->setFocusPolicy(Qt::StrongFocus);
    Copyright->setToolTip(m_webSite.toString());
    QFont underlined = Copyright->font();
    underlined.setUnderline(true);
    Copyright->setFont(underlined);
    QPalette link = Copyright->palette();
    link.setColor(QPalette::WindowText, link.color(QPalette::Link));
    Copyright->setPalette(link);
    Comments = new QLabel(QStringLiteral("이 프로그램은 무료 프로그램(프리웨어)입니다.\n"
                                         "누구나 자유롭게 쓰고 그대로 배포할 수 있습니다."),
                          Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setWordWrap(true);
    for (QLabel* label : {ProductName, Version, static_cast<QLabel*>(Copyright), Comments})
        texts->addWidget(label);
    texts->addStretch(1);
    panel->addLayout(texts, 1);
    column->addWidget(Panel1, 1);

    OKButton = new QPushButton(QStringLiteral("확인"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addStretch(1);
    column->addLayout(buttons);

    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &Tf_about::OKButtonClick);
    connect(Copyright, &NoticeLabel::clicked, this, &Tf_about::CopyrightClick);
    fillNotice();
}

void Tf_about::fillNotice()
{
    Copyright->setText(QStringLiteral("Copyright © %1 Gatherly. 모든 권리 보유.").arg(m_clock.now().date().year()));
}

void Tf_about::OKButtonClick()
{
    accept();
}

void Tf_about::CopyrightClick()
{
    // The box stays open: the site opens beside it. Without a browser the user learns why nothing
    // opened, and the address to try elsewhere.
    if (!m_opener.open(m_webSite.toString()) && m_dialogs)
        m_dialogs->message(QStringLiteral("이 컴퓨터에서 다음 주소를 열 수 없습니다. 웹 브라우저가 없거나 "
                                          "기본 프로그램이 정해져 있지 않습니다.\n\n%1")
                               .arg(m_webSite.toString()),
                           MessageIcon::Warning, QStringLiteral("링크 열기"));
}

void Tf_about::showEvent(QShowEvent* event)
{
    // Centred on the screen, whatever window opened it.
    if (QScreen* shown = screen())
        move(shown->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    QDialog::showEvent(event);
}

} // namespace gatherly
