#include "platform/NamedLock.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace tarnwick::platform {

NamedLock::NamedLock(const std::string& name) {
    const auto wideName = wideFromUtf8("Global\\" + name);
    if (!wideName) {
        error_ = GetLastError();
        return;
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wideName->c_str());
    if (!mutex) {
        error_ = GetLastError();
        // Created by another user, whose mutex lets nobody else open it.
        if (error_ == ERROR_ACCESS_DENIED) state_ = State::HeldElsewhere;
        return;
    }
    // Owning it, not merely making it, is the lock: a mutex whose owner ended is given to the
    // next waiter as abandoned, so a crashed holder never leaves it taken.
    switch (WaitForSingleObject(mutex, 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            handle_ = mutex;
            state_ = State::Held;
            return;
        case WAIT_TIMEOUT:
            state_ = State::HeldElsewhere;
            break;
        default:
            error_ = GetLastError();
            break;
    }
    CloseHandle(mutex);
}

NamedLock::~NamedLock() {
    if (!handle_) return;
    ReleaseMutex(handle_);
    CloseHandle(handle_);
}

}  // namespace tarnwick::platform
