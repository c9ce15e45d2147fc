// The one-instance guard's Windows parts on real processes under Wine: the machine-wide named
// lock, held by another process until that process ends however it ends, and the peer of a named
// pipe. Started with "--hold NAME MS" the program is its own holder: it takes the lock, says so in
// a file named after the lock, and ends after MS milliseconds (0: waits to be ended).
#include <cstdlib>
#include <string>
#include <string_view>

#include <windows.h>

#include "Check.h"
#include "WinTestTools.h"
#include "platform/LocalPeer.h"
#include "platform/NamedLock.h"

namespace platform = tarnwick::platform;
using State = platform::NamedLock::State;

namespace {

// A name of this run only, so that runs side by side do not meet.
std::string uniqueName(std::string_view what) {
    return "tarnwick-test-" + std::string(what) + "-" + std::to_string(GetCurrentProcessId());
}

struct Holder {
    PROCESS_INFORMATION process{};
    bool started = false;
};

// The file in which a holder says that it holds the lock NAME.
std::wstring readyFile(const std::string& name) {
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    return std::wstring(temporary) + std::wstring(name.begin(), name.end()) + L".held";
}

// Starts this program holding the lock NAME (names are ASCII) for MS milliseconds, 0 for ever;
// returns once it holds it.
Holder startHolder(const std::string& name, int ms = 0) {
    const std::wstring ready = readyFile(name);
    DeleteFileW(ready.c_str());
    std::wstring commandLine = L"\"" + wintest::besideMe(L"tst_win_instanceguard.exe") +
                               L"\" --hold " + std::wstring(name.begin(), name.end()) + L" " +
                               std::to_wstring(ms);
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

int hold(const std::string& name, int ms) {
    const platform::NamedLock lock(name);
    if (lock.state() != State::Held) return 2;
    wintest::writeFile(readyFile(name), "held");
    Sleep(ms > 0 ? static_cast<DWORD>(ms) : INFINITE);
    return 0;
}

void heldElsewhereUntilTerminated() {
    const std::string name = uniqueName("terminated");
    Holder holder = startHolder(name);
    CHECK(holder.started);
    {
        const platform::NamedLock second(name);
        CHECK_EQ(second.state(), State::HeldElsewhere);
    }
    // A holder that gets no chance to let go, as after a crash: the system frees the lock.
    CHECK(endAndWait(holder, true));
    const platform::NamedLock afterwards(name);
    CHECK_EQ(afterwards.state(), State::Held);
}

void freedWhenTheHolderEndsNormally() {
    const std::string name = uniqueName("normal");
    Holder holder = startHolder(name, 1000);
    CHECK(holder.started);
    CHECK(endAndWait(holder, false));
    const platform::NamedLock afterwards(name);
    CHECK_EQ(afterwards.state(), State::Held);
}

void otherNamesAreFree() {
    const std::string name = uniqueName("taken");
    Holder holder = startHolder(name);
    CHECK(holder.started);
    const platform::NamedLock other(uniqueName("other"));
    CHECK_EQ(other.state(), State::Held);
    CHECK(endAndWait(holder, true));
}

// Freed by this process's own end of it, for the next start.
void freedWhenDestroyed() {
    const std::string name = uniqueName("destroyed");
    { const platform::NamedLock first(name); }
    Holder holder = startHolder(name);
    CHECK(holder.started);
    CHECK(endAndWait(holder, true));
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--hold")
        return hold(argv[2], std::atoi(argv[3]));
    return wintest::run({{"heldElsewhereUntilTerminated", heldElsewhereUntilTerminated},
                         {"freedWhenTheHolderEndsNormally", freedWhenTheHolderEndsNormally},
                         {"otherNamesAreFree", otherNamesAreFree},
                         {"freedWhenDestroyed", freedWhenDestroyed},
                         {"pipePeerIsSameUser", pipePeerIsSameUser}},
                        argc, argv);
}
