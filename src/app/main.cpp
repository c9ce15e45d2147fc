#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QDir>
#include <QMessageBox>
#include <QtGlobal>

#include "app/Application.h"
#include "app/ErrorBox.h"
#include "app/ExecutablePathProblem.h"
#include "app/MainForm.h"
#include "app/ProgramConstants.h"
#include "app/ProgramRun.h"
#include "app/QtFileChooser.h"
#include "app/SettingsFileName.h"
#include "app/SingleInstance.h"
#include "platform/Elevation.h"
#include "platform/ExecutablePath.h"
#include "platform/RestartAfterUpdate.h"
#include "platform/SystemPlatform.h"

namespace {

#ifdef Q_OS_WIN
constexpr bool kAlwaysOnADesktop = true;
#else
constexpr bool kAlwaysOnADesktop = false;
#endif

bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

const char* envOrNone(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : "(not set)";
}

// Active only while Qt connects to the display: a display that cannot be reached is told in one
// line instead of Qt's page of plugin advice and an abort, ending with `exitCode`.
template <int exitCode>
void displayFailureHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "tarnwick: cannot connect to the display (DISPLAY %s, WAYLAND_DISPLAY %s); "
                     "start it from a desktop session.\n",
                     envOrNone("DISPLAY"), envOrNone("WAYLAND_DISPLAY"));
        std::_Exit(exitCode);
    }
    // The platform plugins' own complaints are what the line above says.
    if (context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Says why the program cannot run from where it is, on standard error and, where there is a
// display, in a box; before anything is written, and with a code of its own.
int refuseToRun(int& argc, char** argv, const QString& problem, const QString& shownPath) {
    std::fprintf(stderr, "tarnwick：%s\n", problem.toUtf8().constData());
    if (kAlwaysOnADesktop || displayAvailable()) {
        const QtMessageHandler previousHandler =
            qInstallMessageHandler(displayFailureHandler<tarnwick::kExitExecutablePathUnusable>);
        tarnwick::Application app(argc, argv);
        qInstallMessageHandler(previousHandler);
        QMessageBox::critical(nullptr, tarnwick::applicationTitle(shownPath), problem);
    }
    return tarnwick::kExitExecutablePathUnusable;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: every file the program writes is named after its own path.
    const tarnwick::platform::ExecutablePath executable = tarnwick::platform::executablePath();
    if (const QString problem = tarnwick::executablePathProblem(executable); !problem.isEmpty())
        return refuseToRun(argc, argv, problem, QString::fromUtf8(executable.path));
    // A Windows program always runs on a desktop; X11 and Wayland may not be there.
    if (!kAlwaysOnADesktop && !displayAvailable()) {
        std::fputs(
            "tarnwick: no display available (DISPLAY and WAYLAND_DISPLAY are not set); "
            "start it from a desktop session.\n",
            stderr);
        return 1;
    }
    const QtMessageHandler previousHandler = qInstallMessageHandler(displayFailureHandler<1>);
    tarnwick::Application app(argc, argv);
    qInstallMessageHandler(previousHandler);
    if (QCoreApplication::applicationFilePath().isEmpty()) {
        const QString problem = tarnwick::executableNotFoundProblem(executable);
        std::fprintf(stderr, "tarnwick：%s\n", problem.toUtf8().constData());
        QMessageBox::critical(
            nullptr, tarnwick::applicationTitle(QString::fromUtf8(executable.path)), problem);
        return tarnwick::kExitExecutablePathUnusable;
    }
    // Before anything reads or writes a file: a second start with the same settings file brings
    // the first one's window to the front and ends.
    tarnwick::SingleInstance instance(
        tarnwick::settingsFileName(QCoreApplication::applicationFilePath()));
    switch (instance.claim()) {
        case tarnwick::SingleInstance::Claim::Run:
            break;
        case tarnwick::SingleInstance::Claim::Shown:
            return 0;
        case tarnwick::SingleInstance::Claim::Refused:
            // Started by hand, the user is told why no window comes; at logon nobody waits for one.
            if (!QCoreApplication::arguments().mid(1).contains(tarnwick::kLogonArgument))
                QMessageBox::warning(
                    nullptr, tarnwick::applicationTitle(QCoreApplication::applicationFilePath()),
                    instance.refusal());
            return 0;
    }
    app.catchTerminationSignal();
    // Windows does not say that the copy it starts again keeps the administrator's rights; one
    // without them would hold the guard and fail to start the service every minute. Nothing for
    // the user to do where the system does not take the request.
    if (!tarnwick::platform::runsElevated()) tarnwick::platform::registerRestartAfterUpdate();

    const tarnwick::platform::SystemPlatform platform = tarnwick::platform::makeSystemPlatform();
    tarnwick::QtFileChooser fileChooser;
    // The settings file lies beside it, and the error box shows that file's path: in the
    // system's own form (backslashes on Windows).
    const QString executablePath =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    TfrmMain frmMain(tarnwick::systemServices(platform, fileChooser, executablePath));
    QObject::connect(&instance, &tarnwick::SingleInstance::showRequested, &frmMain,
                     &TfrmMain::MenuShowClick);
    return tarnwick::runProgram(frmMain);
}
