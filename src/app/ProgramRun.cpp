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
    try {
        frmMain.FormDestroy();
    } catch (const std::exception& error) {
        // The user who chose "关闭" is there to see that the settings were not saved; at
        // log-off or SIGTERM nobody may be there to answer a box, and the session must end.
        if (frmMain.endedBySession())
            qWarning("tarnwick: %s", error.what());
        else
            Application::reportException(error);
    }
    return exitCode;
}

}  // namespace tarnwick
