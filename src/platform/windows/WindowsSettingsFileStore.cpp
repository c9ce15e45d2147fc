#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include <windows.h>

#include "platform/SettingsFileStore.h"
#include "platform/windows/WideText.h"

namespace tarnwick::platform {

namespace {

// Closes the handle on every path.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (valid()) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now and tells whether the close succeeded.
    bool close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// Others may go on reading, writing and replacing the file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the new file takes over from the one it replaces. Read-only is refused before; the rest
// (compression, encryption, sparseness) is how the file system stores a file, not a mark on it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

FileHandle openExisting(const std::wstring& path, DWORD access) {
    return FileHandle(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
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

std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring nameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Where a symbolic link or junction leads, so that a linked settings file stays linked, as on
// Linux. Nothing when it leads nowhere that can be opened.
std::optional<std::wstring> linkTarget(const std::wstring& path) {
    const FileHandle file = openExisting(path, FILE_READ_ATTRIBUTES);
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

bool readAll(HANDLE file, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return false;
        if (got == 0) return true;
        bytes.append(buffer, got);
    }
}

// Whether the file at `path` holds exactly `content` already.
bool holdsContent(const std::wstring& path, std::string_view content) {
    const FileHandle file = openExisting(path, GENERIC_READ);
    LARGE_INTEGER size{};
    if (!file.valid() || !GetFileSizeEx(file.get(), &size) ||
        static_cast<unsigned long long>(size.QuadPart) != content.size())
        return false;
    std::string bytes;
    bytes.reserve(content.size());
    return readAll(file.get(), bytes) && bytes == content;
}

// Temporary files are named ".<name>.<pid>.<number>.tmp" beside the file.
std::wstring temporaryPrefix(const std::wstring& name) { return L"." + name + L"."; }

// The writer's process id in a temporary file's name, or 0 when the name is not one of ours.
DWORD writerOf(std::wstring_view entry, const std::wstring& prefix) {
    constexpr std::wstring_view kSuffix = L".tmp";
    if (!entry.starts_with(prefix) || !entry.ends_with(kSuffix)) return 0;
    entry.remove_prefix(prefix.size());
    entry.remove_suffix(kSuffix.size());
    const std::size_t dot = entry.find(L'.');
    if (dot == 0 || dot == std::wstring_view::npos || dot + 1 == entry.size()) return 0;
    unsigned long long pid = 0;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const wchar_t c = entry[i];
        if (i == dot) continue;
        if (c < L'0' || c > L'9') return 0;
        if (i < dot) {
            pid = pid * 10 + static_cast<unsigned>(c - L'0');
            if (pid > MAXDWORD) return 0;
        }
    }
    return static_cast<DWORD>(pid);
}

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// the next write removes those whose writer is gone. A process id that names a running process
// keeps its file, whoever that process is.
void removeAbandonedTemporaries(const std::wstring& folder, const std::wstring& name) {
    const std::wstring prefix = temporaryPrefix(name);
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*.tmp").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const DWORD writer = writerOf(entry.cFileName, prefix);
        if (writer == 0) continue;
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, writer);
        if (process) {
            CloseHandle(process);
            continue;
        }
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

// A new temporary file beside the file; `error` is the code of the failed attempt.
FileHandle createTemporary(const std::wstring& folder, const std::wstring& name, DWORD attributes,
                           std::wstring& temporaryPath, DWORD& error) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = folder + L"\\" + temporaryPrefix(name) +
                        std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter++) +
                        L".tmp";
        FileHandle file(CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
        error = GetLastError();
        if (file.valid() || error != ERROR_FILE_EXISTS) return file;
    }
    return FileHandle(INVALID_HANDLE_VALUE);
}

// Rewrites the file where it is, as the system's own profile functions do. The room for the new
// content is reserved before the first byte changes, so a full disk leaves the old content whole
// instead of a truncated file.
bool writeInPlace(const std::wstring& path, std::string_view content) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !isRegularFile(file.get())) return false;
    LARGE_INTEGER oldSize{};
    LARGE_INTEGER newSize{};
    newSize.QuadPart = static_cast<LONGLONG>(content.size());
    if (!GetFileSizeEx(file.get(), &oldSize)) return false;
    if (newSize.QuadPart > oldSize.QuadPart &&
        (!SetFilePointerEx(file.get(), newSize, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())))
        return false;
    const LARGE_INTEGER start{};
    const bool written = SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) &&
                         writeAll(file.get(), content) && SetEndOfFile(file.get()) &&
                         FlushFileBuffers(file.get());
    return file.close() && written;
}

// The crash-safe replace: a new file beside the old one with the old one's attributes, flushed,
// and moved over it with write-through. Falls back to writeInPlace where the folder refuses the
// new file, or the old one may be written but not replaced.
bool replace(const std::wstring& path, const DWORD* oldAttributes, std::string_view content) {
    const std::wstring folder = folderOf(path);
    const std::wstring name = nameOf(path);
    removeAbandonedTemporaries(folder, name);
    std::wstring temporaryPath;
    DWORD error = 0;
    FileHandle temporary = createTemporary(
        folder, name, oldAttributes ? *oldAttributes & kKeptAttributes : 0, temporaryPath, error);
    if (!temporary.valid()) {
        // Only a refusal, never a full disk: rewriting in place on a full disk risks the file.
        return oldAttributes && error == ERROR_ACCESS_DENIED && writeInPlace(path, content);
    }
    bool written = writeAll(temporary.get(), content) && FlushFileBuffers(temporary.get());
    written = temporary.close() && written;
    if (!written) {
        DeleteFileW(temporaryPath.c_str());
        return false;
    }
    if (MoveFileExW(temporaryPath.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = GetLastError();
    DeleteFileW(temporaryPath.c_str());
    // The old file's rights may allow writing but not deleting, or another program may hold it
    // open without sharing its deletion; the profile functions would still write it.
    const bool refused = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    return oldAttributes && refused && writeInPlace(path, content);
}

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
    const FileHandle file = openExisting(*path, GENERIC_READ);
    if (!file.valid()) {
        if (isMissing(GetLastError())) return StoredFile{};
        return std::nullopt;
    }
    if (!isRegularFile(file.get())) return std::nullopt;
    StoredFile content{true, {}};
    if (!readAll(file.get(), content.bytes)) return std::nullopt;
    return content;
}

bool writeSettingsFile(const std::string& utf8Path, std::string_view content) {
    const std::optional<std::wstring> requested = wideFromUtf8(utf8Path);
    if (!requested) return false;
    std::wstring path = *requested;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A missing folder is an error, as on Linux; only a missing file is created.
        return GetLastError() == ERROR_FILE_NOT_FOUND && replace(path, nullptr, content);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        const std::optional<std::wstring> target = linkTarget(path);
        if (!target) return false;
        path = *target;
        attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    }
    // A read-only file is not writable, although a move over it might succeed.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    // Opened once for writing, never truncated: whether this user may write to it, and that it
    // is a file on disk, not a device or a pipe.
    {
        const FileHandle file = openExisting(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES);
        if (!file.valid() || !isRegularFile(file.get())) return false;
        // Nothing new, as at every start: the file is flushed, not replaced, so that the save
        // is on disk when it returns, also where someone else wrote those bytes.
        if (holdsContent(path, content)) return FlushFileBuffers(file.get()) != 0;
    }
    return replace(path, &attributes, content);
}

}  // namespace tarnwick::platform
