// The floor for the server's start: the least a Qt window program that listens does. It makes
// the application, shows one main window and listens on the port once its event loop runs.
//
//   bench_minimal_qt PORT

#include <QApplication>
#include <QHostAddress>
#include <QMainWindow>
#include <QTcpServer>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUInt()) : 50505;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(800, 600);
    window.show();
    QTcpServer server;
    QTimer::singleShot(0, &server, [&] { server.listen(QHostAddress::Any, port); });
    return app.exec();
}
