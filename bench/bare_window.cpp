// Floor for start-up: an empty Qt window of the program's size.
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
