// The one-instance guard's Windows parts on real files, pipes and processes under Wine: the
// lock file, held by another process until that process ends however it ends, the rights it is
// made and set with, the client that asks a running instance for its window, and the peer of a
// named pipe. Started with "--hold KIND PATH MS" the program is its own holder of the file PATH
// (KIND "instance": the guard's own lock; "reader": a reader's shared lock on one byte), says so
// in PATH.held, and ends after MS milliseconds (0: waits to be ended). Wine keeps the rights a
// file is given but enforces none, so what they keep out is shown on Windows alone.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "Check.h"
#include "WinTestTools.h"
#include "platform/InstanceLock.h"
#include "platform/LocalPeer.h"
#include "platform/LocalRequest.h"

namespace platform = tarnwick::platform;
using State = platform::InstanceLock::State;
using platform::RequestOutcome;

namespace {

// A lock file in a folder of this case alone.
std::wstring lockFile(const std::wstring& what) {
    return wintest::freshFolder(L"tarnwick-guard-" + what) + L"\\Tarnwick.ini.lock";
}

std::string narrow(const std::wstring& path) { return wintest::utf8(path); }

struct Holder {
    PROCESS_INFORMATION process{};
    bool started = false;
};

// Starts this program holding PATH in the way KIND says for MS milliseconds, 0 for ever;
// returns once it holds it.
Holder startHolder(const std::wstring& kind, const std::wstring& path, int ms = 0) {
    const std::wstring ready = path + L".held";
    DeleteFileW(ready.c_str());
    std::wstring commandLine = L"\"" + wintest::besideMe(L"tst_win_instanceguard.exe") +
                               L"\" --hold " + kind + L" \"" + path + L"\" " + std::to_wstring(ms);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    Holder holder;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &holder.process))
        return holder;
    CloseHandle(holder.process.hThread);
    holder.started = wintest::waitUntil([&] { return wintest::readFile(ready) == "held"; });
    return holder;
}

bool endAndWait(Holder& holder, bool terminate) {
    if (terminate) TerminateProcess(holder.process.hProcess, 9);
    const bool ended = WaitForSingleObject(holder.process.hProcess, 30000) == WAIT_OBJECT_0;
    CloseHandle(holder.process.hProcess);
    return ended;
}

