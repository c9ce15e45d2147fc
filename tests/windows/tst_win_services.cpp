// The Windows service manager layer against a real service in Wine's own Service Control Manager:
// the test's service program, registered as "MSSQLSERVER" with Wine's sc, in the ways a start
// can go, and under Express's name "MSSQL$SQLEXPRESS", the service a settings file may name. The
// start wait follows the watchdog's own rule (ServiceStartWait), with the clock's pauses in place
// of the watch's timer; the log lines around it belong to the window and are tested with it.
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include <windows.h>

#include "Check.h"
#include "WinTestTools.h"
#include "core/ServiceStartWait.h"
#include "platform/ServiceName.h"
#include "platform/windows/WindowsPlatform.h"

namespace platform = tarnwick::platform;
using tarnwick::watchdog::StartWaitEnd;

namespace {

const std::string kName = "MSSQLSERVER";
const std::string kExpressName = "MSSQL$SQLEXPRESS";
const std::wstring kExpress = L"MSSQL$SQLEXPRESS";
HANDLE stopEvent = nullptr;

// Records every pause; sleeps its whole length only when asked to, else a few milliseconds,
// so that a service that counts its progress has moved on at the next query.
class RecordingClock final : public platform::Clock {
public:
    explicit RecordingClock(bool sleeps) : sleeps_(sleeps) {}
    platform::LocalTime localTime() override { return {12, 0, 0}; }
    std::string timeSeparator() override { return ":"; }
    void sleep(std::uint32_t milliseconds) override {
        pauses.push_back(milliseconds);
        Sleep(sleeps_ ? milliseconds : 40);
    }
    // Real time when it really sleeps; otherwise time passes by the pauses alone.
    std::chrono::steady_clock::time_point now() override {
        if (sleeps_) return std::chrono::steady_clock::now();
        return std::chrono::steady_clock::time_point{} +
               std::chrono::milliseconds(std::accumulate(pauses.begin(), pauses.end(), 0ull));
    }
    std::vector<std::uint32_t> pauses;

private:
    bool sleeps_;
};

// The watch's wait on one service: a status at a time, and the pause the rule asks for.
StartWaitEnd waitForServiceStart(platform::Service& service, platform::Clock& clock) {
    tarnwick::watchdog::ServiceStartWait wait(clock);
    for (;;) {
        const auto step = wait.next(service.queryStatus());
        if (step.end) return *step.end;
        clock.sleep(step.pauseMs);
    }
}

// Runs Wine's sc with the arguments and waits for it; its exit code.
DWORD sc(const std::wstring& arguments) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring program = std::wstring(system) + L"\\sc.exe";
    std::wstring commandLine = L"sc.exe " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created))
        return GetLastError();
    CloseHandle(created.hThread);
    WaitForSingleObject(created.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(created.hProcess, &code);
    CloseHandle(created.hProcess);
    return code;
}

