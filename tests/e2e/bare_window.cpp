// The yardstick for start-up time: an empty Qt window of the program's size, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(560, 580);
    window.show();
    return app.exec();
}
