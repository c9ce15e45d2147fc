#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "platform/windows/CommandLine.h"
#include "platform/windows/KernelHandle.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {
namespace {

// Kernel handles fit in 32 bits on 64-bit Windows too (the system keeps them so for 32-bit
// programs), which is what the callers hold.
std::uint32_t handleNumber(HANDLE handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, the rights a kill opens the process with.
constexpr DWORD kKillAccess = 0x0401;
static_assert(kKillAccess == (PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION));

// Installers, browsers and some launchers start a child outside their job on purpose
// (CREATE_BREAKAWAY_FROM_JOB); a job that refuses it makes them fail with ERROR_ACCESS_DENIED,
// where started by hand they work. Such a child leaves the job, and the kill does not reach it.
// A job that could not be told so is not used: the program working matters more than its helpers
// going with the kill.
bool allowBreakaway(HANDLE job) {
    // The extended form, which Wine takes too (it refuses the basic one with
    // ERROR_INVALID_PARAMETER).
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

// The folder that holds the file, taken from our current folder for a relative path, with its
// trailing backslash (so a drive's root stays C:\ and does not become that drive's current
// folder). nullopt with the system's error when the path has no full form.
std::optional<std::wstring> folderOf(const std::wstring& path) {
    std::vector<wchar_t> full(MAX_PATH);
    for (;;) {
        wchar_t* name = nullptr;
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), &name);
        if (length == 0) return std::nullopt;
        if (length < full.size()) {
            // A path ending in a separator has no file part: it is its own folder.
            const std::size_t end = name ? static_cast<std::size_t>(name - full.data()) : length;
            return std::wstring(full.data(), end);
        }
        full.resize(length);
    }
}

class WindowsProcessControl final : public ProcessControl {
public:
    WindowsProcessControl() = default;
    WindowsProcessControl(const WindowsProcessControl&) = delete;
    WindowsProcessControl& operator=(const WindowsProcessControl&) = delete;

    // The programs we started keep running (their jobs do not kill on close); only our hold on
    // them ends, with the handles.
    ~WindowsProcessControl() override = default;

