#include "shell/command_line.h"
#include "shell/gui/first_start.h"
#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "shell/gui/project_handoff.h"
#include "shell/gui/qt_dialogs.h"
#include "shell/install_layout.h"
#include "shell/single_instance.h"

#include "engine/xlsx/xlsx_automation.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxyFactory>

#include <memory>

namespace {

// The window: single instance, the main window (whose creation runs the version check, which may end
// the program), then the project named on the command line.
int runWindow(int argc, char* argv[], const QString& projectToOpen)
{
    gatherly::GatherlyApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gatherly"));
    gatherly::prepareApplication(app);
    gatherly::QtDialogs dialogs;

    const QString project = projectToOpen.isEmpty() ? QString() : QDir::current().absoluteFilePath(projectToOpen);

    // Held until the process ends. When the lock cannot be written at all (no runtime folder), the
    // program runs without it rather than not at all. A project for a copy that already runs goes to
    // that copy, which loads it (or says why not).
    const gatherly::SingleInstance instance = gatherly::acquireSingleInstance();
    if (instance.state == gatherly::InstanceLock::HeldByAnother) {
        if (project.isEmpty() ||
            gatherly::handProjectToRunningCopy(instance.socketPath, project) == gatherly::HandoffResult::NoAnswer)
            dialogs.message(QStringLiteral("Gatherly 프로그램이 이미 실행중입니다."));
        return 0;
    }
    std::unique_ptr<gatherly::ProjectHandoffServer> handoff;
    if (instance.state == gatherly::InstanceLock::Acquired)
        handoff = std::make_unique<gatherly::ProjectHandoffServer>(instance.socketPath);

    QApplication::setFont(gatherly::programFont());
    // The version check goes through the desktop's proxy where one is set (http_proxy, no_proxy).
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    gatherly::SystemClock clock;
    gatherly::QtDesktopOpener opener;
    std::unique_ptr<gatherly::ExcelAutomation> automation = gatherly::createXlsxAutomation();

    gatherly::MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.automation = automation.get();
    services.exeFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    services.layout = gatherly::installLayoutOf(services.exeFolder, QDir::currentPath());
    gatherly::VersionCheck versionCheck;
    versionCheck.settingsFile = services.layout->settingsFile;
    versionCheck.versionFile = services.layout->versionFile;
    services.versionCheck = versionCheck;

    gatherly::Tf_mainform f_mainform(services);
    if (f_mainform.endedAtStart())
        return 0;
    dialogs.setParent(&f_mainform);
    app.setErrorHandler([&f_mainform](const QString& text) { f_mainform.showGenericError(text); });
    f_mainform.show();

    // A project named on the command line opens as the load button would open it; without one, an
    // installed copy's first start offers the example.
    const QString first = project.isEmpty() ? gatherly::offerExampleCopy(*services.layout, dialogs) : project;
    if (!first.isEmpty())
        f_mainform.guarded([&] { f_mainform.loadProjectFile(first); });
    if (handoff)
        handoff->setReceiver(
            [&f_mainform](const QString& path) { return gatherly::receiveProjectInWindow(f_mainform, path); });

    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    const gatherly::CommandLine commandLine = gatherly::parseCommandLine(gatherly::argumentsOf(argc, argv));
    if (commandLine.kind == gatherly::CommandLine::Kind::Window)
        return runWindow(argc, argv, commandLine.projectToOpen);

    // --help, --version, bad arguments and the batch modes: no display, no version check, no network,
    // no single-instance lock.
    QCoreApplication app(argc, argv);
    return gatherly::runCommandLine(commandLine);
}
