// Floor for start-up: the bare window with one Chinese label in the program's font, so the
// first use of the CJK font (fontconfig, opening the font file, shaping) is counted too.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "FloorWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("label"));
    window.setFont(floorFont());
    auto* label = new QLabel(QStringLiteral("SQL Server 状态：检测中..."), &window);
    label->move(16, 16);
    window.resize(tarnwick::kWindowSize);
    window.show();
    return app.exec();
}