    bool isStartableFile(const std::string& path) override {
        const auto wide = wideFromUtf8(path);
        if (!wide || wide->empty()) return false;
        const DWORD attributes = GetFileAttributesW(wide->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        // A link or other reparse point counts only when what it leads to is no folder and
        // opens for reading. Backup semantics let a folder open too, so it can be told apart.
        const KernelHandle target(CreateFileW(
            wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (target.get() == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION information{};
        return GetFileInformationByHandle(target.get(), &information) &&
               !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::optional<StartedProcess> start(const std::string& path) override {
        const auto application = wideFromUtf8(path);
        if (!application) return fail(GetLastError());
        // As a double-click starts it: the command line is the quoted path, so that the program
        // sees one argument, and the application name (not the command line) decides which file
        // runs, so a blank in the path never starts a shorter name.
        const std::wstring quoted = quotedArgument(*application);
        std::vector<wchar_t> commandLine(quoted.begin(), quoted.end());
        commandLine.push_back(L'\0');
        // In its own folder: a program that finds its files beside it works also when we were
        // started at logon, in System32.
        const auto folder = folderOf(*application);
        if (!folder) return fail(GetLastError());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        // Suspended until it is in its job, so that the helpers it starts in its first moments
        // are in the job too.
        if (!CreateProcessW(application->c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NEW_CONSOLE | CREATE_SUSPENDED | NORMAL_PRIORITY_CLASS, nullptr,
                            folder->c_str(), &startup, &created))
            return fail(GetLastError());
        const KernelHandle thread(created.hThread);

        // A job of its own lets a kill reach the helpers the program starts. It does not kill
        // on close: started programs outlive us. Without one the kill ends the program alone.
        auto job = std::make_shared<Job>(CreateJobObjectW(nullptr, nullptr));
        if (!job->handle || !allowBreakaway(job->handle) ||
            !AssignProcessToJobObject(job->handle, created.hProcess))
            job.reset();

        if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            // Never left behind suspended, where nothing would ever run or end it.
            const DWORD error = GetLastError();
            TerminateProcess(created.hProcess, error);
            CloseHandle(created.hProcess);
            return fail(error);
        }

        const std::uint32_t number = handleNumber(created.hProcess);
        handles_[number] = Entry{created.hProcess, created.dwProcessId, std::move(job), true};
        return StartedProcess{number, created.dwProcessId};
    }

    bool isRunning(std::uint32_t handle) override {
        const auto found = handles_.find(handle);
        if (found == handles_.end() || !found->second.startedHere) {
            lastError_ = ERROR_INVALID_HANDLE;
            return false;
        }
        // A wait with time-out 0: it times out while the process runs.
        const DWORD answer = WaitForSingleObject(found->second.process, 0);
        if (answer == WAIT_FAILED) lastError_ = GetLastError();
        return answer == WAIT_TIMEOUT;
    }

    void closeHandle(std::uint32_t handle) override {
        const auto found = handles_.find(handle);
        if (found == handles_.end()) {
            lastError_ = ERROR_INVALID_HANDLE;
            return;
        }
        // The job goes with the last handle that refers to it.
        handles_.erase(found);
    }

    std::uint32_t openProcess(std::uint32_t pid) override {
        for (const auto& [number, entry] : handles_) {
            // Our own handle keeps this id from naming any other process.
            if (!entry.startedHere || entry.pid != pid) continue;
            const HANDLE opened = OpenProcess(kKillAccess, FALSE, pid);
            if (!opened) return failHandle(GetLastError());
            handles_[handleNumber(opened)] = Entry{opened, pid, entry.job, false};
            return handleNumber(opened);
        }
        // Not a program we started and still hold: it is never opened with the right to end
        // it. Tell a process that does not exist from one that is not ours with a look that
        // can do nothing to it.
        const HANDLE look = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!look) return failHandle(GetLastError());
        CloseHandle(look);
        return failHandle(ERROR_ACCESS_DENIED);
    }

    bool terminate(std::uint32_t handle) override {
        const auto found = handles_.find(handle);
        if (found == handles_.end()) {
            lastError_ = ERROR_INVALID_HANDLE;
            return false;
        }
        const Entry& entry = found->second;
        // A program that has already ended cannot be ended again: Windows refuses with
        // ERROR_ACCESS_DENIED, but Wine accepts, and the log would claim a kill. Its helpers
        // still go.
        if (hasEnded(entry.pid)) {
            if (entry.job) TerminateJobObject(entry.job->handle, 0);
            lastError_ = ERROR_ACCESS_DENIED;
            return false;
        }
        const bool accepted = TerminateProcess(entry.process, 0);
        if (!accepted) lastError_ = GetLastError();
        // The helpers go with it.
        if (entry.job) TerminateJobObject(entry.job->handle, 0);
        return accepted;
    }

    std::uint32_t lastError() const override { return lastError_; }

private:
    struct Job {
        explicit Job(HANDLE h) : handle(h) {}
        ~Job() {
            if (handle) CloseHandle(handle);
        }
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        HANDLE handle;
    };

    struct Entry {
        Entry() = default;
        Entry(HANDLE p, DWORD id, std::shared_ptr<Job> j, bool here)
            : process(p), pid(id), job(std::move(j)), startedHere(here) {}
        ~Entry() {
            if (process) CloseHandle(process);
        }
        Entry(Entry&& other) noexcept
            : process(std::exchange(other.process, nullptr)),
              pid(other.pid),
              job(std::move(other.job)),
              startedHere(other.startedHere) {}
        Entry& operator=(Entry&& other) noexcept {
            if (this != &other) {
                if (process) CloseHandle(process);
                process = std::exchange(other.process, nullptr);
                pid = other.pid;
                job = std::move(other.job);
                startedHere = other.startedHere;
            }
            return *this;
        }

        HANDLE process = nullptr;
        DWORD pid = 0;
        std::shared_ptr<Job> job;  // shared with the handles a kill opens
        bool startedHere = false;  // a handle from start(), else one from openProcess()
    };

    // Asked through the handle from start(): one opened for a kill may not wait.
    bool hasEnded(DWORD pid) const {
        for (const auto& [number, entry] : handles_)
            if (entry.startedHere && entry.pid == pid)
                return WaitForSingleObject(entry.process, 0) == WAIT_OBJECT_0;
        return false;
    }

    std::optional<StartedProcess> fail(DWORD error) {
        lastError_ = error;
        return std::nullopt;
    }

    std::uint32_t failHandle(DWORD error) {
        lastError_ = error;
        return 0;
    }

    std::map<std::uint32_t, Entry> handles_;
    DWORD lastError_ = 0;
};

}  // namespace

std::unique_ptr<ProcessControl> makeWindowsProcessControl() {
    return std::make_unique<WindowsProcessControl>();
}

}  // namespace tarnwick::platform
