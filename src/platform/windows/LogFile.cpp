#include "platform/LogFile.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <windows.h>

#include "platform/AppendedLogFile.h"
#include "platform/windows/FileSecurity.h"
#include "platform/windows/KernelHandle.h"
#include "platform/windows/WideText.h"

namespace tarnwick::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a link at the log's name is refused with: a symbolic link, a junction or a mount point
// could send our lines into any file we may write, or create one where it points.
constexpr std::uint32_t kReparsePoint = ERROR_CANT_ACCESS_FILE;
// A file that another user owns, refused while elevated.
constexpr std::uint32_t kOwnedByAnother = ERROR_ACCESS_DENIED;

// Opening a file is dear on Windows, more so under a virus scanner that looks at every file
// closed after a write, so the file stays open. It is shared for reading, writing and deleting,
// so that the user can read, remove or rename it while the program runs.
class WindowsLogFile final : public AppendedLogFile {
public:
    WindowsLogFile(std::unique_ptr<Clock> clock, bool elevated)
        : AppendedLogFile(std::move(clock), "\r\n", kByteOrderMark), elevated_(elevated) {}
    WindowsLogFile(const WindowsLogFile&) = delete;
    WindowsLogFile& operator=(const WindowsLogFile&) = delete;
    ~WindowsLogFile() override { closeFile(); }

private:
    std::uint32_t openFile(const std::string& path, std::uint64_t& size) override {
        const std::optional<std::wstring> wide = wideFromUtf8(path);
        if (!wide) return GetLastError();
        OwnerOnlySecurity security;
        if (!security.attributes()) return security.error();
        // Append-only access: every write lands at the end, whoever else writes the file. The
        // owner is read only where it matters: a plain user may have been given the right to
        // append to a shared log without the right to read its rights. A reparse point is
        // opened itself, never followed; a new file gets only its owner's rights.
        const DWORD access =
            FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | (elevated_ ? READ_CONTROL : 0);
        KernelHandle file(CreateFileW(
            wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            security.attributes(), OPEN_ALWAYS,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return GetLastError();
        if (GetFileType(file.get()) != FILE_TYPE_DISK) return ERROR_INVALID_FUNCTION;
        FILE_BASIC_INFO basic{};
        if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
            return GetLastError();
        if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kReparsePoint;
        if (elevated_) {
            DWORD error = 0;
            if (!ownedByUsOrTheSystem(file.get(), error)) return error ? error : kOwnedByAnother;
        }
        LARGE_INTEGER length{};
        if (!GetFileSizeEx(file.get(), &length)) return GetLastError();
        file_ = file.release();
        size = static_cast<std::uint64_t>(length.QuadPart);
        return 0;
    }

    bool isOpen() const override { return file_ != INVALID_HANDLE_VALUE; }

    void closeFile() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

    std::optional<std::uint64_t> sizeWhileAt(const std::string& path) override {
        FILE_STANDARD_INFO info{};
        if (!GetFileInformationByHandleEx(file_, FileStandardInfo, &info, sizeof info))
            return std::nullopt;
        if (info.DeletePending || info.NumberOfLinks == 0) return std::nullopt;
        // Explorer's delete moves the file to the Recycle Bin, where it would be written on,
        // unseen, while anything stands at the path: the volume and the file index tell the file
        // itself. The path is opened with no access and full sharing, so that it disturbs no
        // other opener; a reparse point put in its place is another file, which the next open
        // refuses.
        const std::optional<std::wstring> wide = wideFromUtf8(path);
        if (!wide) return std::nullopt;
        const KernelHandle atPath(CreateFileW(
            wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (atPath.get() == INVALID_HANDLE_VALUE) return std::nullopt;
        BY_HANDLE_FILE_INFORMATION held{};
        BY_HANDLE_FILE_INFORMATION there{};
        if (!GetFileInformationByHandle(file_, &held) ||
            !GetFileInformationByHandle(atPath.get(), &there))
            return std::nullopt;
        if (held.dwVolumeSerialNumber != there.dwVolumeSerialNumber ||
            held.nFileIndexHigh != there.nFileIndexHigh ||
            held.nFileIndexLow != there.nFileIndexLow)
            return std::nullopt;
        return static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
    }

    std::uint32_t renameToOlder(const std::string& path) override {
        const std::optional<std::wstring> wide = wideFromUtf8(path);
        if (!wide) return GetLastError();
        const std::wstring older = *wide + L".1";
        if (!MoveFileExW(wide->c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING) &&
            GetLastError() != ERROR_FILE_NOT_FOUND)
            return GetLastError();
        return 0;
    }

    Written write(std::string_view bytes, std::uint64_t) override {
        DWORD written = 0;
        if (!WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return {GetLastError(), 0};
        return {written == bytes.size() ? 0u : static_cast<std::uint32_t>(ERROR_DISK_FULL),
                written};
    }

    bool elevated_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<LogFile> makeLogFile(std::unique_ptr<Clock> clock, bool elevated) {
    return std::make_unique<WindowsLogFile>(std::move(clock), elevated);
}

}  // namespace tarnwick::platform
