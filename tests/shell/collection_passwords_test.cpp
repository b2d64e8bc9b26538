// The collection's passwords in the window: the dialog masks them, takes the result password only
// when typed twice alike and names every control; the session list reaches the engine, "암호 기억"
// goes to the secret store or, where none answers, says so and keeps them for the session; and no
// password reaches the project file, the log or the settings.
#include "shell/gui/collection_passwords.h"
#include "shell/gui/main_form.h"
#include "shell/gui/password_dialog.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_opener.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace gatherly;
using namespace gatherly::testing;

namespace {

class MemoryStore final : public SecretStore {
public:
    QHash<QString, QString> kept;
    QString failure; // every call fails with it when set
    std::optional<QString> read(const QString& key, QString* why) override
    {
        if (!failure.isEmpty()) {
            *why = failure;
            return std::nullopt;
        }
        return kept.contains(key) ? std::optional<QString>(kept.value(key)) : std::nullopt;
    }
    QString write(const QString& key, const QString& secret) override
    {
        if (failure.isEmpty())
            kept.insert(key, secret);
        return failure;
    }
    QString remove(const QString& key) override
    {
        if (failure.isEmpty())
            kept.remove(key);
        return failure;
    }
};

class RecordingAutomation final : public ExcelAutomation {
public:
    QStringList passwords;
    ApplicationPtr createApplication() override { return {}; }
    void setWarningSink(std::function<void(const QString&)>) override {}
    void setDesktopOpener(std::function<void(const QString&)>) override {}
    void setPasswords(const QStringList& p) override { passwords = p; }
};

// Korean text cannot be typed as key events here; it is entered as an input method would.
void type(QLineEdit* field, const QString& text)
{
    field->setText(text);
}

} // namespace

TEST(PasswordDialog, MasksTheListAndTakesTheResultPasswordOnlyTypedTwiceAlike)
{
    PasswordDialog dialog({QStringLiteral("기존암호")}, false, {});
    auto* entry = dialog.findChild<QLineEdit*>(QStringLiteral("암호 입력"));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("passwordList"));
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("passwordProblem"));
    ASSERT_TRUE(entry && list && problem);
    EXPECT_EQ(entry->echoMode(), QLineEdit::Password);
    type(entry, QStringLiteral("abcd"));
    dialog.findChild<QPushButton*>(QStringLiteral("addPassword"))->click();
    type(entry, QStringLiteral("가나다"));
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_EQ(list->count(), 3);
    for (int i = 0; i < list->count(); ++i)
        for (const char* secret : {"기존암호", "abcd", "가나다"})
            EXPECT_FALSE(list->item(i)->text().contains(QString::fromUtf8(secret)));
    list->setCurrentRow(0);
    dialog.findChild<QPushButton*>(QStringLiteral("removePassword"))->click();

    dialog.findChild<QCheckBox*>(QStringLiteral("encryptResult"))->setChecked(true);
    type(dialog.findChild<QLineEdit*>(QStringLiteral("결과 파일 암호 입력")), QStringLiteral("결과1234"));
    type(dialog.findChild<QLineEdit*>(QStringLiteral("결과 파일 암호 확인")), QStringLiteral("결과1243"));
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(problem->text().contains(QStringLiteral("서로 다릅니다")));
    type(dialog.findChild<QLineEdit*>(QStringLiteral("결과 파일 암호 확인")), QStringLiteral("결과1234"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.passwords(), QStringList({QStringLiteral("abcd"), QStringLiteral("가나다")}));
    EXPECT_EQ(dialog.resultPassword(), QStringLiteral("결과1234"));

    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(&dialog) && !w->inherits("QScrollBar") &&
            w->parentWidget() == &dialog) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    }
}

