#include "platform/SettingsFileStore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>

#include "platform/SettingsFileReplace.h"
#include "platform/windows/FileSecurity.h"
#include "platform/windows/KernelHandle.h"
#include "platform/windows/WideText.h"

namespace tarnwick::platform {

namespace {

// Others may go on reading, writing and replacing the file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the new file takes over from the one it replaces. Read-only is refused before; the rest
// (compression, encryption, sparseness) is how the file system stores a file, not a mark on it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

KernelHandle openShared(const std::wstring& path, DWORD access) {
    return KernelHandle(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A file on disk, not a device, a pipe or a folder. The handle needs FILE_READ_ATTRIBUTES.
bool isRegularFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Where a symbolic link or junction leads, so that a linked settings file stays linked, as on
// Linux. Nothing when it leads nowhere that can be opened.
std::optional<std::wstring> linkTarget(const std::wstring& path) {
    const KernelHandle file = openShared(path, FILE_READ_ATTRIBUTES);
    if (!file.valid()) return std::nullopt;
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < target.size()) {
            target.resize(length);
            return target;
        }
        target.resize(length);
    }
}

bool writeAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        constexpr std::size_t kMaxChunk = 1 << 30;
        const DWORD chunk = static_cast<DWORD>(data.size() < kMaxChunk ? data.size() : kMaxChunk);
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
        data.remove_prefix(written);
    }
    return true;
}

bool readToEnd(HANDLE file, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return false;
        if (got == 0) return true;
        bytes.append(buffer, got);
    }
}

bool moveTo(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

class WindowsNewFile final : public ReplaceSystem::NewFile {
public:
    explicit WindowsNewFile(KernelHandle file) : file_(std::move(file)) {}

    // The attributes came with the creation; ReplaceFileW gives the new file the old one's
    // rights, owner and streams.
    ReplaceSystem::Takeover takeOver(const ReplaceSystem::OldFile&) override {
        return ReplaceSystem::Takeover::Kept;
    }
    bool write(std::string_view content) override { return writeAll(file_.get(), content); }
    bool flush() override { return FlushFileBuffers(file_.get()) != 0; }
    bool close() override { return file_.close(); }

private:
    KernelHandle file_;
};

class WindowsExistingFile final : public ReplaceSystem::ExistingFile {
public:
    explicit WindowsExistingFile(KernelHandle file) : file_(std::move(file)) {}

    std::optional<std::uint64_t> size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_.get(), &size)) return std::nullopt;
        return static_cast<std::uint64_t>(size.QuadPart);
    }
    bool readAll(std::string& bytes) override { return readToEnd(file_.get(), bytes); }
    bool reserve(std::uint64_t newSize) override {
        const std::optional<std::uint64_t> oldSize = size();
        if (!oldSize) return false;
        return newSize <= *oldSize || (moveTo(file_.get(), newSize) && SetEndOfFile(file_.get()));
    }
    bool rewrite(std::string_view content) override {
        return moveTo(file_.get(), 0) && writeAll(file_.get(), content) &&
               SetEndOfFile(file_.get());
    }
    bool flush() override { return FlushFileBuffers(file_.get()) != 0; }
    bool close() override { return file_.close(); }

private:
    KernelHandle file_;
};

