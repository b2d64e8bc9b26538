// What every part of the main window uses: the guard that turns a handler's failure into the error
// box, the status bar's notices, the manual's topic of the work at hand, and the question before a
// run is stopped.

#include "shell/gui/main_form.h"

#include "core/io_error.h"
#include "shell/gui/form_widgets.h"
#include "shell/gui/status_announcer.h"

#include <QLabel>
#include <QTimer>

namespace gatherly {

void Tf_mainform::showGenericError(const QString& text)
{
    m_services.dialogs->message(text, MessageIcon::Error, widgets::kAppTitle);
}

void Tf_mainform::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const IoError& error) {
        showGenericError(error.message());
    } catch (const AutomationError& error) {
        showGenericError(error.message());
    } catch (const std::exception& error) {
        showGenericError(QString::fromUtf8(error.what()));
    }
}

void Tf_mainform::showStatusNotice(const QString& text)
{
    setStatusPanelText(text);
    noticeHold->start();
    statusAnnouncer->announce(text);
}

void Tf_mainform::requestRunStop()
{
    if (!m_runActive || m_stopAsked)
        return;
    guarded([this] {
        m_stopAsked = m_services.dialogs->askYesNo(
            QStringLiteral("취합을 실행하고 있습니다. 취합을 중지할까요?\n중지하면 결과를 저장하지 않습니다."));
    });
}

void Tf_mainform::asWorkOf(const QString& topic, const std::function<void()>& handler)
{
    const QString outer = m_workTopic;
    m_workTopic = topic;
    try {
        handler();
    } catch (...) {
        m_workTopic = outer;
        throw;
    }
    m_workTopic = outer;
}

} // namespace gatherly
