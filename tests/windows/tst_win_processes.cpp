// The Windows process layer on real child processes under Wine: start exactly the named file,
// the alive test, the kill of the program and its helper, and no hold on anybody else's process.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include "Check.h"
#include "WinTestTools.h"
#include "platform/windows/CommandLine.h"
#include "platform/windows/WindowsPlatform.h"

namespace platform = tarnwick::platform;
using wintest::utf8;

namespace {

// The handles this process holds, from the system's list of all handles: Wine's
// GetProcessHandleCount answers 0 whatever is open, so it cannot show a leak here.
DWORD ownHandleCount() {
    struct Entry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT value;
        PVOID object;
        ACCESS_MASK access;
    };
    struct List {
        ULONG count;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    constexpr ULONG kSystemHandleInformation = 16;
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    // STATUS_INFO_LENGTH_MISMATCH: the list grew past the buffer.
    while (query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                 &needed) == static_cast<LONG>(0xC0000004))
        buffer.resize(buffer.size() * 2);
    const auto* list = reinterpret_cast<const List*>(buffer.data());
    DWORD own = 0;
    for (ULONG i = 0; i < list->count; ++i)
        if (list->entries[i].ownerPid == GetCurrentProcessId()) ++own;
    return own;
}

// A copy of the child program under the given path; what it writes lands in "<path>.txt".
bool placeChild(const std::wstring& path) {
    return CopyFileW(wintest::besideMe(L"win_child.exe").c_str(), path.c_str(), FALSE);
}

// What the started child wrote about itself, once it has.
std::string reportOf(const std::wstring& path) {
    std::string report;
    wintest::waitUntil([&] {
        report = wintest::readFile(path + L".txt");
        return !report.empty();
    });
    return report;
}

bool hasEnded(HANDLE process, DWORD boundMs = 30000) {
    return WaitForSingleObject(process, boundMs) == WAIT_OBJECT_0;
}

// Ends a program the test itself started, and waits for it.
void endOwn(HANDLE process) {
    TerminateProcess(process, 0);
    hasEnded(process);
    CloseHandle(process);
}

// The child program copied to `name` in a fresh folder, with the empty marker files beside it that
// tell it what to start too (".helper", ".breakaway"), started by a process control of its own;
// `started` stays empty when any of that fails. The helper it reports is opened on request and
// closed with the run.
struct ChildRun {
    std::wstring program;
    std::unique_ptr<platform::ProcessControl> processes = platform::makeWindowsProcessControl();
    std::optional<platform::StartedProcess> started;
    HANDLE helper = nullptr;

    ChildRun() = default;
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
    ~ChildRun() {
        if (helper) CloseHandle(helper);
    }

    void start(const wchar_t* folderName, const wchar_t* name,
               std::initializer_list<const wchar_t*> markers = {}) {
        program = wintest::freshFolder(folderName) + L"\\" + name;
        CHECK(placeChild(program));
        for (const wchar_t* marker : markers) CHECK(wintest::writeFile(program + marker, ""));
        started = processes->start(utf8(program));
    }

    // Opens the helper the child's report names, to wait on it; stays null when it names none.
    void openHelper(const std::string& report) {
        const std::string helperId = wintest::reportValue(report, "helper");
        CHECK(!helperId.empty());
        helper = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(helperId));
    }
};

// The kill as the port watchdog and the scheduled restart make it: open by id, terminate, close.
bool killByPid(platform::ProcessControl& processes, std::uint32_t pid) {
    const std::uint32_t opened = processes.openProcess(pid);
    if (opened == 0) return false;
    const bool accepted = processes.terminate(opened);
    processes.closeHandle(opened);
    return accepted;
}

void startsChineseNamedProgramAndTellsItsId() {
    const std::wstring folder = wintest::freshFolder(L"进程 测试");
    const std::wstring program = folder + L"\\看门狗 程序.exe";
    CHECK(placeChild(program));
    auto processes = platform::makeWindowsProcessControl();
    CHECK(processes->isStartableFile(utf8(program)));
    const auto started = processes->start(utf8(program));
    CHECK(started.has_value());
    CHECK(started->handle != 0);
    const std::string report = reportOf(program);
    CHECK_EQ(wintest::reportValue(report, "pid"), std::to_string(started->pid));
    // The command line is the quoted path, with no arguments.
    CHECK_EQ(wintest::reportValue(report, "cmdline"), "\"" + utf8(program) + "\"");
    CHECK(processes->isRunning(started->handle));

    CHECK(killByPid(*processes, started->pid));
    CHECK(wintest::waitUntil([&] { return !processes->isRunning(started->handle); }));
    processes->closeHandle(started->handle);
}

