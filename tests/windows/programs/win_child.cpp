// A program the process tests start. It writes what it was started with into "<its own path>.txt"
// (its process id, its command line, the id of its helper) and then runs until it is killed.
// When a file "<its own path>.helper" exists it first starts a helper: itself, with " --helper"
// after its command line, which only runs. When a file "<its own path>.breakaway" exists it also
// starts such a helper outside its job (CREATE_BREAKAWAY_FROM_JOB), as installers and browsers
// do, and writes the helper's id or the system's error code.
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

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The process layer puts a started program into its job just after creating it; a helper started
// before that would be outside the job by chance. Waits for the job, within a bound.
void waitUntilInAJob() {
    for (int i = 0; i < 1000; ++i) {
        BOOL inJob = FALSE;
        if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) || inJob) return;
        Sleep(10);
    }
}

// Starts "<path> --helper" with the given creation flags; "<key>=<id>" or "<key>_error=<code>".
std::string startHelper(const std::wstring& path, DWORD flags, const std::string& key) {
    std::wstring helperLine = L"\"" + path + L"\" --helper";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION helper{};
    if (!CreateProcessW(path.c_str(), helperLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &startup, &helper))
        return key + "_error=" + std::to_string(GetLastError()) + "\n";
    CloseHandle(helper.hThread);
    CloseHandle(helper.hProcess);
    return key + "=" + std::to_string(helper.dwProcessId) + "\n";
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
    const bool helper = exists(path + L".helper");
    const bool breakaway = exists(path + L".breakaway");
    if (helper || breakaway) waitUntilInAJob();
    if (helper) report += startHelper(path, 0, "helper");
    if (breakaway) report += startHelper(path, CREATE_BREAKAWAY_FROM_JOB, "breakaway");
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
