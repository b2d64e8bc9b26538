#include "extras/gui/help_window.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace gatherly {

QString helpTopicOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant topic = w->property(kHelpTopicProperty);
        if (topic.isValid() && !topic.toString().isEmpty())
            return topic.toString();
    }
    return help_topic::kStart;
}

QString manualHtml(const QUrl& webPage)
{
    QFile file(QStringLiteral(":/help/manual.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<p>도움말을 읽을 수 없습니다. 프로그램을 다시 설치하십시오.</p>");
    QString html = QString::fromUtf8(file.readAll());
    html.replace(QStringLiteral("@WEBPAGE@"), webPage.toString().toHtmlEscaped());
    return html;
}

HelpWindow::HelpWindow(DesktopOpener& opener, Dialogs& dialogs, const QUrl& webPage, QWidget* parent)
    : QDialog(parent), m_opener(opener), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Gatherly 도움말"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    setProperty(kHelpTopicProperty, help_topic::kStart);

    auto* layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setAccessibleName(QStringLiteral("사용 설명서"));
    // Every link goes through followLink: anchors stay in the manual, the rest goes to the desktop.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->setHtml(manualHtml(webPage));
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    layout->addWidget(m_browser, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("닫기"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("HelpClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);

    // Room for the tables of the manual, well inside a 1,024 x 768 screen.
    resize(720, 600);
}

void HelpWindow::showTopic(const QString& topic)
{
    m_topic = topic.isEmpty() ? help_topic::kStart : topic;
    show();
    raise();
    activateWindow();
    m_browser->scrollToAnchor(m_topic);
}

void HelpWindow::showTopicOver(QWidget* modalDialog, const QString& topic)
{
    if (modalDialog && modalDialog != m_borrower && modalDialog != this) {
        if (m_borrower)
            returnFromDialog();
        const bool wasShown = isVisible();
        const QRect where = geometry();
        m_home = parentWidget();
        m_borrower = modalDialog;
        setParent(modalDialog, windowFlags());
        if (wasShown)
            setGeometry(where);
        modalDialog->installEventFilter(this);
    }
    showTopic(topic);
}

void HelpWindow::returnFromDialog()
{
    if (m_borrower)
        m_borrower->removeEventFilter(this);
    m_borrower = nullptr;
    const bool wasShown = isVisible();
    const QRect where = geometry();
    setParent(m_home, windowFlags());
    if (wasShown) {
        setGeometry(where);
        show();
    }
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog closes (or goes away): the manual stays open for the reader, under its own parent.
    if (watched == m_borrower && (event->type() == QEvent::Hide || event->type() == QEvent::DeferredDelete))
        returnFromDialog();
    return QDialog::eventFilter(watched, event);
}

void HelpWindow::followLink(const QUrl& url)
{
    if (url.isRelative() && url.hasFragment() && url.path().isEmpty()) {
        m_topic = url.fragment();
        m_browser->scrollToAnchor(m_topic);
        return;
    }
    if (!m_opener.open(url.toString()))
        m_dialogs.message(QStringLiteral("이 컴퓨터에서 다음 주소를 열 수 없습니다. 웹 브라우저가 없거나 "
                                         "기본 프로그램이 정해져 있지 않습니다.\n\n%1\n\n"
                                         "주소를 다른 컴퓨터의 웹 브라우저에 적어 보십시오.")
                              .arg(url.toString()),
                          MessageIcon::Warning, QStringLiteral("링크 열기"));
}

} // namespace gatherly
