// Runs one SQL Server pass of the real window with the rights of whoever starts it, and prints
// the status line's caption, its colour and the log, one item a line. The SQL Server watchdog's
// integration test runs it as an unprivileged user.
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextStream>

#include "TestPlatform.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"

int main(int argc, char** argv) {
    tarnwick::Application app(argc, argv);
    TestPlatform platform;
    TfrmMain window(platform.services());
    window.CheckSQLServer();
    // A start's wait ends on the watch's timer, in the event loop.
    while (window.sqlWatch().starting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    QTextStream out(stdout);
    out << window.lblSQLStatus->text() << '\n'
        << tarnwick::fontColor(window.lblSQLStatus).name() << '\n'
        << window.mmoLog->toPlainText() << '\n';
    return 0;
}
