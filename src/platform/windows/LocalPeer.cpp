#include "platform/LocalPeer.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <windows.h>

namespace tarnwick::platform {
namespace {

using KernelHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, decltype(&CloseHandle)>;

KernelHandle holdHandle(HANDLE handle) { return KernelHandle(handle, &CloseHandle); }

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

// The user of a process's token, as the bytes of its TOKEN_USER.
std::optional<std::vector<unsigned char>> processUser(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return std::nullopt;
    const KernelHandle token = holdHandle(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> user(size);
    if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return std::nullopt;
    return user;
}

}  // namespace

bool peerIsSameUser(std::intptr_t socket) {
    const auto process = peerProcess(socket);
    if (!process) return false;
    const KernelHandle peer =
        holdHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *process));
    if (!peer.get()) return false;
    const auto peerUser = processUser(peer.get());
    const auto ownUser = processUser(GetCurrentProcess());
    if (!peerUser || !ownUser) return false;
    return EqualSid(reinterpret_cast<const TOKEN_USER*>(peerUser->data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(ownUser->data())->User.Sid);
}

void letPeerTakeForeground(std::intptr_t socket) {
    if (const auto process = peerProcess(socket)) AllowSetForegroundWindow(*process);
}

}  // namespace tarnwick::platform
