// A project given on the command line, the hand-over of a project from a second start to the copy
// that runs, and the installed layout with its first-start offer of the example. The second (and
// first) copies are the real program, started on Qt's offscreen platform with the test's own runtime
// folder; a copy that showed a box here would wait for an answer and fail the test by its timeout.

#include "xlsx/xlsx_automation.h"
#include "gatherly_version.h"
#include "shell/gui/first_start.h"
#include "shell/gui/main_form.h"
#include "shell/gui/project_handoff.h"
#include "shell/install_layout.h"
#include "shell/single_instance.h"
#include "tests/extras/http_test_server.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_home.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

// An example tree: Example/ with the sample workbooks, Project/ with the example projects and a copy
// of Example.gly under a Korean name, and a private runtime folder for the lock and the socket.
struct ExampleTree {
    // Every path below lies inside temp; the strings are set in the constructor and are only
    // meaningful while this tree lives.
    TempFolder temp;
    QString example, projects, runtime, korean;
    ExampleTree()
    {
        example = temp.mkdir(QStringLiteral("Example"));
        projects = temp.mkdir(QStringLiteral("Project"));
        fixtures::writeExampleWorkbooks(example);
        // The project is written after the workbooks and is given the Example folder's path, which
        // it refers to for its data.
        fixtures::writeExampleProject(projects, example);
        korean = projects + QStringLiteral("/프로젝트.gly");
        // The copy has Example.gly's content under a non-ASCII name, so it loads to the same title
        // while also exercising the path's encoding.
        QFile::copy(projects + QStringLiteral("/Example.gly"), korean);
        runtime = temp.mkdir(QStringLiteral("run"));
        // The runtime folder is made owner-only before any copy uses it for the single-instance
        // lock and the handoff socket.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Replaces the last four characters, the ".gly" extension, with ".log": Project/Example.gly
    // gives Project/Example.log.
    QString logOf(const QString& project) const { return project.chopped(4) + QStringLiteral(".log"); }
};

// Builds the environment for a started copy: the tree's runtime folder, so it finds the lock and
// socket this test holds; the offscreen platform, so no display is needed; and a home inside the
// tree.
QProcessEnvironment programEnvironment(const ExampleTree& tree)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tree.runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), tree.temp.mkdir(QStringLiteral("home")));
    // The proxy variables are dropped and local addresses are exempted, so the copy's request for
    // the version file goes straight to the test's local web server.
    env.remove(QStringLiteral("http_proxy"));
    env.remove(QStringLiteral("HTTP_PROXY"));
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    return env;
}

// Waits for the process while this thread keeps serving events (the socket, the test's web server).
bool finishes(QProcess& process, int ms = 30000)
{
    // qWaitFor runs this thread's event loop between checks, so the handoff server and web server
    // here can answer the started copy. It returns false if ms passes first.
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
}

// Members are declared before form, so they are built first and destroyed after it; services holds
// raw pointers to them.
struct Window {
    ScriptedDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    std::unique_ptr<ExcelAutomation> automation = createXlsxAutomation();
    std::unique_ptr<Tf_mainform> form;
    explicit Window(const ExampleTree& tree)
    {
        MainFormServices services;
        services.dialogs = &dialogs;
        services.clock = &clock;
        services.opener = &opener;
        services.automation = automation.get();
        // The tree's root, with a trailing slash, is given to the form as the program's folder.
        services.exeFolder = tree.temp.path() + QLatin1Char('/');
        form = std::make_unique<Tf_mainform>(services);
        form->show();
    }
    ~Window()
    {
        // A yes is queued before closing, so any question the close raises is answered instead of
        // left waiting.
        dialogs.answerYes();
        form->close();
    }
};

