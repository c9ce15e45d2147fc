#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/AppendedLogFile.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Opening a file is dear on Windows, more so under a virus scanner that looks at every file
// closed after a write, so the file stays open. It is shared for reading, writing and deleting,
// so that the user can read, remove or rename it while the program runs.
class WindowsLogFile final : public AppendedLogFile {
public:
    WindowsLogFile() : AppendedLogFile("\r\n", kByteOrderMark) {}
    WindowsLogFile(const WindowsLogFile&) = delete;
    WindowsLogFile& operator=(const WindowsLogFile&) = delete;
    ~WindowsLogFile() override { closeFile(); }

private:
    std::uint32_t openFile(const std::string& path, std::uint64_t& size) override {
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
        LARGE_INTEGER length{};
        if (!GetFileSizeEx(file, &length)) {
            const std::uint32_t code = GetLastError();
            CloseHandle(file);
            return code;
        }
        file_ = file;
        size = static_cast<std::uint64_t>(length.QuadPart);
        return 0;
    }

    bool isOpen() const override { return file_ != INVALID_HANDLE_VALUE; }

    void closeFile() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

    std::optional<std::uint64_t> sizeWhileThere() override {
        FILE_STANDARD_INFO info{};
        if (!GetFileInformationByHandleEx(file_, FileStandardInfo, &info, sizeof info))
            return std::nullopt;
        if (info.DeletePending || info.NumberOfLinks == 0) return std::nullopt;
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

    HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<LogFile> makeWindowsLogFile() { return std::make_unique<WindowsLogFile>(); }

}  // namespace tarnwick::platform
