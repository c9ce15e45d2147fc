#pragma once

// What the tests of real processes look at on Windows (and under Wine, which implements the same
// calls): this process's children, whether a process runs or has gone, what it runs.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <QDir>
#include <QString>

namespace wintools {

// The processes whose parent is this process, ended ones included while they are still known,
// but for those whose executable has one of the names `except`.
inline std::vector<std::uint32_t> childProcesses(
    std::initializer_list<const wchar_t*> except = {}) {
    std::vector<std::uint32_t> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            std::none_of(except.begin(), except.end(),
                         [&](const wchar_t* name) { return _wcsicmp(entry.szExeFile, name) == 0; }))
            found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

inline bool isRunning(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

inline bool isRunning(std::uint32_t pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    const bool running = isRunning(process);
    CloseHandle(process);
    return running;
}

// Gone for good: ended, and no handle keeps its process object (nor its id) alive any more.
inline bool isGone(std::uint32_t pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return true;
    CloseHandle(process);
    return false;
}

// The executable a process runs, with forward slashes; empty when it cannot be told.
inline QString executableOf(std::uint32_t pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    wchar_t path[32768];
    DWORD length = sizeof path / sizeof path[0];
    const bool ok = QueryFullProcessImageNameW(process, 0, path, &length);
    CloseHandle(process);
    return ok ? QDir::fromNativeSeparators(QString::fromWCharArray(path, length)) : QString();
}

// Kills a running child through a handle opened before the check, so that an id which was freed
// and given to another process meanwhile is never killed.
inline void killChild(std::uint32_t pid) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) return;
    std::vector<std::uint32_t> children = childProcesses();
    const bool ours = std::find(children.begin(), children.end(), pid) != children.end();
    if (ours && isRunning(process)) TerminateProcess(process, 1);
    CloseHandle(process);
}

}  // namespace wintools