// The test takes the lock and serves the socket itself. The started program finds the lock already
// held, so it must hand its argument to this process's window and then exit.
TEST(ProjectHandoff, ASecondStartHandsItsProjectToTheRunningWindowAndEnds)
{
    ExampleTree tree;
    const SingleInstance instance = acquireSingleInstance(tree.runtime);
    ASSERT_EQ(instance.state, InstanceLock::Acquired);
    Window window(tree);
    ProjectHandoffServer server(instance.socketPath);
    ASSERT_TRUE(server.listening());
    // Each path that arrives is loaded into this process's form.
    server.setReceiver([&](const QString& path) { return receiveProjectInWindow(*window.form, path); });

    QProcess second;
    second.setProcessEnvironment(programEnvironment(tree));
    second.start(QStringLiteral(GATHERLY_EXECUTABLE), {tree.korean});
    ASSERT_TRUE(finishes(second)) << "the second start did not end (a box waiting for an answer?)";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The load is polled for up to five seconds after the second copy has ended, because it
    // happens in this process's event loop and not within the second copy's run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.form->projectFilePath() == tree.korean; }, 5000));
    // The title comes from the project's content and not from its file name.
    EXPECT_EQ(window.form->windowTitle(), QStringLiteral("Gatherly - [예제 학교현황 취합]"));
    EXPECT_TRUE(QFileInfo::exists(tree.logOf(tree.korean)));

    // A file that is no project gets the load button's message in the running window.
    const QString broken = tree.temp.write(QStringLiteral("Project/깨진.gly"), QByteArray("\xff\xfe\x00", 3));
    // Earlier boxes are cleared, so the wait below sees only the message caused by the broken
    // file.
    window.dialogs.clearShown();
    QProcess third;
    third.setProcessEnvironment(programEnvironment(tree));
    third.start(QStringLiteral(GATHERLY_EXECUTABLE), {broken});
    ASSERT_TRUE(finishes(third));
    // The sending copy still exits with 0 even though the window cannot load the file.
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.dialogs.shown().empty(); }, 5000));
    // The failed load leaves the project that was loaded before in place.
    EXPECT_EQ(window.form->projectFilePath(), tree.korean);
}

// A receiver that refuses still gets the path once, and the sending copy ends normally without
// showing anything.
TEST(ProjectHandoff, ARefusedProjectEndsTheSecondStartWithoutABox)
{
    ExampleTree tree;
    const SingleInstance instance = acquireSingleInstance(tree.runtime);
    ASSERT_EQ(instance.state, InstanceLock::Acquired);
    ProjectHandoffServer server(instance.socketPath);
    QStringList offered;
    server.setReceiver([&](const QString& path) {
        offered << path;
        // Returning false refuses the project.
        return false;
    });
    QProcess second;
    second.setProcessEnvironment(programEnvironment(tree));
    second.start(QStringLiteral(GATHERLY_EXECUTABLE), {tree.korean});
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(offered, QStringList{tree.korean});
}

// The server has no receiver yet, so the path it gets is held. The check right after setReceiver
// shows that the held path is delivered during that call, without another turn of the event loop.
TEST(ProjectHandoff, ProjectsArrivingBeforeTheWindowWaitForIt)
{
    ExampleTree tree;
    const SingleInstance instance = acquireSingleInstance(tree.runtime);
    ProjectHandoffServer server(instance.socketPath);
    QProcess second;
    second.setProcessEnvironment(programEnvironment(tree));
    second.start(QStringLiteral(GATHERLY_EXECUTABLE), {tree.korean});
    // The second copy ends before any receiver exists, so it does not wait for the path to be
    // taken.
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.exitCode(), 0);

    QStringList received;
    server.setReceiver([&](const QString& path) {
        received << path;
        return true;
    });
    EXPECT_EQ(received, QStringList{tree.korean});
}

