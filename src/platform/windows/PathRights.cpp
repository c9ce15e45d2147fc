/*
 * Reads who owns a file or folder and who is granted what on it, and turns that into plain data
 * and text for a rule check. WindowsPathRights makes a path absolute, then hands it to
 * checkWindowsPath together with a SecurityReader and the current user's SID. The reader looks up
 * attributes, owner and access list by path, and can also resolve a path to the place it really
 * leads to. Failures travel as result values with a Windows error code, so each code is taken
 * before another system call can replace it.
 */
#include "platform/PathRights.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/Elevation.h"
#include "platform/SecurityRules.h"
#include "platform/windows/TokenUser.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {
namespace {

// Frees what the security functions allocated, exactly once.
template <typename T>
class LocalMemory {
public:
    LocalMemory() = default;
    ~LocalMemory() {
        if (memory_) LocalFree(memory_);
    }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    T* get() const { return memory_; }
    // For a function that stores its allocation through a pointer. Pass it only while nothing is
    // held: a pointer already here would be overwritten without being freed.
    T** out() { return &memory_; }

private:
    T* memory_ = nullptr;
};

SecurityRead failed(DWORD code) {
    SecurityRead read;
    read.outcome = SecurityRead::Outcome::Failed;
    read.errorCode = code;
    return read;
}

AccessEntry entryOf(const ACE_HEADER& header) {
    AccessEntry entry;
    // An inherit-only entry has no effect on the object that carries it, only on what is created
    // beneath it, so the flag is kept beside the entry.
    entry.inheritOnly = (header.AceFlags & INHERIT_ONLY_ACE) != 0;
    switch (header.AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            // The callback entry begins as the plain one does.
            const auto& allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
            entry.mask = allowed.Mask;
            // SidStart is just the first DWORD of a SID that runs on past the struct, so its
            // address is passed, pointing into the list itself, and never a copy of the field.
            entry.sid = sidText(const_cast<DWORD*>(&allowed.SidStart));
            break;
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            // Its SID follows optional object types; left unread, it counts as a stranger's.
            entry.mask = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE&>(header).Mask;
            break;
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            // Only the kind and the inherit-only flag are recorded for a denial; its mask and SID
            // stay as AccessEntry sets them up.
            entry.kind = AccessEntry::Kind::Deny;
            break;
        default:
            entry.kind = AccessEntry::Kind::Other;
            break;
    }
    return entry;
}

class Win32SecurityReader final : public SecurityReader {
public:
    SecurityRead read(const std::string& path) const override {
        const auto wide = wideFromUtf8(path);
        if (!wide) return failed(GetLastError());
        const DWORD attributes = GetFileAttributesW(wide->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD code = GetLastError();
            // A name nobody can create (invalid, too long) is as good as missing, and so is a
            // share or drive that cannot be reached now: nothing is there to start, and the
            // window looks again before each start while a path is missing.
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                code == ERROR_INVALID_NAME || code == ERROR_FILENAME_EXCED_RANGE ||
                code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME ||
                code == ERROR_BAD_DEV_TYPE || code == ERROR_NOT_READY) {
                SecurityRead read;
                read.outcome = SecurityRead::Outcome::Missing;
                return read;
            }
            return failed(code);
        }
        // Both pointers will point into the block that descriptor owns. They must not be freed
        // themselves or used after it goes, which is why everything is copied into read before
        // returning.
        PSID owner = nullptr;
        PACL dacl = nullptr;
        LocalMemory<void> descriptor;
        const DWORD status = GetNamedSecurityInfoW(
            wide->c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &owner, nullptr, &dacl, nullptr, descriptor.out());
        if (status != ERROR_SUCCESS) return failed(status);

        SecurityRead read;
        read.outcome = SecurityRead::Outcome::Read;
        read.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        read.owner = sidText(owner);
        // No list and an empty list are opposites on Windows: a null DACL grants everyone full
        // access, one with no entries grants nobody any. Both leave read.dacl empty, so this flag
        // tells them apart.
        read.hasDacl = dacl != nullptr;
        if (dacl) {
            for (DWORD index = 0; index < dacl->AceCount; ++index) {
                void* ace = nullptr;
                // One entry that cannot be fetched fails the whole read, so a shortened list is
                // never passed on as complete. Entries keep the order they have in the DACL.
                if (!GetAce(dacl, index, &ace)) return failed(GetLastError());
                read.dacl.push_back(entryOf(*static_cast<const ACE_HEADER*>(ace)));
            }
        }
        return read;
    }

    // Opens the path with links followed and asks the handle for its name, so a link yields its
    // target. An empty string means failure.
    std::string finalPath(const std::string& path, std::uint32_t& errorCode) const override {
        const auto wide = wideFromUtf8(path);
        if (!wide) {
            errorCode = GetLastError();
            return {};
        }
        // Attributes alone are enough to be given the handle; a folder needs backup semantics.
        const HANDLE file =
            CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            errorCode = GetLastError();
            return {};
        }
        const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
        // With no buffer the call returns the size needed, terminator included; the second call
        // returns the length without it. For \\?\C:\a that is 9, then 8, so a result of 9 or more
        // means the name no longer fitted.
        const DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
        std::wstring target(length, L'\0');
        const DWORD written =
            length == 0 ? 0 : GetFinalPathNameByHandleW(file, target.data(), length, flags);
        // Taken before CloseHandle, which may set an error of its own.
        errorCode = GetLastError();
        CloseHandle(file);
        if (written == 0 || written >= length) return {};
        // Drops the terminator's place. The UNC prefix is tested first because it also begins with
        // \\?\: \\?\UNC\srv\pub becomes \\srv\pub, where the shorter cut would leave UNC\srv\pub,
        // a relative path.
        target.resize(written);
        // "\\?\C:\..." and "\\?\UNC\server\share\...", in the form the other paths have.
        if (target.rfind(L"\\\\?\\UNC\\", 0) == 0)
            target = L"\\\\" + target.substr(8);
        else if (target.rfind(L"\\\\?\\", 0) == 0)
            target = target.substr(4);
        return utf8FromWide(target);
    }
};

class WindowsPathRights final : public PathRights {
public:
    bool elevated() const override { return runsElevated(); }

    RightsCheck check(const std::string& path, PathKind kind) const override {
        const auto wide = wideFromUtf8(path);
        if (!wide) return {true, unreadable(path, GetLastError())};
        // Relative paths and "..", as CreateProcessW and the file functions resolve them.
        const DWORD length = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
        // The first call counts the terminator, so C:\a gives 5 and the text is cut back to 4
        // characters below. A finding made here names the path as the caller gave it.
        std::wstring full(length, L'\0');
        if (length == 0 || GetFullPathNameW(wide->c_str(), length, full.data(), nullptr) == 0)
            return {true, unreadable(path, GetLastError())};
        full.resize(wcslen(full.c_str()));
        return checkWindowsPath(reader_, userSid_, utf8FromWide(full), kind);
    }

private:
    static RightsFinding unreadable(const std::string& object, DWORD code) {
        RightsFinding finding;
        finding.problem = RightsFinding::Problem::Unreadable;
        finding.object = object;
        finding.errorCode = code;
        return finding;
    }

    Win32SecurityReader reader_;
    // Looked up once, when the object is made, and used for each check after that.
    std::string userSid_ = currentUserSid();
};

}  // namespace

std::unique_ptr<SecurityReader> makeWin32SecurityReader() {
    return std::make_unique<Win32SecurityReader>();
}

std::unique_ptr<PathRights> makeWindowsPathRights() {
    return std::make_unique<WindowsPathRights>();
}

}  // namespace tarnwick::platform
