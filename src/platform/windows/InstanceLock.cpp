#include "platform/InstanceLock.h"

#include <string>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include "platform/windows/FileSecurity.h"
#include "platform/windows/WideText.h"

namespace tarnwick::platform {
namespace {

// Others may open the file too, to find it locked; nobody may delete or rename it while it is
// open, so no second lock file can take its name meanwhile.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The file itself, never what a link in its place points to.
constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

}  // namespace

InstanceLock::InstanceLock(const std::string& path) {
    const auto widePath = wideFromUtf8(path);
    // Full access for this user, the system and the administrators, and none for anyone else:
    // anyone who could open the file, even only for reading, could lock it first and keep this
    // process out. The same user elevated and not elevated is one user here, so both reach it.
    OwnerOnlySecurity security(OwnerOnlySecurity::Readers::Nobody);
    if (!widePath || !security.attributes()) {
        error_ = widePath ? security.error() : GetLastError();
        return;
    }
    SECURITY_ATTRIBUTES attributes = *security.attributes();
    DWORD access = GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC;
    HANDLE file =
        CreateFileW(widePath->c_str(), access, kShare, &attributes, OPEN_ALWAYS, kFlags, nullptr);
    DWORD code = GetLastError();
    if (file == INVALID_HANDLE_VALUE && code == ERROR_ACCESS_DENIED) {
        // A file found that this user may use but not set rights on.
        access &= ~static_cast<DWORD>(WRITE_DAC);
        file = CreateFileW(widePath->c_str(), access, kShare, &attributes, OPEN_ALWAYS, kFlags,
                           nullptr);
        code = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
        error_ = code;
        // Denied only for a file that is there: a folder where this user may make none has no
        // one else's guard in it either.
        if (code == ERROR_ACCESS_DENIED &&
            GetFileAttributesW(widePath->c_str()) != INVALID_FILE_ATTRIBUTES)
            state_ = State::Denied;
        // Opened by someone who lets nobody else in: held, as far as this start can tell.
        if (code == ERROR_SHARING_VIOLATION) state_ = State::HeldElsewhere;
        return;
    }
    const bool found = code == ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        error_ = GetLastError();
        CloseHandle(file);
        return;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        GetFileType(file) != FILE_TYPE_DISK) {
        error_ = ERROR_CANT_ACCESS_FILE;
        CloseHandle(file);
        return;
    }
    // A file found with other rights (made by hand, or copied in with its folder) is given
    // this file's rights where this user may set them; where not, its owner decides.
    if (found && (access & WRITE_DAC) != 0)
        SetSecurityInfo(file, SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, security.dacl(), nullptr);
    // The whole range a file can have, so any lock of another process overlaps it.
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole)) {
        error_ = GetLastError();
        if (error_ == ERROR_LOCK_VIOLATION) state_ = State::HeldElsewhere;
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    state_ = State::Held;
}

InstanceLock::~InstanceLock() {
    if (state_ != State::Held) return;
    const auto file = reinterpret_cast<HANDLE>(handle_);
    // The system would let go of it with the handle, but "when resources allow": at once here.
    OVERLAPPED whole{};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
}

}  // namespace tarnwick::platform