// Loads Example.gly, fills ListBox1 on the second page and starts a run. A project handed in
// during the run is refused and reported in a box.
TEST(ProjectHandoff, WhileARunWorksTheWindowSaysSoAndLoadsNothing)
{
    ExampleTree tree;
    Window window(tree);
    Tf_mainform& form = *window.form;
    const QString example = tree.projects + QStringLiteral("/Example.gly");
    form.loadProjectFile(example);
    form.PageControl1->setCurrentIndex(1);
    form.SpeedButton6->click();
    // The run below needs entries here; without them the progress slot would never fire.
    ASSERT_GT(form.ListBox1->count(), 0);

    bool offered = false;
    bool taken = true;
    // The first nonzero progress value shows that the run is under way. offered makes sure the
    // handoff happens only once while the value keeps changing.
    QObject::connect(form.Gauge1, &QProgressBar::valueChanged, &form, [&](int value) {
        if (value == 0 || offered)
            return;
        offered = true;
        taken = receiveProjectInWindow(form, tree.korean);
        // The close is queued instead of called, so it happens after this slot returns. Its
        // question takes the second queued yes, which stops the run.
        QTimer::singleShot(0, &form, &QWidget::close); // then stop the run
    });
    window.dialogs.answerYes().answerYes(); // run it; stop it
    // The run processes events inside this click, so the slot fires and the form closes before
    // click returns.
    form.SpeedButton15->click();

    ASSERT_TRUE(offered);
    EXPECT_FALSE(taken);
    // The refused handoff leaves the running project unchanged.
    EXPECT_EQ(form.projectFilePath(), example);
    const auto* box = form.findChild<QMessageBox*>(QStringLiteral("handoffRefusedBox"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    // The box is visible but not modal, so it does not block the run that is still working.
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("취합이 진행 중이어서 프로젝트를 불러오지 않았습니다.")));
    EXPECT_TRUE(box->text().contains(tree.korean));
}

// With nothing at the socket path, the handoff returns NoAnswer within the 1000 ms limit.
TEST(ProjectHandoff, NobodyListeningOrAForeignSocketIsNoAnswer)
{
    ExampleTree tree;
    EXPECT_EQ(handProjectToRunningCopy(tree.runtime + QStringLiteral("/Gatherly.socket"), tree.korean, 1000),
              HandoffResult::NoAnswer);
    // A plain file in the socket's place (no server) answers nothing either.
    const QString stale = tree.temp.write(QStringLiteral("run/Gatherly.socket"), "x");
    // A regular file at the socket's path gives the same NoAnswer.
    EXPECT_EQ(handProjectToRunningCopy(stale, tree.korean, 1000), HandoffResult::NoAnswer);
}

TEST(CommandLineProject, TheWindowOpensWithTheProjectAndTakesTheNextOne)
{
    ExampleTree tree;
    // A portable tree of its own: the program beside a Gatherly.ini whose version file this test
    // serves with the program's own version, so the window starts without a question.
    HttpTestServer web(HttpTestServer::Mode::Body, QByteArray(GATHERLY_VERSION "\n"));
    ASSERT_TRUE(web.listening());
    const QString bin = tree.temp.mkdir(QStringLiteral("bin"));
    const QString program = bin + QStringLiteral("/gatherly");
    // A hard link puts the program in bin/ beside its ini. If link fails, for instance across file
    // systems, a copy is used instead.
    if (::link(GATHERLY_EXECUTABLE, QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(GATHERLY_EXECUTABLE), program));
    }
    // versioninfo matches the served version, so the version check finds nothing newer.
    tree.temp.write(QStringLiteral("bin/Gatherly.ini"),
                    "[Gatherly]\nversioninfo=" GATHERLY_VERSION "\nversionfile=" + web.url().toEncoded() + "\n");

    // The log must not exist beforehand, so that its appearance proves the project was loaded.
    ASSERT_FALSE(QFileInfo::exists(tree.logOf(tree.korean)));
    QProcess first;
    first.setProcessEnvironment(programEnvironment(tree));
    first.setWorkingDirectory(tree.temp.path());
    // The relative argument resolves against the working folder set above to the same file as
    // tree.korean.
    first.start(program, {QStringLiteral("Project/프로젝트.gly")}); // relative to the working folder
    ASSERT_TRUE(first.waitForStarted(10000));
    // Loading a project attaches its log, creating it when missing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(tree.logOf(tree.korean)); }, 30000))
        << first.readAllStandardError().toStdString();
    // The first copy is still running and holds the lock for the handoff below.
    EXPECT_EQ(first.state(), QProcess::Running);
    // The version file was requested exactly once.
    EXPECT_EQ(web.requests(), 1);

    const QString other = tree.projects + QStringLiteral("/Example-B.gly");
    // The fixtures write an empty log beside each project. Removing it lets the log's return show
    // that the running copy loaded Example-B.
    ASSERT_TRUE(QFile::remove(tree.logOf(other))); // the generator writes an empty log beside
    QProcess second;
    second.setProcessEnvironment(programEnvironment(tree));
    second.start(program, {other});
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(tree.logOf(other)); }, 10000));
    // The second start did not replace the running copy.
    EXPECT_EQ(first.state(), QProcess::Running);

    // The first copy does not end by itself, so it is killed and waited for before the test's
    // folders go away.
    first.kill();
    first.waitForFinished(5000);
}

