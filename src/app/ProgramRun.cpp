#include "app/ProgramRun.h"

#include <exception>

#include <QApplication>
#include <QEvent>

#include "app/Application.h"
#include "app/MainForm.h"

namespace tarnwick {

int runProgram(TfrmMain& frmMain) {
    try {
        frmMain.FormCreate();
    } catch (const std::exception& error) {
        // The rest of the creation sequence is skipped; the window comes up all the same.
        Application::reportException(error);
    }
    // An end asked for while the start-up error box was open ("关闭", log-off, SIGTERM) was
    // spent on the box's own loop; it still ends the program, without showing the window.
    int exitCode = 0;
    if (!frmMain.realClose()) {
        frmMain.show();
        exitCode = QApplication::exec();
    }
    // Already run where the session's end ended the program.
    frmMain.runDestruction();
    // What the session's end left to be freed after its message, where no event loop ran after it
    // (the message came while the start-up's error box was open).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exitCode;
}

}  // namespace tarnwick
