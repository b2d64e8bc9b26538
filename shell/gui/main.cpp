#include "engine/batch_run.h"
#include "shell/gui/gatherly_application.h"
#include "shell/gui/main_form.h"
#include "shell/gui/qt_dialogs.h"
#include "shell/single_instance.h"

#include "engine/xlsx/xlsx_automation.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

int main(int argc, char* argv[])
{
    if (gatherly::isBatchInvocation(argc, argv)) {
        QCoreApplication app(argc, argv);
        return gatherly::batchMain(argc, argv);
    }

    gatherly::GatherlyApplication app(argc, argv);
    gatherly::prepareApplication(app);
    QApplication::setApplicationName(QStringLiteral("Gatherly"));
    gatherly::QtDialogs dialogs;

    // Held until the process ends. When the lock cannot be written at all (no runtime folder), the
    // program runs without it rather than not at all.
    const gatherly::SingleInstance instance = gatherly::acquireSingleInstance();
    if (instance.state == gatherly::InstanceLock::HeldByAnother) {
        dialogs.message(QStringLiteral("Gatherly 프로그램이 이미 실행중입니다."));
        return 0;
    }

    QApplication::setFont(gatherly::programFont());

    gatherly::SystemClock clock;
    gatherly::QtDesktopOpener opener;
    std::unique_ptr<gatherly::ExcelAutomation> automation = gatherly::createXlsxAutomation();

    gatherly::MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.automation = automation.get();
    services.exeFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');

    gatherly::Tf_mainform f_mainform(services);
    dialogs.setParent(&f_mainform);
    app.setErrorHandler([&f_mainform](const QString& text) { f_mainform.showGenericError(text); });
    f_mainform.show();

    // A project named on the command line opens as the load button would open it.
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments.at(i).endsWith(QStringLiteral(".gly"), Qt::CaseInsensitive)) {
            const QString path = QDir::current().absoluteFilePath(arguments.at(i));
            f_mainform.guarded([&] { f_mainform.loadProjectFile(path); });
            break;
        }

    return app.exec();
}