// As a double-click starts it: one argument, the whole path, and its own folder to work in,
// whatever folder we were started in (at logon that is System32).
void startsInItsOwnFolderWithTheWholePathAsItsOneArgument() {
    const std::wstring folder = wintest::freshFolder(L"Program Files") + L"\\My Server";
    CreateDirectoryW(folder.c_str(), nullptr);
    CHECK(wintest::exists(folder));
    const std::wstring program = folder + L"\\server.exe";
    CHECK(placeChild(program));
    wchar_t system[MAX_PATH] = {};
    CHECK(GetSystemDirectoryW(system, MAX_PATH) > 0);
    wchar_t before[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(MAX_PATH * 2, before);
    CHECK(SetCurrentDirectoryW(system));
    auto processes = platform::makeWindowsProcessControl();
    const auto started = processes->start(utf8(program));
    SetCurrentDirectoryW(before);
    CHECK(started.has_value());
    if (!started) return;
    const std::string report = reportOf(program);
    CHECK_EQ(wintest::reportValue(report, "argc"), std::string("1"));
    CHECK_EQ(wintest::reportValue(report, "argv0"), utf8(program));
    // GetCurrentDirectoryW ends a folder without its trailing backslash (but a drive's root).
    CHECK_EQ(wintest::reportValue(report, "cwd"), utf8(folder));
    CHECK(killByPid(*processes, started->pid));
    processes->closeHandle(started->handle);
}

// The quoting read back by the rules programs read their command line with, for what a path can
// hold and for what only the rules themselves allow (a path holds no quote, and one that ends in
// a backslash names no file).
void quotedArgumentReadsBackAsItWas() {
    const std::wstring rows[] = {
        L"C:\\Program Files\\My Server\\server.exe",
        L"C:\\plain.exe",
        L"\\\\server\\share\\看门狗 程序.exe",
        L"C:\\ends in a backslash\\",
        L"C:\\two\\\\",
        L"a \"quoted\" word",
        L"backslashes before a quote\\\\\"",
        L"",
    };
    for (const std::wstring& row : rows) {
        std::printf("  row: %s\n", utf8(row).c_str());
        // As a second argument: the first is read by a rule of its own, without escapes.
        const std::wstring line = L"program.exe " + platform::quotedArgument(row) + L" next";
        int count = 0;
        wchar_t** arguments = CommandLineToArgvW(line.c_str(), &count);
        CHECK(arguments != nullptr);
        if (!arguments) continue;
        CHECK_EQ(count, 3);
        if (count == 3) {
            CHECK_EQ(utf8(arguments[1]), utf8(row));
            CHECK_EQ(utf8(arguments[2]), std::string("next"));
        }
        LocalFree(arguments);
    }
}

void pathWithBlankNeverStartsTheDecoyBeforeTheBlank() {
    const std::wstring folder = wintest::freshFolder(L"blanks");
    const std::wstring program = folder + L"\\my app.exe";
    // What a command line without an application name would run first.
    const std::wstring decoys[] = {folder + L"\\my", folder + L"\\my.exe"};
    CHECK(placeChild(program));
    for (const auto& decoy : decoys) CHECK(placeChild(decoy));
    auto processes = platform::makeWindowsProcessControl();
    const auto started = processes->start(utf8(program));
    CHECK(started.has_value());
    const std::string report = reportOf(program);
    CHECK_EQ(wintest::reportValue(report, "pid"), std::to_string(started->pid));
    for (const auto& decoy : decoys) CHECK(!wintest::exists(decoy + L".txt"));
    CHECK(killByPid(*processes, started->pid));
    processes->closeHandle(started->handle);
}

void entriesThatAreNoProgramAreRefused() {
    const std::wstring folder = wintest::freshFolder(L"refused");
    const std::wstring text = folder + L"\\notes.exe";
    CHECK(wintest::writeFile(text, "not a program\r\n"));
    auto processes = platform::makeWindowsProcessControl();

    struct Row {
        const char* what;
        std::string path;
        bool passesFileTest;
    };
    const Row rows[] = {
        {"a folder", utf8(folder), false},
        {"a missing file", utf8(folder + L"\\missing.exe"), false},
        {"an empty path", "", false},
        {"text that is no UTF-8", "C:\\\xff\xfe.exe", false},
        {"a file that is no program", utf8(text), true},
    };
    for (const Row& row : rows) {
        std::printf("  row: %s\n", row.what);
        CHECK_EQ(processes->isStartableFile(row.path), row.passesFileTest);
    }
    // The system refuses to run it, with its own code.
    CHECK(!processes->start(utf8(text)).has_value());
    CHECK_EQ(processes->lastError(), static_cast<std::uint32_t>(ERROR_BAD_EXE_FORMAT));
}

void killEndsTheProgramAndItsHelper() {
    ChildRun run;
    run.start(L"helper", L"parent.exe", {L".helper"});
    CHECK(run.started.has_value());
    const std::string report = reportOf(run.program);
    // Started suspended and resumed once in its job: the helper it started at once, before it
    // could have been put there later, is in the job with it.
    CHECK_EQ(wintest::reportValue(report, "in_job_at_start"), std::string("1"));
    CHECK_EQ(wintest::reportValue(report, "helper_in_job"), std::string("1"));
    run.openHelper(report);
    CHECK(run.helper != nullptr);
    CHECK_EQ(WaitForSingleObject(run.helper, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    CHECK(killByPid(*run.processes, run.started->pid));
    CHECK(hasEnded(run.helper));
    run.processes->closeHandle(run.started->handle);
}

// Installers, browsers and some launchers start a child outside their job on purpose; the job
// that lets the kill reach the helpers must let it leave, and the kill then no longer reaches it.
void childThatAsksToLeaveTheJobLeavesItAndOutlivesTheKill() {
    ChildRun run;
    run.start(L"breakaway", L"launcher.exe", {L".helper", L".breakaway"});
    CHECK(run.started.has_value());
    const std::string report = reportOf(run.program);
    // Refused with ERROR_ACCESS_DENIED by a job that does not allow it.
    CHECK_EQ(wintest::reportValue(report, "breakaway_error"), std::string());
    const std::string outsideId = wintest::reportValue(report, "breakaway");
    const std::string insideId = wintest::reportValue(report, "helper");
    CHECK(!outsideId.empty());
    CHECK(!insideId.empty());
    const HANDLE outside = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION,
                                       FALSE, std::stoul(outsideId));
    CHECK(outside != nullptr);
    const HANDLE inside = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(insideId));
    BOOL outsideInAJob = TRUE;
    const bool asked = IsProcessInJob(outside, nullptr, &outsideInAJob);

    const bool killed = killByPid(*run.processes, run.started->pid);
    const bool insideEnded = inside && hasEnded(inside);
    // Given time to go too, had the kill reached it.
    const bool outsideLives = !hasEnded(outside, 1000);
    endOwn(outside);
    if (inside) CloseHandle(inside);
    run.processes->closeHandle(run.started->handle);
    CHECK(asked);
    CHECK(!outsideInAJob);
    CHECK(killed);
    CHECK(insideEnded);
    CHECK(outsideLives);
}

void pidNotStartedHereIsRefusedAndNeverSignalled() {
    const std::wstring folder = wintest::freshFolder(L"foreign");
    const std::wstring program = folder + L"\\foreign.exe";
    CHECK(placeChild(program));
    std::wstring commandLine = program;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION foreign{};
    CHECK(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, &startup, &foreign));
    CloseHandle(foreign.hThread);

    auto processes = platform::makeWindowsProcessControl();
    const std::uint32_t opened = processes->openProcess(foreign.dwProcessId);
    const std::uint32_t code = processes->lastError();
    // Nothing was opened that could end it, and a handle we did not give out ends nothing.
    const bool terminated = processes->terminate(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(foreign.hProcess)));
    const DWORD alive = WaitForSingleObject(foreign.hProcess, 0);
    endOwn(foreign.hProcess);
    CHECK_EQ(opened, 0u);
    CHECK_EQ(code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    CHECK(!terminated);
    CHECK_EQ(alive, static_cast<DWORD>(WAIT_TIMEOUT));

    // An id that names no process at all is told apart by the system's own code.
    CHECK_EQ(processes->openProcess(0xFFFFFFF0u), 0u);
    CHECK(processes->lastError() != static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

void releasedProgramKeepsRunning() {
    ChildRun run;
    run.start(L"released", L"lasting.exe");
    CHECK(run.started.has_value());
    reportOf(run.program);
    const HANDLE watch = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, run.started->pid);
    CHECK(watch != nullptr);
    run.processes->closeHandle(run.started->handle);
    // Its job does not kill on close: the program outlives the watchdog too.
    run.processes.reset();
    const DWORD alive = WaitForSingleObject(watch, 0);
    endOwn(watch);
    CHECK_EQ(alive, static_cast<DWORD>(WAIT_TIMEOUT));
}

void killOfAProgramThatHasEndedIsRefusedAndEndsItsHelper() {
    ChildRun run;
    run.start(L"ended", L"ended.exe", {L".helper"});
    CHECK(run.started.has_value());
    run.openHelper(reportOf(run.program));
    CHECK(run.helper != nullptr);
    // The program ends by itself (here: the test ends it), leaving its helper behind.
    const HANDLE own = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, run.started->pid);
    CHECK(own != nullptr);
    endOwn(own);
    CHECK(!run.processes->isRunning(run.started->handle));

    // Our handle still holds the id, so it opens; a second end is refused as Windows refuses it,
    // and the helper goes all the same.
    CHECK(!killByPid(*run.processes, run.started->pid));
    CHECK_EQ(run.processes->lastError(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    CHECK(hasEnded(run.helper));
    run.processes->closeHandle(run.started->handle);
}

void manyStartsAndKillsLeaveNoHandleBehind_countedFromSystemList() {
    const std::wstring folder = wintest::freshFolder(L"cycles");
    const std::wstring program = folder + L"\\cycle.exe";
    CHECK(placeChild(program));
    auto processes = platform::makeWindowsProcessControl();
    // One round first, so that what the system sets up once (the first job, the console) is
    // not counted as a leak.
    const auto round = [&] {
        const auto started = processes->start(utf8(program));
        if (!started) return false;
        const bool killed = killByPid(*processes, started->pid);
        const bool ended =
            wintest::waitUntil([&] { return !processes->isRunning(started->handle); });
        processes->closeHandle(started->handle);
        return killed && ended;
    };
    CHECK(round());
    const DWORD before = ownHandleCount();
    // The count is live here: one more open handle shows.
    const HANDLE extra = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
    const DWORD withExtra = ownHandleCount();
    CloseHandle(extra);
    CHECK_EQ(withExtra, before + 1);
    for (int i = 0; i < 20; ++i) CHECK(round());
    const DWORD after = ownHandleCount();
    CHECK_EQ(after, before);
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run(
        {
            {"startsChineseNamedProgramAndTellsItsId", startsChineseNamedProgramAndTellsItsId},
            {"startsInItsOwnFolderWithTheWholePathAsItsOneArgument",
             startsInItsOwnFolderWithTheWholePathAsItsOneArgument},
            {"quotedArgumentReadsBackAsItWas", quotedArgumentReadsBackAsItWas},
            {"pathWithBlankNeverStartsTheDecoyBeforeTheBlank",
             pathWithBlankNeverStartsTheDecoyBeforeTheBlank},
            {"entriesThatAreNoProgramAreRefused", entriesThatAreNoProgramAreRefused},
            {"killEndsTheProgramAndItsHelper", killEndsTheProgramAndItsHelper},
            {"childThatAsksToLeaveTheJobLeavesItAndOutlivesTheKill",
             childThatAsksToLeaveTheJobLeavesItAndOutlivesTheKill},
            {"pidNotStartedHereIsRefusedAndNeverSignalled",
             pidNotStartedHereIsRefusedAndNeverSignalled},
            {"releasedProgramKeepsRunning", releasedProgramKeepsRunning},
            {"killOfAProgramThatHasEndedIsRefusedAndEndsItsHelper",
             killOfAProgramThatHasEndedIsRefusedAndEndsItsHelper},
            {"manyStartsAndKillsLeaveNoHandleBehind_countedFromSystemList",
             manyStartsAndKillsLeaveNoHandleBehind_countedFromSystemList},
        },
        argc, argv);
}
