#include "platform/LocalRequest.h"

#include <windows.h>

#include "platform/LocalPeer.h"
#include "platform/windows/KernelHandle.h"
#include "platform/windows/WideText.h"

namespace tarnwick::platform {
namespace {

// The server's pipe has no buffer (it holds a write until the server reads it), so the write
// waits for the server, and no longer than the time given.
bool writeWithin(HANDLE pipe, std::string_view data, int timeoutMs) {
    const KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.valid()) return false;
    while (!data.empty()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done.get();
        DWORD written = 0;
        if (!WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), nullptr, &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            if (WaitForSingleObject(done.get(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
                CancelIoEx(pipe, &overlapped);
        }
        // Waits for the cancelled write too: the OVERLAPPED must outlive it.
        if (!GetOverlappedResult(pipe, &overlapped, &written, TRUE) || written == 0) return false;
        data.remove_prefix(written);
    }
    return true;
}

}  // namespace

RequestOutcome sendLocalRequest(const std::string& name, std::string_view request, int timeoutMs) {
    const auto path = wideFromUtf8("\\\\.\\pipe\\" + name);
    if (!path) return RequestOutcome::NoAnswer;
    // SECURITY_IDENTIFICATION: the server may learn who this is, but cannot act as this user,
    // whoever serves the name. Qt's QLocalSocket asks for no such limit, so it is not used here.
    const KernelHandle pipe(CreateFileW(
        path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe.valid()) {
        // A pipe whose rights keep this user out is another user's.
        return GetLastError() == ERROR_ACCESS_DENIED ? RequestOutcome::OtherUser
                                                     : RequestOutcome::NoAnswer;
    }
    const auto socket = reinterpret_cast<std::intptr_t>(pipe.get());
    if (!peerIsSameUser(socket)) return RequestOutcome::OtherUser;
    letPeerTakeForeground(socket);
    return writeWithin(pipe.get(), request, timeoutMs) ? RequestOutcome::Delivered
                                                       : RequestOutcome::NoAnswer;
}

}  // namespace tarnwick::platform