// The service's state as the manager reports it, through handles of the test's own; 0 when it
// is not registered.
DWORD stateNow(const std::wstring& name = L"MSSQLSERVER") {
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service =
        manager ? OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status{};
    const bool read = service && QueryServiceStatus(service, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return read ? status.dwCurrentState : 0;
}

// Ends the started test services and removes the registrations of both names.
bool unregister() {
    SetEvent(stopEvent);
    const bool stopped = wintest::waitUntil([] {
        for (const wchar_t* name : {L"MSSQLSERVER", L"MSSQL$SQLEXPRESS"}) {
            const DWORD state = stateNow(name);
            if (state != 0 && state != SERVICE_STOPPED) return false;
        }
        return true;
    });
    sc(L"delete MSSQLSERVER");
    sc(L"delete MSSQL$SQLEXPRESS");
    ResetEvent(stopEvent);
    return stopped &&
           wintest::waitUntil([] { return stateNow() == 0 && stateNow(L"MSSQL$SQLEXPRESS") == 0; });
}

// The test service in the given mode, under this name alone.
bool registerService(const std::wstring& mode, const std::wstring& start = L"demand",
                     const std::wstring& name = L"MSSQLSERVER") {
    if (!unregister()) return false;
    const std::wstring binary = wintest::besideMe(L"test_service.exe");
    return sc(L"create " + name + L" binPath= \"" + binary + L" " + mode + L"\" start= " + start) ==
           0;
}

std::uint32_t total(const std::vector<std::uint32_t>& pauses) {
    return std::accumulate(pauses.begin(), pauses.end(), 0u);
}

// The manager and "MSSQLSERVER" opened for a start, with the rights the watchdog asks for; the
// service is null when either open failed.
struct OpenedService {
    std::unique_ptr<platform::ServiceManager> services = platform::makeScmServiceManager();
    std::unique_ptr<platform::ServiceManagerConnection> manager;
    std::unique_ptr<platform::Service> service;
};

OpenedService openForStart() {
    OpenedService opened;
    opened.manager = opened.services->openManager(platform::kManagerConnect);
    if (opened.manager)
        opened.service = opened.manager->openService(
            kName, platform::kServiceStart | platform::kServiceQueryStatus);
    return opened;
}

void stoppedServiceStartsAndTheWaitFollowsItsHint() {
    CHECK(registerService(L"starts"));
    auto services = platform::makeScmServiceManager();
    auto manager = services->openManager(platform::kManagerConnect);
    CHECK(manager != nullptr);
    {
        const auto query = manager->openService(kName, platform::kServiceQueryStatus);
        CHECK(query != nullptr);
        const auto status = query->queryStatus();
        CHECK(status.has_value());
        CHECK_EQ(status->currentState, platform::kServiceStopped);
    }
    const auto service =
        manager->openService(kName, platform::kServiceStart | platform::kServiceQueryStatus);
    CHECK(service != nullptr);
    CHECK(service->start());
    RecordingClock clock(true);
    CHECK(waitForServiceStart(*service, clock) == StartWaitEnd::Running);
    // A tenth of the hint the service gave (300 ms), raised to the least pause of 1 s.
    CHECK(!clock.pauses.empty());
    for (const std::uint32_t pause : clock.pauses) CHECK_EQ(pause, 1000u);
    CHECK_EQ(stateNow(), static_cast<DWORD>(SERVICE_RUNNING));

    // A second start of a running service is refused with the manager's own code.
    CHECK(!service->start());
    CHECK_EQ(services->lastError(), static_cast<std::uint32_t>(ERROR_SERVICE_ALREADY_RUNNING));
}

void serviceThatStopsDuringItsStartEndsTheWait() {
    CHECK(registerService(L"fails"));
    const OpenedService opened = openForStart();
    CHECK(opened.service != nullptr);
    platform::Service* const service = opened.service.get();
    CHECK(service->start());
    RecordingClock clock(true);
    CHECK(waitForServiceStart(*service, clock) == StartWaitEnd::NotRunning);
    CHECK_EQ(stateNow(), static_cast<DWORD>(SERVICE_STOPPED));
}

void disabledServiceRefusesTheStart() {
    CHECK(registerService(L"starts", L"disabled"));
    const OpenedService opened = openForStart();
    CHECK(opened.service != nullptr);
    platform::Service* const service = opened.service.get();
    CHECK(!service->start());
    CHECK_EQ(opened.services->lastError(), static_cast<std::uint32_t>(ERROR_SERVICE_DISABLED));
}

void serviceThatStaysPendingIsGivenUpAt120s_fakeClock() {
    CHECK(registerService(L"pending"));
    const OpenedService opened = openForStart();
    CHECK(opened.service != nullptr);
    platform::Service* const service = opened.service.get();
    CHECK(service->start());
    // Pauses are counted, not slept: two minutes of the service's own hints.
    RecordingClock clock(false);
    CHECK(waitForServiceStart(*service, clock) == StartWaitEnd::TimedOut);
    CHECK_EQ(total(clock.pauses), 120000u);
    for (const std::uint32_t pause : clock.pauses) CHECK_EQ(pause, 1000u);
    CHECK_EQ(stateNow(), static_cast<DWORD>(SERVICE_START_PENDING));
}

// A service that reports it is starting but never raises its checkpoint is given up once a whole
// hint (1 s) has passed without progress: at the first or second poll (the first comes just
// after 1 s, or at it), not at the bound.
void serviceWhoseCheckpointStandsIsGivenUpAfterItsHint() {
    CHECK(registerService(L"stuck"));
    const OpenedService opened = openForStart();
    CHECK(opened.service != nullptr);
    platform::Service* const service = opened.service.get();
    CHECK(service->start());
    RecordingClock clock(true);
    const auto started = std::chrono::steady_clock::now();
    CHECK(waitForServiceStart(*service, clock) == StartWaitEnd::Stalled);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
    CHECK(took >= 1000 && took < 10000);
    CHECK(clock.pauses.size() == 1 || clock.pauses.size() == 2);
    CHECK_EQ(stateNow(), static_cast<DWORD>(SERVICE_START_PENDING));
}

void waitHintOfZeroEndsTheWaitAtOnce() {
    CHECK(registerService(L"hint0"));
    const OpenedService opened = openForStart();
    CHECK(opened.service != nullptr);
    platform::Service* const service = opened.service.get();
    CHECK(service->start());
    RecordingClock clock(true);
    CHECK(waitForServiceStart(*service, clock) == StartWaitEnd::NotRunning);
    CHECK(clock.pauses.empty());
    // It was starting, not failing: it runs soon after, but the pass has already ended.
    CHECK(wintest::waitUntil([] { return stateNow() == SERVICE_RUNNING; }));
}

void serviceOpenedForQueryOnlyCannotBeStarted() {
    CHECK(registerService(L"starts"));
    auto services = platform::makeScmServiceManager();
    const auto manager = services->openManager(platform::kManagerConnect);
    CHECK(manager != nullptr);
    const auto service = manager->openService(kName, platform::kServiceQueryStatus);
    CHECK(service != nullptr);
    CHECK(!service->start());
    CHECK_EQ(services->lastError(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    CHECK_EQ(stateNow(), static_cast<DWORD>(SERVICE_STOPPED));
}

void missingServiceCannotBeOpened() {
    CHECK(unregister());
    auto services = platform::makeScmServiceManager();
    const auto manager = services->openManager(platform::kManagerConnect);
    CHECK(manager != nullptr);
    for (const std::uint32_t access :
         {platform::kServiceQueryStatus, platform::kServiceStart | platform::kServiceQueryStatus}) {
        CHECK(manager->openService(kName, access) == nullptr);
        CHECK_EQ(services->lastError(), static_cast<std::uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST));
    }
}

// The layer opens the service by the name it is given: with the test service registered as
// "MSSQL$SQLEXPRESS" alone, that service starts and runs, and "MSSQLSERVER" is not there.
void serviceOpenedByTheNameGiven() {
    CHECK(registerService(L"starts", L"demand", kExpress));
    auto services = platform::makeScmServiceManager();
    const auto manager = services->openManager(platform::kManagerConnect);
    CHECK(manager != nullptr);
    CHECK(manager->openService(kName, platform::kServiceQueryStatus) == nullptr);
    CHECK_EQ(services->lastError(), static_cast<std::uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST));
    const auto service =
        manager->openService(kExpressName, platform::kServiceStart | platform::kServiceQueryStatus);
    CHECK(service != nullptr);
    CHECK_EQ(service->queryStatus()->currentState, platform::kServiceStopped);
    CHECK(service->start());
    RecordingClock clock(true);
    CHECK(waitForServiceStart(*service, clock) == StartWaitEnd::Running);
    CHECK_EQ(stateNow(kExpress), static_cast<DWORD>(SERVICE_RUNNING));
    CHECK_EQ(stateNow(), 0ul);
}

// A name that no service may have is never another service's: the open fails with the code the
// manager gives, as for a missing service, and the watchdog logs it.
void namesNoServiceMayHaveFailToOpen() {
    CHECK(registerService(L"starts", L"demand", kExpress));
    auto services = platform::makeScmServiceManager();
    const auto manager = services->openManager(platform::kManagerConnect);
    CHECK(manager != nullptr);
    struct Row {
        const char* what;
        std::string name;
        std::uint32_t code;
    };
    const Row rows[] = {
        {"a backslash", "MSSQL\\SQLEXPRESS", ERROR_INVALID_NAME},
        {"a slash", "MSSQL$SQLEXPRESS/x", ERROR_INVALID_NAME},
        {"no valid UTF-8", "MSSQL$\xff", ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Row& row : rows) {
        std::printf("  %s\n", row.what);
        CHECK(manager->openService(row.name, platform::kServiceQueryStatus) == nullptr);
        CHECK_EQ(services->lastError(), row.code);
    }
    CHECK_EQ(stateNow(kExpress), static_cast<DWORD>(SERVICE_STOPPED));
}

// The manager's rule for a service's name, applied before anything is sent: a name it may hold
// reaches the manager (here: no such service), any other is refused at once with
// ERROR_INVALID_NAME.
void serviceNamesFollowTheManagersRules() {
    auto services = platform::makeScmServiceManager();
    const auto manager = services->openManager(platform::kManagerConnect);
    CHECK(manager != nullptr);
    struct Row {
        const char* what;
        std::string name;
        bool valid;
    };
    const Row rows[] = {
        {"the default instance", "MSSQLSERVER", true},
        {"blanks and a dollar", "MSSQL$SQL EXPRESS", true},
        {"a unit's name of Linux is a service's name here", "reboot.target", true},
        {"Chinese", "数据库服务", true},
        {"256 characters", std::string(256, 's'), true},
        {"257 characters", std::string(257, 's'), false},
        {"100,000 characters", std::string(100000, 's'), false},
        {"empty", "", false},
        {"a path", "../../etc/passwd", false},
        {"a backslash", "MSSQL\\SQLEXPRESS", false},
        {"a control character", "MSSQL\x01SERVER", false},
        {"a line break", "MSSQL\nSERVER", false},
        {"DEL", "MSSQL\x7fSERVER", false},
        {"a C1 control character", "MSSQL\xc2\x85SERVER", false},
    };
    for (const Row& row : rows) {
        std::printf("  %s\n", row.what);
        CHECK_EQ(platform::managedServiceName(row.name).has_value(), row.valid);
        if (row.valid) CHECK_EQ(*platform::managedServiceName(row.name), row.name);
        CHECK(manager->openService(row.name, platform::kServiceQueryStatus) == nullptr);
        CHECK_EQ(services->lastError(),
                 static_cast<std::uint32_t>(row.valid ? ERROR_SERVICE_DOES_NOT_EXIST
                                                      : ERROR_INVALID_NAME));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Every mode of the test service stops when this is set; the test program itself keeps
    // the prefix's services alive while it runs.
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, L"Global\\TarnwickTestServiceStop");
    if (!stopEvent) return 1;
    const int result = wintest::run(
        {
            {"stoppedServiceStartsAndTheWaitFollowsItsHint",
             stoppedServiceStartsAndTheWaitFollowsItsHint},
            {"serviceThatStopsDuringItsStartEndsTheWait",
             serviceThatStopsDuringItsStartEndsTheWait},
            {"disabledServiceRefusesTheStart", disabledServiceRefusesTheStart},
            {"serviceThatStaysPendingIsGivenUpAt120s_fakeClock",
             serviceThatStaysPendingIsGivenUpAt120s_fakeClock},
            {"serviceWhoseCheckpointStandsIsGivenUpAfterItsHint",
             serviceWhoseCheckpointStandsIsGivenUpAfterItsHint},
            {"waitHintOfZeroEndsTheWaitAtOnce", waitHintOfZeroEndsTheWaitAtOnce},
            {"serviceOpenedForQueryOnlyCannotBeStarted", serviceOpenedForQueryOnlyCannotBeStarted},
            {"missingServiceCannotBeOpened", missingServiceCannotBeOpened},
            {"serviceOpenedByTheNameGiven", serviceOpenedByTheNameGiven},
            {"namesNoServiceMayHaveFailToOpen", namesNoServiceMayHaveFailToOpen},
            {"serviceNamesFollowTheManagersRules", serviceNamesFollowTheManagersRules},
        },
        argc, argv);
    unregister();
    CloseHandle(stopEvent);
    return result;
}
