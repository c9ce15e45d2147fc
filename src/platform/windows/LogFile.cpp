#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/windows/WideText.h"
#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The file stays open from line to line (opening a file is dear on Windows, more so under a
// virus scanner that looks at every file closed after a write). It is shared for reading,
// writing and deleting, so that the user can read, remove or rename it while the program runs; a
// file removed meanwhile is started anew at its path (looked for now and then), a file renamed
// away is written on until it is full.
class WindowsLogFile final : public LogFile {
public:
    WindowsLogFile() = default;
    WindowsLogFile(const WindowsLogFile&) = delete;
    WindowsLogFile& operator=(const WindowsLogFile&) = delete;
    ~WindowsLogFile() override { closeFile(); }

    std::uint32_t append(const std::string& path, std::string_view line) override {
        if (file_ != INVALID_HANDLE_VALUE && (path != path_ || !stillThere())) closeFile();
        if (file_ == INVALID_HANDLE_VALUE) {
            if (const std::uint32_t code = openFile(path)) return code;
        }
        const std::uint64_t length = line.size() + 2;
        if (size_ > 0 && size_ + length > kLogFileMaxBytes) {
            if (const std::uint32_t code = turnOver()) return code;
        }
        buffer_.clear();
        if (size_ == 0) buffer_.append(kByteOrderMark);
        buffer_.append(line).append("\r\n");
        DWORD written = 0;
        if (!WriteFile(file_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &written,
                       nullptr))
            return GetLastError();
        size_ += written;
        if (written != buffer_.size()) return ERROR_DISK_FULL;
        return 0;
    }

private:
    std::uint32_t openFile(const std::string& path) {
        const std::optional<std::wstring> wide = wideFromUtf8(path);
        if (!wide) return GetLastError();
        // Append-only access: every write lands at the end, whoever else writes the file.
        HANDLE file = CreateFileW(wide->c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return GetLastError();
        if (GetFileType(file) != FILE_TYPE_DISK) {
            CloseHandle(file);
            return ERROR_INVALID_FUNCTION;
        }
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size)) {
            const std::uint32_t code = GetLastError();
            CloseHandle(file);
            return code;
        }
        file_ = file;
        path_ = path;
        widePath_ = *wide;
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        lastLook_ = std::chrono::steady_clock::now();
        return 0;
    }

    bool stillThere() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook_ < kLogFileLookEvery) return true;
        lastLook_ = now;
        FILE_STANDARD_INFO info{};
        if (!GetFileInformationByHandleEx(file_, FileStandardInfo, &info, sizeof info))
            return false;
        if (info.DeletePending || info.NumberOfLinks == 0) return false;
        size_ = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
        return true;
    }

    std::uint32_t turnOver() {
        closeFile();
        const std::wstring older = widePath_ + L".1";
        // A file renamed away has left its name free already.
        if (!MoveFileExW(widePath_.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING) &&
            GetLastError() != ERROR_FILE_NOT_FOUND)
            return GetLastError();
        return openFile(path_);
    }

    void closeFile() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string path_;
    std::wstring widePath_;
    std::uint64_t size_ = 0;
    std::chrono::steady_clock::time_point lastLook_;
    // Reused from line to line, so that a line costs no allocation.
    std::string buffer_;
};

}  // namespace

std::unique_ptr<LogFile> makeWindowsLogFile() { return std::make_unique<WindowsLogFile>(); }

}  // namespace tarnwick::platform
