// A program the process tests start. It writes what it was started with into "<its own path>.txt"
// (its process id, its command line, the id of its helper) and then runs until it is killed.
// When a file "<its own path>.helper" exists it first starts a helper: itself, with " --helper"
// after its command line, which only runs.
#include <string>

#include <windows.h>

namespace {

std::string utf8(const std::wstring& text) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

bool endsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main() {
    const std::wstring commandLine = GetCommandLineW();
    if (endsWith(commandLine, L" --helper")) {
        Sleep(INFINITE);
        return 0;
    }
    wchar_t self[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    const std::wstring path = self;

    std::string report = "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    report += "cmdline=" + utf8(commandLine) + "\n";
    if (GetFileAttributesW((path + L".helper").c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::wstring helperLine = L"\"" + path + L"\" --helper";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION helper{};
        if (CreateProcessW(path.c_str(), helperLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &helper)) {
            report += "helper=" + std::to_string(helper.dwProcessId) + "\n";
            CloseHandle(helper.hThread);
            CloseHandle(helper.hProcess);
        }
    }
    // Written beside, then moved into place, so a reader never sees half of it.
    const std::wstring partial = path + L".part";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
        CloseHandle(file);
        MoveFileExW(partial.c_str(), (path + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    Sleep(INFINITE);
    return 0;
}
