#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gatherly"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Gatherly"));
    window.show();
    return app.exec();
}
