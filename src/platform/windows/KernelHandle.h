#pragma once

#include <utility>

#include <windows.h>

namespace tarnwick::platform {

// Closes a kernel handle (a file, pipe, event, process or job) exactly once, on every path.
// Both INVALID_HANDLE_VALUE (CreateFileW's failure) and nullptr (OpenProcess's) hold nothing.
class KernelHandle {
public:
    explicit KernelHandle(HANDLE handle) : handle_(handle) {}
    KernelHandle(KernelHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;
    KernelHandle& operator=(KernelHandle&&) = delete;
    ~KernelHandle() {
        if (valid()) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Hands the handle on: it is no longer closed here.
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // Closes now and tells whether the close succeeded.
    bool close() { return CloseHandle(release()) != 0; }

private:
    HANDLE handle_;
};

}  // namespace tarnwick::platform
