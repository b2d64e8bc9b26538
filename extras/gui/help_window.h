#pragma once
// The manual, kept inside the program so it reads on a computer without network or browser: Korean
// HTML in the resources, shown in a text browser, opened at a topic (an anchor of the manual). Links
// inside the manual move within it; the web page goes to the desktop, and a link the desktop cannot
// open is said so, with its address to copy.

#include "core/dialogs.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QTextBrowser;

namespace gatherly {

// The topics the program opens the manual at.
namespace help_topic {
inline const QString kStart = QStringLiteral("start");
inline const QString kProject = QStringLiteral("project");
inline const QString kMethods = QStringLiteral("methods");
inline const QString kRanges = QStringLiteral("ranges");
inline const QString kAggregation = QStringLiteral("aggregation");
inline const QString kRun = QStringLiteral("run");
inline const QString kPreview = QStringLiteral("preview");
inline const QString kPasswords = QStringLiteral("passwords");
inline const QString kSheetCheck = QStringLiteral("sheet-check");
inline const QString kFormCompare = QStringLiteral("form-compare");
inline const QString kValueCheck = QStringLiteral("value-check");
inline const QString kWorkbookActions = QStringLiteral("workbook-actions");
inline const QString kLog = QStringLiteral("log");
inline const QString kLogCodes = QStringLiteral("log-codes");
inline const QString kBatch = QStringLiteral("batch");
inline const QString kWeb = QStringLiteral("web");
} // namespace help_topic

// The widget property that names the manual's topic for a widget and what it holds; F1 and the "?"
// button look it up from the focused widget outwards.
inline constexpr char kHelpTopicProperty[] = "gatherlyHelpTopic";
QString helpTopicOf(const QWidget* widget);

// The manual's HTML with the web page's address filled in.
QString manualHtml(const QUrl& webPage);

class HelpWindow : public QDialog {
public:
    HelpWindow(DesktopOpener& opener, Dialogs& dialogs, const QUrl& webPage, QWidget* parent = nullptr);

    // Shows the window (raised, not modal) scrolled to the topic.
    void showTopic(const QString& topic);
    // The same over a modal dialog, which blocks every window but its own: the manual belongs to the
    // dialog while the dialog is up (both take input), and goes back to its own parent, where it was on
    // the screen, when the dialog closes.
    void showTopicOver(QWidget* modalDialog, const QString& topic);
    QTextBrowser* browser() const { return m_browser; }
    QString currentTopic() const { return m_topic; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followLink(const QUrl& url);
    void returnFromDialog();

    DesktopOpener& m_opener;
    Dialogs& m_dialogs;
    QTextBrowser* m_browser = nullptr;
    QString m_topic;
    QPointer<QWidget> m_home;     // the parent of its own
    QPointer<QWidget> m_borrower; // the modal dialog it belongs to for now
};

} // namespace gatherly
