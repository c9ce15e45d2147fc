// One window "Quorvane" with a Chinese label and the program's tray icon. With --quit-when-shown it
// prints the tray's availability, the label's font and the TLS backend Qt loads for the webhook's
// module (loaded from the program's folder, as the program loads its own) once the window is on
// screen, then ends.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLibrary>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarnwick.png")));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvane"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("已最小化到托盘，正在后台监控"));
    layout->addWidget(label);
    layout->addWidget(new QLabel(QStringLiteral("SQL Server 服务：运行中")));
    window.resize(360, 120);

    QSystemTrayIcon tray(QApplication::windowIcon());
    tray.setToolTip(QStringLiteral("Quorvane"));
    tray.show();
    window.show();

    if (app.arguments().contains(QStringLiteral("--quit-when-shown"))) {
        QTimer::singleShot(0, &app, [&] {
            std::printf("shown %d, tray available %d, font %s\n", window.isVisible(),
                        QSystemTrayIcon::isSystemTrayAvailable(),
                        QFontInfo(label->font()).family().toUtf8().constData());
            QLibrary module(QDir(QApplication::applicationDirPath())
                                .absoluteFilePath(QStringLiteral("tarnwick-webhook.dll")));
            using Backend = const char* (*)();
            const auto backend = reinterpret_cast<Backend>(module.resolve("activeTlsBackend"));
            std::printf("tls %s\n", backend ? backend() : qPrintable(module.errorString()));
            std::fflush(stdout);
            QApplication::quit();
        });
    }
    return QApplication::exec();
}
