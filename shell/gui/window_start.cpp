#include "shell/gui/window_start.h"

#include "shell/gui/first_start.h"
#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "shell/gui/project_handoff.h"
#include "shell/gui/qt_dialogs.h"
#include "shell/install_layout.h"
#include "shell/single_instance.h"

#include "xlsx/xlsx_automation.h"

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
    QApplication::setApplicationName(QStringLiteral("Gatherly"));
    prepareApplication(app);
    QtDialogs dialogs;

    const QString project = projectToOpen.isEmpty() ? QString() : QDir::current().absoluteFilePath(projectToOpen);

    // Held until the process ends. When the lock cannot be written at all (no runtime folder), the
    // program runs without it rather than not at all. A project for a copy that already runs goes to
    // that copy, which loads it (or says why not).
    const SingleInstance instance = acquireSingleInstance();
    if (instance.state == InstanceLock::HeldByAnother) {
        if (project.isEmpty() || handProjectToRunningCopy(instance.socketPath, project) == HandoffResult::NoAnswer)
            dialogs.message(QStringLiteral("Gatherly 프로그램이 이미 실행중입니다."));
        return 0;
    }
    std::unique_ptr<ProjectHandoffServer> handoff;
    if (instance.state == InstanceLock::Acquired)
        handoff = std::make_unique<ProjectHandoffServer>(instance.socketPath);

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
    services.layout = installLayoutOf(services.exeFolder, QDir::currentPath());
    VersionCheck versionCheck;
    versionCheck.settingsFile = services.layout->settingsFile;
    versionCheck.versionFile = services.layout->versionFile;
    services.versionCheck = versionCheck;

    Tf_mainform f_mainform(services);
    if (f_mainform.endedAtStart())
        return 0;
    dialogs.setParent(&f_mainform);
    app.setErrorHandler([&f_mainform](const QString& text) { f_mainform.showGenericError(text); });
    f_mainform.show();

    // A project named on the command line opens as the load button would open it; without one, an
    // installed copy's first start offers the example.
    const QString first = project.isEmpty() ? offerExampleCopy(*services.layout, dialogs) : project;
    if (!first.isEmpty())
        f_mainform.guarded([&] { f_mainform.loadProjectFile(first); });
    if (handoff)
        handoff->setReceiver([&f_mainform](const QString& path) { return receiveProjectInWindow(f_mainform, path); });

    return app.exec();
}

} // namespace gatherly