class WindowsReplaceSystem final : public ReplaceSystem {
public:
    std::optional<std::string> resolveLinks(const std::string& utf8Path) override {
        const std::optional<std::wstring> path = wideFromUtf8(utf8Path);
        if (!path) return std::nullopt;
        const DWORD attributes = GetFileAttributesW(path->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return utf8Path;
        const std::optional<std::wstring> target = linkTarget(*path);
        if (!target) return std::nullopt;
        return utf8FromWide(*target);
    }

    Inspection inspect(const std::string& utf8Path) override {
        const std::optional<std::wstring> path = wideFromUtf8(utf8Path);
        if (!path) return {Found::Refused, {}};
        const DWORD attributes = GetFileAttributesW(path->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // A missing folder is an error, as on Linux; only a missing file is created.
            return {GetLastError() == ERROR_FILE_NOT_FOUND ? Found::Missing : Found::Refused, {}};
        }
        // A read-only file is not writable, although a move over it might succeed.
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            return {Found::Refused, {}};
        // Opened once for writing, never truncated: whether this user may write to it, and that
        // it is a file on disk, not a device or a pipe.
        const KernelHandle file = openShared(*path, GENERIC_WRITE | FILE_READ_ATTRIBUTES);
        if (!file.valid() || !isRegularFile(file.get())) return {Found::Refused, {}};
        return {Found::Writable, {attributes, 0, 0}};
    }

    std::unique_ptr<ExistingFile> openExisting(const std::string& utf8Path, Use use) override {
        const std::optional<std::wstring> path = wideFromUtf8(utf8Path);
        if (!path) return nullptr;
        // A file only compared is flushed if it holds the content already, which needs write
        // access; a rewrite in place lets others go on reading and writing, as the profile
        // functions do.
        KernelHandle file =
            use == Use::Compare
                ? openShared(*path, GENERIC_READ | GENERIC_WRITE)
                : KernelHandle(CreateFileW(path->c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid() || !isRegularFile(file.get())) return nullptr;
        return std::make_unique<WindowsExistingFile>(std::move(file));
    }

    std::string folderOf(const std::string& path) override {
        const std::size_t slash = path.find_last_of("\\/");
        return slash == std::string::npos ? "." : path.substr(0, slash);
    }
    std::string nameOf(const std::string& path) override {
        const std::size_t slash = path.find_last_of("\\/");
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::string pathIn(const std::string& folder, const std::string& name) override {
        return folder + "\\" + name;
    }

    std::vector<std::string> namesStartingWith(const std::string& folder,
                                               const std::string& prefix) override {
        std::vector<std::string> names;
        const std::optional<std::wstring> pattern = wideFromUtf8(pathIn(folder, prefix) + "*");
        if (!pattern) return names;
        WIN32_FIND_DATAW entry{};
        const HANDLE search = FindFirstFileW(pattern->c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            names.push_back(utf8FromWide(entry.cFileName));
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        return names;
    }

    bool remove(const std::string& utf8Path) override {
        const std::optional<std::wstring> path = wideFromUtf8(utf8Path);
        return path && DeleteFileW(path->c_str());
    }

    std::uint64_t processId() override { return GetCurrentProcessId(); }

    // A process id that names a running process keeps its file, whoever that process is.
    bool writerGone(std::uint64_t processId) override {
        const HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
        if (process) {
            CloseHandle(process);
            return false;
        }
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }

    std::unique_ptr<NewFile> createExclusive(const std::string& utf8Path, const OldFile* old,
                                             Creation& creation) override {
        creation = Creation::Failed;
        const std::optional<std::wstring> path = wideFromUtf8(utf8Path);
        if (!path) return nullptr;
        const DWORD attributes = old ? old->attributes & kKeptAttributes : 0;
        // A file that replaces another takes its rights with ReplaceFileW; a new one gets only
        // its owner's instead of the folder's.
        std::optional<OwnerOnlySecurity> security;
        if (!old) {
            security.emplace();
            if (!security->attributes()) return nullptr;
        }
        KernelHandle file(CreateFileW(path->c_str(), GENERIC_WRITE, 0,
                                      security ? security->attributes() : nullptr, CREATE_NEW,
                                      attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            creation = Creation::Created;
            return std::make_unique<WindowsNewFile>(std::move(file));
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS)
            creation = Creation::NameTaken;
        else if (error == ERROR_ACCESS_DENIED)
            creation = Creation::Refused;
        return nullptr;
    }

    Placement place(const std::string& utf8Temporary, const std::string& utf8Path,
                    bool oldExists) override {
        const std::optional<std::wstring> temporary = wideFromUtf8(utf8Temporary);
        const std::optional<std::wstring> path = wideFromUtf8(utf8Path);
        if (!temporary || !path) return Placement::Failed;
        flushAfterPlacing_ = false;
        if (oldExists) {
            // ReplaceFileW keeps the old file's rights, owner and streams, which a move over it
            // would drop for the folder's inherited rights.
            if (ReplaceFileW(path->c_str(), temporary->c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
                flushAfterPlacing_ = true;
                return Placement::Placed;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
                // The old file is gone and the new one kept its name: moved into the free name.
                return MoveFileExW(temporary->c_str(), path->c_str(), MOVEFILE_WRITE_THROUGH)
                           ? Placement::Placed
                           : Placement::Stranded;
            }
            // The old file may be written but not deleted, or another program holds it open
            // without sharing its deletion; the profile functions would still write it.
            if (isRefusal(error) || error == ERROR_UNABLE_TO_REMOVE_REPLACED)
                return Placement::Refused;
            // Gone in between: the new file takes the free name.
            if (error != ERROR_FILE_NOT_FOUND) return Placement::Failed;
        }
        if (MoveFileExW(temporary->c_str(), path->c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Placement::Placed;
        return isRefusal(GetLastError()) ? Placement::Refused : Placement::Failed;
    }

    // ReplaceFileW has no write-through of its own: flushing the file in its place asks the
    // file system to commit it under its name. A file that cannot be opened for that any more
    // is as far as we can go.
    bool flushPlacement(const std::string& utf8Path) override {
        if (!flushAfterPlacing_) return true;
        const std::optional<std::wstring> path = wideFromUtf8(utf8Path);
        if (!path) return true;
        const KernelHandle file = openShared(*path, GENERIC_WRITE);
        return !file.valid() || FlushFileBuffers(file.get());
    }

private:
    static bool isRefusal(DWORD error) {
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    }

    bool flushAfterPlacing_ = false;
};

}  // namespace

std::optional<StoredFile> readSettingsFile(const std::string& utf8Path) {
    const std::optional<std::wstring> path = wideFromUtf8(utf8Path);
    if (!path) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(path->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (isMissing(GetLastError())) return StoredFile{};
        return std::nullopt;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    const KernelHandle file = openShared(*path, GENERIC_READ);
    if (!file.valid()) {
        if (isMissing(GetLastError())) return StoredFile{};
        return std::nullopt;
    }
    if (!isRegularFile(file.get())) return std::nullopt;
    StoredFile content{true, {}};
    if (!readToEnd(file.get(), content.bytes)) return std::nullopt;
    return content;
}

bool writeSettingsFile(const std::string& path, std::string_view content) {
    WindowsReplaceSystem system;
    return replaceSettingsFile(system, path, content);
}

}  // namespace tarnwick::platform