TEST(CollectionPasswords, RememberedInTheSecretStoreOrForTheSessionWhenNoneAnswers)
{
    TempFolder folder;
    const QString first = folder.write(QStringLiteral("첫째.gly"), "x");
    const QString second = folder.write(QStringLiteral("둘째.gly"), "x");
    MemoryStore store;
    RecordingAutomation automation;
    QStringList notices;
    CollectionPasswords passwords(&automation, &store, [&](const QString& n) { notices << n; });

    passwords.setProject(first);
    passwords.set({QStringLiteral("하나"), QStringLiteral("둘")}, true, QStringLiteral("결과"));
    // The engine gets the result password too, to reopen an encrypted result.
    EXPECT_EQ(automation.passwords,
              QStringList({QStringLiteral("하나"), QStringLiteral("둘"), QStringLiteral("결과")}));
    ASSERT_EQ(store.kept.size(), 1);
    EXPECT_FALSE(store.kept.constBegin().value().contains(QStringLiteral("결과")));

    passwords.setProject(second);
    EXPECT_TRUE(automation.passwords.isEmpty());
    passwords.setProject(first);
    EXPECT_EQ(automation.passwords, QStringList({QStringLiteral("하나"), QStringLiteral("둘")}));
    EXPECT_TRUE(passwords.remembered());

    // Not remembered any more: gone from the store.
    passwords.set({QStringLiteral("하나")}, false, {});
    EXPECT_TRUE(store.kept.isEmpty());

    // No secret service: said once, kept for the session only.
    store.failure = QStringLiteral("데스크톱의 비밀번호 저장소(Secret Service)를 쓸 수 없습니다(없음)");
    passwords.set({QStringLiteral("셋")}, true, {});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("이 세션 동안만 기억합니다")));
    EXPECT_FALSE(notices[0].contains(QStringLiteral("셋")));
    EXPECT_FALSE(passwords.remembered());
    EXPECT_EQ(automation.passwords, QStringList({QStringLiteral("셋")}));
}

TEST(CollectionPasswords, NoPasswordReachesTheProjectFileTheLogOrTheSettings)
{
    TempFolder exe;
    QDir().mkpath(exe.filePath(QStringLiteral("Example")));
    QDir().mkpath(exe.filePath(QStringLiteral("Project")));
    const QString data = exe.mkdir(QStringLiteral("자료"));
    ScriptedDialogs dialogs;
    FixedClock clock;
    RecordingDesktopOpener opener;
    MemoryStore store;
    store.failure = QStringLiteral("저장소 없음");
    RecordingAutomation automation;
    MainFormServices services;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.opener = &opener;
    services.automation = &automation;
    services.secretStore = &store;
    services.exeFolder = exe.path() + QLatin1Char('/');
    Tf_mainform window(services);
    window.show();
    window.e_project->setText(QStringLiteral("암호 취합"));
    window.e_datafolder->setText(data);
    window.e_sheet->setText(QStringLiteral("현황"));
    window.e_title->setText(QStringLiteral("A1:P6"));
    window.e_range->setText(QStringLiteral("A7:P10"));
    window.e_comrange->setText(QStringLiteral("C7:P10"));
    dialogs.answerPath(exe.filePath(QStringLiteral("Project/암호 취합.gly")));
    window.SpeedButton29->click();
    window.PageControl1->setCurrentIndex(1);

    const QStringList secrets = {QStringLiteral("Wq9!collect"), QStringLiteral("결과파일암호77")};
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        type(dialog->findChild<QLineEdit*>(QStringLiteral("암호 입력")), secrets[0]);
        dialog->findChild<QPushButton*>(QStringLiteral("addPassword"))->click();
        dialog->findChild<QCheckBox*>(QStringLiteral("rememberPasswords"))->setChecked(true);
        dialog->findChild<QCheckBox*>(QStringLiteral("encryptResult"))->setChecked(true);
        type(dialog->findChild<QLineEdit*>(QStringLiteral("결과 파일 암호 입력")), secrets[1]);
        type(dialog->findChild<QLineEdit*>(QStringLiteral("결과 파일 암호 확인")), secrets[1]);
        dialog->accept();
    });
    window.passwordsButton->click();
    EXPECT_EQ(automation.passwords, secrets);
    EXPECT_EQ(window.makeRunContext().resultPassword, secrets[1]);
    EXPECT_TRUE(dialogs.messages().join(QString()).contains(QStringLiteral("이 세션 동안만 기억합니다")));

    // Closed (the end confirmed): the settings are written too.
    dialogs.answerYes();
    window.close();
    for (const QString& message : dialogs.messages())
        for (const QString& secret : secrets)
            EXPECT_FALSE(message.contains(secret));
    for (QDirIterator it(exe.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QByteArray bytes = TempFolder::read(path);
        for (const QString& secret : secrets) {
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString();
            EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)))
                << path.toStdString();
        }
    }
}
