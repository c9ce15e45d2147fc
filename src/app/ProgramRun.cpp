#include "app/ProgramRun.h"

#include <exception>

#include <QApplication>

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
    return exitCode;
}

}  // namespace tarnwick