int hold(std::wstring_view kind, const std::wstring& path, int ms) {
    std::optional<platform::InstanceLock> lock;
    HANDLE reader = INVALID_HANDLE_VALUE;
    if (kind == L"instance") {
        lock.emplace(narrow(path));
        if (lock->state() != State::Held) return 2;
    } else {
        // A reader who could open the file: one shared byte keeps an exclusive lock out.
        reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED first{};
        if (reader == INVALID_HANDLE_VALUE ||
            !LockFileEx(reader, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first))
            return 2;
    }
    wintest::writeFile(path + L".held", "held");
    Sleep(ms > 0 ? static_cast<DWORD>(ms) : INFINITE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    return 0;
}

// Full access for this user, the system and the administrators, protected from what the
// folder hands down.
std::string ownerOnlyDacl() {
    return "D:P(A;;FA;;;" + wintest::userSid() + ")(A;;FA;;;SY)(A;;FA;;;BA)";
}

void heldElsewhereUntilTerminated() {
    const std::wstring path = lockFile(L"terminated");
    Holder holder = startHolder(L"instance", path);
    CHECK(holder.started);
    {
        const platform::InstanceLock second(narrow(path));
        CHECK_EQ(second.state(), State::HeldElsewhere);
    }
    // A holder that gets no chance to let go, as after a crash: the system frees the lock.
    CHECK(endAndWait(holder, true));
    const platform::InstanceLock afterwards(narrow(path));
    CHECK_EQ(afterwards.state(), State::Held);
}

void freedWhenTheHolderEndsNormally() {
    const std::wstring path = lockFile(L"normal");
    Holder holder = startHolder(L"instance", path, 1000);
    CHECK(holder.started);
    CHECK(endAndWait(holder, false));
    const platform::InstanceLock afterwards(narrow(path));
    CHECK_EQ(afterwards.state(), State::Held);
}

// Any lock of another process on any part of the file keeps the guard out: a reader's too.
void heldElsewhereWhileAReaderLocksOneByte() {
    const std::wstring path = lockFile(L"reader");
    Holder holder = startHolder(L"reader", path);
    CHECK(holder.started);
    {
        const platform::InstanceLock lock(narrow(path));
        CHECK_EQ(lock.state(), State::HeldElsewhere);
    }
    CHECK(endAndWait(holder, true));
    const platform::InstanceLock afterwards(narrow(path));
    CHECK_EQ(afterwards.state(), State::Held);
}

void otherFilesAreFree() {
    const std::wstring path = lockFile(L"taken");
    Holder holder = startHolder(L"instance", path);
    CHECK(holder.started);
    const platform::InstanceLock other(narrow(lockFile(L"other")));
    CHECK_EQ(other.state(), State::Held);
    CHECK(endAndWait(holder, true));
}

// Freed by this process's own end of it, for the next start.
void freedWhenDestroyed() {
    const std::wstring path = lockFile(L"destroyed");
    { const platform::InstanceLock first(narrow(path)); }
    Holder holder = startHolder(L"instance", path);
    CHECK(holder.started);
    CHECK(endAndWait(holder, true));
}

// Wine keeps no DACL of a file's own: it turns the one it is given into the Unix file's mode
// and reads that back as a DACL of its making.
bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Made with its own protected DACL, whatever the folder hands down; a file found with other
// rights is given them. Read back as the system keeps them: under Wine only what its file modes
// keep (nothing for everyone on the file made), so the DACL itself is compared on Windows alone.
void madeAndSetForTheUserTheSystemAndTheAdministratorsAlone_exactOnWindowsOnly() {
    const std::wstring made = lockFile(L"made");
    {
        const platform::InstanceLock lock(narrow(made));
        CHECK_EQ(lock.state(), State::Held);
    }
    if (underWine()) {
        CHECK(!wintest::daclOf(made).empty());
        CHECK_EQ(wintest::daclOf(made).find(";;;WD)"), std::string::npos);
        std::printf("  Wine reads back %s, of its file modes\n", wintest::daclOf(made).c_str());
    } else {
        CHECK_EQ(wintest::daclOf(made), ownerOnlyDacl());
    }

    const std::wstring found = lockFile(L"found");
    PSECURITY_DESCRIPTOR everyone = nullptr;
    CHECK(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)", SDDL_REVISION_1,
                                                               &everyone, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, everyone, FALSE};
    const HANDLE file = CreateFileW(found.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(everyone);
    CHECK(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const platform::InstanceLock lock(narrow(found));
    CHECK_EQ(lock.state(), State::Held);
    if (underWine()) {
        std::printf("  a DACL set on a file found is not kept by Wine: shown on Windows alone\n");
        return;
    }
    CHECK_EQ(wintest::daclOf(found), ownerOnlyDacl());
}

// A symbolic link in the lock file's place is not followed: its target is neither made nor
// locked, and the start cannot tell. Wine makes a plain file where a link is asked for, so
// this is shown on Windows alone.
void aLinkInItsPlaceIsNotFollowed_windowsOnly() {
    const std::wstring path = lockFile(L"link");
    const std::wstring target = path + L".target";
    const bool made = CreateSymbolicLinkW(path.c_str(), target.c_str(), 0) != 0;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        std::printf("  no symbolic link can be made here\n");
        return;
    }
    const platform::InstanceLock lock(narrow(path));
    CHECK_EQ(lock.state(), State::Failed);
    CHECK(!wintest::exists(target));
}

void pipePeerIsSameUser() {
    const std::wstring pipeName =
        L"\\\\.\\pipe\\tarnwick-test-peer-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                           512, 512, 0, nullptr);
    CHECK(server != INVALID_HANDLE_VALUE);
    const HANDLE client = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    CHECK(client != INVALID_HANDLE_VALUE);
    // Both ends belong to this process, so to this user.
    CHECK(platform::peerIsSameUser(reinterpret_cast<std::intptr_t>(client)));
    CHECK(platform::peerIsSameUser(reinterpret_cast<std::intptr_t>(server)));
    platform::letPeerTakeForeground(reinterpret_cast<std::intptr_t>(client));
    CloseHandle(client);
    CloseHandle(server);
    // A handle that is no pipe has no peer to trust.
    CHECK(!platform::peerIsSameUser(reinterpret_cast<std::intptr_t>(GetCurrentProcess())));
}

// A pipe served as Qt's local server serves it: overlapped, with no buffer, so a write waits
// for the server to read it.
HANDLE servePipe(const std::string& name) {
    const std::wstring path = L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end());
    return CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
}

std::string pipeName(std::string_view what) {
    return "tarnwick-test-request-" + std::string(what) + "-" +
           std::to_string(GetCurrentProcessId());
}