// Environment variables pointed into a test's folder for its life.
class ScopedEnv {
public:
    void set(const char* name, const QString& value)
    {
        // Both the old value and whether it was set are saved, because qgetenv returns an empty
        // array both for an unset variable and for an empty one.
        m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv()
    {
        // Restoring runs newest first, so a name set twice ends with the value it had before the
        // first set.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive this object; the callers pass string
        // literals.
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> m_saved;
};

TEST(InstallLayout, PortableWithAnIniBesideTheProgramInstalledWithout)
{
    TempFolder temp;
    TestHome home(temp);
    ScopedEnv env;
    env.set("XDG_CACHE_HOME", temp.filePath(QStringLiteral("home/.cache")));
    const QString bin = temp.mkdir(QStringLiteral("usr/bin")) + QLatin1Char('/');
    const QString work = temp.mkdir(QStringLiteral("work"));

    // With no ini beside the program, the layout is the installed one: no settings file, the
    // version file under XDG_CACHE_HOME, examples in share/gatherly beside bin's parent, and a
    // user folder under the home's Documents.
    const InstallLayout installed = installLayoutOf(bin, work);
    EXPECT_FALSE(installed.portable);
    EXPECT_TRUE(installed.settingsFile.isEmpty());
    EXPECT_EQ(installed.versionFile, temp.filePath(QStringLiteral("home/.cache/Gatherly/Gatherly.txt")));
    // Working out the layout creates the cache folder.
    EXPECT_TRUE(QFileInfo(temp.filePath(QStringLiteral("home/.cache/Gatherly"))).isDir());
    EXPECT_EQ(installed.sharedExamples, temp.filePath(QStringLiteral("usr/share/gatherly")));
    EXPECT_EQ(installed.examples, temp.filePath(QStringLiteral("usr/share/gatherly/Example")));
    EXPECT_EQ(installed.userFolder, temp.filePath(QStringLiteral("home/Documents/Gatherly")));
    EXPECT_EQ(projectFolderOf(installed), temp.filePath(QStringLiteral("home/Documents/Gatherly/Project")));

    // An ini beside the program, even one holding only its section header, makes the layout
    // portable: examples and projects sit beside the program and the version file goes to the
    // working folder.
    temp.write(QStringLiteral("usr/bin/Gatherly.ini"), "[Gatherly]\n");
    const InstallLayout portable = installLayoutOf(bin, work);
    EXPECT_TRUE(portable.portable);
    EXPECT_EQ(portable.settingsFile, bin + QStringLiteral("Gatherly.ini"));
    EXPECT_EQ(portable.versionFile, work + QStringLiteral("/Gatherly.txt"));
    EXPECT_EQ(portable.examples, bin + QStringLiteral("Example"));
    EXPECT_EQ(projectFolderOf(portable), bin + QStringLiteral("Project"));
}

TEST(InstallLayout, TheFirstStartOffersTheExampleOnceAndCopiesItBesideTheUsersFiles)
{
    TempFolder temp;
    TestHome home(temp);
    ScopedEnv env;
    env.set("XDG_CACHE_HOME", temp.filePath(QStringLiteral("home/.cache")));
    env.set("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("home/.config")));
    const QString bin = temp.mkdir(QStringLiteral("usr/bin")) + QLatin1Char('/');
    const QString shared = temp.mkdir(QStringLiteral("usr/share/gatherly"));
    fixtures::writeExampleWorkbooks(shared + QStringLiteral("/Example"));
    fixtures::writeExampleProject(shared + QStringLiteral("/Project"), shared + QStringLiteral("/Example"));
    // Installed files are read-only.
    for (const QString& f : QDir(shared + QStringLiteral("/Example")).entryList(QDir::Files))
        QFile::setPermissions(shared + QStringLiteral("/Example/") + f, QFile::ReadOwner | QFile::ReadOther);
    // A file of the user's own where a copy would go.
    const QString mine = temp.write(QStringLiteral("home/Documents/Gatherly/Example/가람초등학교.xlsx"), "mine");

    const InstallLayout layout = installLayoutOf(bin, temp.path());
    ScriptedDialogs dialogs;
    dialogs.answerYes();
    // The yes is taken, the example is copied, and the path of the copied project is returned.
    const QString opened = offerExampleCopy(layout, dialogs);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.texts().first().startsWith(QStringLiteral("처음 시작하셨습니다.")));
    EXPECT_EQ(opened, layout.userFolder + QStringLiteral("/Project/Example.gly"));
    EXPECT_TRUE(QFileInfo::exists(opened));
    EXPECT_EQ(TempFolder::read(mine), QByteArray("mine"));
    const QString copied = layout.userFolder + QStringLiteral("/Example/다솜초등학교.xlsx");
    EXPECT_TRUE(QFileInfo(copied).isWritable());
    // Once the copy exists, the layout points the examples at the user's copy and no longer at the
    // shared folder.
    EXPECT_EQ(installLayoutOf(bin, temp.path()).examples, layout.userFolder + QStringLiteral("/Example"));

    // The copied project loads, its data folder being the copied Example/.
    Window window(ExampleTree{});
    window.form->loadProjectFile(opened);
    EXPECT_EQ(window.form->projectFilePath(), opened);

    // Asked once: not again, whatever the user has.
    dialogs.clearShown();
    // Even with the copied project deleted, no box appears. Whether the offer was made is kept
    // apart from the copied files.
    QFile::remove(opened);
    EXPECT_TRUE(offerExampleCopy(layout, dialogs).isEmpty());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(InstallLayout, NoToTheOfferCopiesNothingAndIsNotAskedAgain)
{
    TempFolder temp;
    TestHome home(temp);
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("home/.config")));
    const QString bin = temp.mkdir(QStringLiteral("usr/bin")) + QLatin1Char('/');
    const QString shared = temp.mkdir(QStringLiteral("usr/share/gatherly"));
    fixtures::writeExampleWorkbooks(shared + QStringLiteral("/Example"));
    fixtures::writeExampleProject(shared + QStringLiteral("/Project"), shared + QStringLiteral("/Example"));
    const InstallLayout layout = installLayoutOf(bin, temp.path());

    ScriptedDialogs dialogs;
    dialogs.answerNo();
    EXPECT_TRUE(offerExampleCopy(layout, dialogs).isEmpty());
    EXPECT_EQ(dialogs.shown().size(), 1u);
    // Answering no creates nothing, not even the user folder.
    EXPECT_FALSE(QFileInfo::exists(layout.userFolder));
    EXPECT_TRUE(offerExampleCopy(layout, dialogs).isEmpty());
    EXPECT_EQ(dialogs.shown().size(), 1u);

    // A portable tree never asks.
    temp.write(QStringLiteral("usr/bin/Gatherly.ini"), "[Gatherly]\n");
    // A second home is set up before the portable check, and the box count stays at the single box
    // from the installed layout.
    TempFolder other;
    TestHome otherHome(other);
    EXPECT_TRUE(offerExampleCopy(installLayoutOf(bin, temp.path()), dialogs).isEmpty());
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

} // namespace
