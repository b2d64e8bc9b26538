#include "shell/gui/window_start.h"

#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "shell/gui/qt_dialogs.h"
#include "shell/single_instance.h"

#include "engine/xlsx/xlsx_automation.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxyFactory>

#include <memory>

namespace gatherly {

// The window: single instance, the main window (whose creation runs the version check, which may end
// the program), then the project named on the command line.
int runWindow(int argc, char* argv[], const QString& projectToOpen)
{
    GatherlyApplication app(argc, argv);
    prepareApplication(app);
    QApplication::setApplicationName(QStringLiteral("Gatherly"));
    QtDialogs dialogs;

    // Held until the process ends. When the lock cannot be written at all (no runtime folder), the
    // program runs without it rather than not at all.
    const SingleInstance instance = acquireSingleInstance();
    if (instance.state == InstanceLock::HeldByAnother) {
        dialogs.message(QStringLiteral("Gatherly 프로그램이 이미 실행중입니다."));
        return 0;
    }

    QApplication::setFont(programFont());
    // The version check goes through the desktop's proxy where one is set (http_proxy, no_proxy).
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    SystemClock clock;
    QtDesktopOpener opener;
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();

    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.automation = automation.get();
    services.exeFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    VersionCheck versionCheck;
    versionCheck.settingsFile = services.exeFolder + QStringLiteral("Gatherly.ini");
    versionCheck.versionFile = QDir::current().absoluteFilePath(QStringLiteral("Gatherly.txt"));
    services.versionCheck = versionCheck;

    Tf_mainform f_mainform(services);
    if (f_mainform.endedAtStart())
        return 0;
    dialogs.setParent(&f_mainform);
    app.setErrorHandler([&f_mainform](const QString& text) { f_mainform.showGenericError(text); });
    f_mainform.show();

    // A project named on the command line opens as the load button would open it.
    if (!projectToOpen.isEmpty()) {
        const QString path = QDir::current().absoluteFilePath(projectToOpen);
        f_mainform.guarded([&] { f_mainform.loadProjectFile(path); });
    }

    return app.exec();
}

} // namespace gatherly
