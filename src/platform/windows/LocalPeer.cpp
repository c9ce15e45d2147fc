/*
 * Finds the process at the other end of a named pipe, then either compares its user with this
 * process's or allows it to set the foreground window. Both public functions start from
 * peerProcess; when that finds no process, the first returns false and the second does nothing.
 */
#include "platform/LocalPeer.h"

#include <optional>

#include <windows.h>

#include "platform/windows/KernelHandle.h"
#include "platform/windows/TokenUser.h"

namespace tarnwick::platform {
namespace {

// The process at the other end of the pipe, from whichever end this one is.
std::optional<DWORD> peerProcess(std::intptr_t socket) {
    const auto pipe = reinterpret_cast<HANDLE>(socket);
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr)) return std::nullopt;
    ULONG process = 0;
    const BOOL known = (flags & PIPE_SERVER_END) ? GetNamedPipeClientProcessId(pipe, &process)
                                                 : GetNamedPipeServerProcessId(pipe, &process);
    if (!known) return std::nullopt;
    return process;
}

}  // namespace

bool peerIsSameUser(std::intptr_t socket) {
    const auto process = peerProcess(socket);
    if (!process) return false;
    const KernelHandle peer =
        KernelHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *process));
    if (!peer.valid()) return false;
    auto peerUser = tokenUser(peer.get());
    auto ownUser = tokenUser(GetCurrentProcess());
    // A user that cannot be read counts as a different one, so false does not prove that the users
    // differ.
    if (!peerUser || !ownUser) return false;
    return EqualSid(sidOf(*peerUser), sidOf(*ownUser));
}

void letPeerTakeForeground(std::intptr_t socket) {
    if (const auto process = peerProcess(socket)) AllowSetForegroundWindow(*process);
}

}  // namespace tarnwick::platform
