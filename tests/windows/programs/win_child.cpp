// A program the process tests start. It writes what it was started with into "<its own path>.txt"
// (its process id, its command line, the arguments the C run-time makes of it, its working
// folder, whether it was in a job from its first instruction, the id of its helper) and then runs
// until it is killed. When a file "<its own path>.helper" exists it first starts a helper, at once:
// itself, with " --helper" after its command line, which only runs. When a file
// "<its own path>.breakaway" exists it also starts such a helper outside its job
// (CREATE_BREAKAWAY_FROM_JOB), as installers and browsers do, and writes the helper's id or the
// system's error code.
#include <string>

#include <windows.h>
#include <shellapi.h>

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

bool inAJob(HANDLE process) {
    BOOL inJob = FALSE;
    return IsProcessInJob(process, nullptr, &inJob) && inJob;
}

// The arguments as CommandLineToArgvW, which follows the C run-time's rules, reads them.
std::string argumentsOf(const std::wstring& commandLine) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    if (!arguments) return "argc=-1\n";
    std::string report = "argc=" + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
        report += "argv" + std::to_string(i) + "=" + utf8(arguments[i]) + "\n";
    LocalFree(arguments);
    return report;
}

std::string workingFolder() {
    wchar_t folder[MAX_PATH * 2] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, folder);
    return length > 0 && length < MAX_PATH * 2 ? utf8(folder) : "-";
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
    const bool helperInAJob = inAJob(helper.hProcess);
    CloseHandle(helper.hProcess);
    return key + "=" + std::to_string(helper.dwProcessId) + "\n" + key +
           "_in_job=" + (helperInAJob ? "1" : "0") + "\n";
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

    // First thing, before anything could have put it into a job later.
    const bool inJobAtStart = inAJob(GetCurrentProcess());
    std::string report = "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    report += std::string("in_job_at_start=") + (inJobAtStart ? "1" : "0") + "\n";
    const bool helper = exists(path + L".helper");
    const bool breakaway = exists(path + L".breakaway");
    if (helper) report += startHelper(path, 0, "helper");
    if (breakaway) report += startHelper(path, CREATE_BREAKAWAY_FROM_JOB, "breakaway");
    report += "cmdline=" + utf8(commandLine) + "\n";
    report += argumentsOf(commandLine);
    report += "cwd=" + workingFolder() + "\n";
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