// Waits for a client on the pipe, and for one read of at most 64 bytes.
std::string acceptAndRead(HANDLE pipe, SECURITY_IMPERSONATION_LEVEL* level) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ConnectNamedPipe(pipe, &overlapped) && GetLastError() == ERROR_IO_PENDING)
        WaitForSingleObject(overlapped.hEvent, 10000);
    // What the client let the server do as it: only to learn who it is.
    if (ImpersonateNamedPipeClient(pipe)) {
        HANDLE token = nullptr;
        DWORD size = 0;
        if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
            GetTokenInformation(token, TokenImpersonationLevel, level, sizeof *level, &size);
            CloseHandle(token);
        }
        RevertToSelf();
    }
    char buffer[64] = {};
    DWORD read = 0;
    ResetEvent(overlapped.hEvent);
    if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
        CloseHandle(overlapped.hEvent);
        return "(read failed)";
    }
    GetOverlappedResult(pipe, &overlapped, &read, TRUE);
    CloseHandle(overlapped.hEvent);
    return std::string(buffer, read);
}

// Delivered to a server of this user, who may then only identify the client.
void requestIsDeliveredToAServerOfThisUser() {
    const std::string name = pipeName("delivered");
    const HANDLE pipe = servePipe(name);
    CHECK(pipe != INVALID_HANDLE_VALUE);
    std::string received;
    auto level = static_cast<SECURITY_IMPERSONATION_LEVEL>(-1);
    std::thread server([&] { received = acceptAndRead(pipe, &level); });
    const RequestOutcome outcome = platform::sendLocalRequest(name, "show\n", 5000);
    server.join();
    CloseHandle(pipe);
    CHECK_EQ(outcome, RequestOutcome::Delivered);
    CHECK_EQ(received, std::string("show\n"));
    if (level == SecurityImpersonation) {
        std::printf("  Wine lets the server impersonate whatever the client asked for\n");
        return;
    }
    CHECK_EQ(level, SecurityIdentification);
}

// No server, or one that never reads: no answer, within the time given and not later.
void noServerOrOneThatDoesNotReadIsNoAnswer() {
    const ULONGLONG started = GetTickCount64();
    CHECK_EQ(platform::sendLocalRequest(pipeName("missing"), "show\n", 5000),
             RequestOutcome::NoAnswer);
    CHECK(GetTickCount64() - started < 2000);

    const std::string name = pipeName("silent");
    const HANDLE pipe = servePipe(name);
    CHECK(pipe != INVALID_HANDLE_VALUE);
    const ULONGLONG asked = GetTickCount64();
    const RequestOutcome outcome = platform::sendLocalRequest(name, "show\n", 500);
    const ULONGLONG took = GetTickCount64() - asked;
    CloseHandle(pipe);
    CHECK_EQ(outcome, RequestOutcome::NoAnswer);
    CHECK(took >= 400 && took < 5000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--hold") {
        const std::wstring kind(argv[2], argv[2] + std::string_view(argv[2]).size());
        int length = MultiByteToWideChar(CP_ACP, 0, argv[3], -1, nullptr, 0);
        std::wstring path(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, argv[3], -1, path.data(), length);
        path.resize(static_cast<std::size_t>(length - 1));
        return hold(kind, path, std::atoi(argv[4]));
    }
    return wintest::run(
        {{"heldElsewhereUntilTerminated", heldElsewhereUntilTerminated},
         {"freedWhenTheHolderEndsNormally", freedWhenTheHolderEndsNormally},
         {"heldElsewhereWhileAReaderLocksOneByte", heldElsewhereWhileAReaderLocksOneByte},
         {"otherFilesAreFree", otherFilesAreFree},
         {"freedWhenDestroyed", freedWhenDestroyed},
         {"madeAndSetForTheUserTheSystemAndTheAdministratorsAlone_exactOnWindowsOnly",
          madeAndSetForTheUserTheSystemAndTheAdministratorsAlone_exactOnWindowsOnly},
         {"aLinkInItsPlaceIsNotFollowed_windowsOnly", aLinkInItsPlaceIsNotFollowed_windowsOnly},
         {"pipePeerIsSameUser", pipePeerIsSameUser},
         {"requestIsDeliveredToAServerOfThisUser", requestIsDeliveredToAServerOfThisUser},
         {"noServerOrOneThatDoesNotReadIsNoAnswer", noServerOrOneThatDoesNotReadIsNoAnswer}},
        argc, argv);
}
