#pragma once
// HOME and XDG_DATA_HOME pointed into a test's temporary folder for its life, so the desktop trash
// (HOME/.local/share/Trash) is the test's own. The data folder below is not created: the program
// must cope with a home that has none yet.

#include "tests/support/temp_folder.h"

#include <QByteArray>
#include <QFile>

namespace gatherly::testing {

class TestHome {
public:
    explicit TestHome(const TempFolder& temp)
        : m_home(qgetenv("HOME")), m_dataHome(qgetenv("XDG_DATA_HOME")),
          m_hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        const QString home = temp.mkdir(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
        trash = home + QStringLiteral("/.local/share/Trash");
    }
    ~TestHome()
    {
        qputenv("HOME", m_home);
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_dataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString trash; // the home trash: files/ and info/ below it

private:
    QByteArray m_home, m_dataHome;
    bool m_hadDataHome;
};

} // namespace gatherly::testing
