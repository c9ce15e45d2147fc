// The floor for wake-ups at rest with a window shown: what a log line alone costs. A bare window
// with a read-only QPlainTextEdit bounded at 501 entries, at the log's place and size and in the
// program's font, that every INTERVAL seconds connects to a port on 127.0.0.1, closes, and
// appends one time-stamped line, as the program's check pass does.
//   log_monitor PORT [INTERVAL_SECONDS]
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include "FloorWindow.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    QWidget window;
    window.setWindowTitle(QStringLiteral("log monitor"));
    QPlainTextEdit* log = addBareLog(window);
    // A log is read, not typed into: no blinking caret.
    log->setReadOnly(true);
    window.show();

    QTimer timer;
    timer.setInterval((argc > 2 ? std::atoi(argv[2]) : 60) * 1000);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::close(fd);
        }
        log->appendPlainText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                             QStringLiteral("  打开服务管理器失败，错误码：2"));
    });
    timer.start();
    return app.exec();
}
