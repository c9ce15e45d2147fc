// A Windows service of the tests' own, registered as "MSSQLSERVER" in a throw-away Wine prefix, or
// under another name such as Express's "MSSQL$SQLEXPRESS"; it answers to the name it was started
// under. The one argument of its command line picks how its start goes:
//   starts   start-pending with a wait hint of 300 ms, running after 600 ms
//   fails    start-pending, then stopped with an error of its own
//   pending  start-pending with a wait hint of 1000 ms, its checkpoint raised every 20 ms,
//            until it is told to stop
//   stuck    start-pending with a wait hint of 1000 ms and a checkpoint that never moves
//   hint0    start-pending with a wait hint of 0, running after 300 ms
// It stops on the stop control and when the test sets the event kStopEvent.
#include <cstring>

#include <windows.h>

namespace {

const wchar_t* const kStopEvent = L"Global\\TarnwickTestServiceStop";

const char* mode = "starts";
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
DWORD checkPoint = 0;

void report(DWORD state, DWORD waitHint, DWORD exitCode = NO_ERROR, bool progress = true) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = exitCode;
    status.dwServiceSpecificExitCode = exitCode == ERROR_SERVICE_SPECIFIC_ERROR ? 1 : 0;
    if (progress && state == SERVICE_START_PENDING) ++checkPoint;
    status.dwCheckPoint = state == SERVICE_START_PENDING ? checkPoint : 0;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        SetEvent(stopEvent);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// True when told to stop within the time.
bool stopWithin(DWORD milliseconds) {
    return WaitForSingleObject(stopEvent, milliseconds) == WAIT_OBJECT_0;
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    statusHandle =
        RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"MSSQLSERVER", onControl, nullptr);
    if (!statusHandle) return;
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, kStopEvent);
    if (std::strcmp(mode, "fails") == 0) {
        report(SERVICE_START_PENDING, 300);
        stopWithin(100);
        report(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR);
        return;
    }
    if (std::strcmp(mode, "pending") == 0) {
        do report(SERVICE_START_PENDING, 1000);
        while (!stopWithin(20));
        report(SERVICE_STOPPED, 0);
        return;
    }
    if (std::strcmp(mode, "stuck") == 0) {
        report(SERVICE_START_PENDING, 1000);
        do report(SERVICE_START_PENDING, 1000, NO_ERROR, false);
        while (!stopWithin(200));
        report(SERVICE_STOPPED, 0);
        return;
    }
    const bool hintZero = std::strcmp(mode, "hint0") == 0;
    report(SERVICE_START_PENDING, hintZero ? 0 : 300);
    if (!stopWithin(hintZero ? 300 : 600)) {
        report(SERVICE_RUNNING, 0);
        stopWithin(INFINITE);
    }
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) mode = argv[1];
    // A service in a process of its own is started whatever name the table gives it.
    wchar_t name[] = L"MSSQLSERVER";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
