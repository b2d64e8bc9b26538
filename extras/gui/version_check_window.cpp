#include "extras/gui/version_check_window.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace gatherly {

bool compareversionWithWaitBox(VersionCheck check, Dialogs& dialogs, DesktopOpener& opener,
                               const std::function<void()>& bringToFront, int showAfterMs)
{
    QDialog waiting;
    waiting.setObjectName(QStringLiteral("VersionWait"));
    waiting.setWindowTitle(QStringLiteral("Gatherly"));
    auto* column = new QVBoxLayout(&waiting);
    column->addWidget(new QLabel(QStringLiteral("버전 정보를 확인하고 있습니다..."), &waiting));
    auto* busy = new QProgressBar(&waiting);
    busy->setRange(0, 0);
    column->addWidget(busy);

    QTimer showWaiting;
    showWaiting.setSingleShot(true);
    QObject::connect(&showWaiting, &QTimer::timeout, &waiting, &QWidget::show);
    showWaiting.start(showAfterMs);
    check.downloadEnded = [&] {
        showWaiting.stop();
        waiting.hide();
    };
    return compareversion(check, dialogs, opener, bringToFront);
}

} // namespace gatherly
