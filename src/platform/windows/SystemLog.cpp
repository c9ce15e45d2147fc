// The Application event log under the source "Tarnwick", whose messages are the message table
// compiled into Tarnwick.exe (resources/windows/messages.mc): the event id is the kind's number,
// the one insert the report's whole text.
#include "platform/SystemLog.h"

#include <cwchar>
#include <string>

#include <windows.h>

#include "platform/Elevation.h"
#include "platform/windows/RegistryKey.h"
#include "platform/windows/WideText.h"

namespace tarnwick::platform {

namespace {

const wchar_t* const kSource = L"Tarnwick";
const wchar_t* const kSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarnwick";
// Information, warning and error (EVENTLOG_INFORMATION_TYPE | WARNING | ERROR).
constexpr DWORD kTypesSupported = 7;

std::wstring executablePath() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return path;
}

// The executable the source's messages are now read from, or empty when it has none.
std::wstring registeredMessageFile() {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, KEY_QUERY_VALUE, key.out()) !=
        ERROR_SUCCESS)
        return {};
    std::wstring value(32768, L'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"EventMessageFile", nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

// Registers the source for this executable where it is missing or names another one, so that
// the Event Viewer finds the messages. Only an administrator may write the key; without one the
// events are written all the same, and shown without their message table.
void registerSource() {
    const std::wstring exe = executablePath();
    if (exe.empty() || _wcsicmp(registeredMessageFile().c_str(), exe.c_str()) == 0) return;
    RegistryKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.out(), nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                   reinterpret_cast<const BYTE*>(exe.c_str()),
                   static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&kTypesSupported), sizeof kTypesSupported);
}

WORD eventType(SystemLogLevel level) {
    switch (level) {
        case SystemLogLevel::Information:
            return EVENTLOG_INFORMATION_TYPE;
        case SystemLogLevel::Warning:
            return EVENTLOG_WARNING_TYPE;
        case SystemLogLevel::Error:
            return EVENTLOG_ERROR_TYPE;
    }
    return EVENTLOG_INFORMATION_TYPE;
}

class EventLog final : public SystemLog {
public:
    ~EventLog() override {
        if (source_) DeregisterEventSource(source_);
    }

    bool write(const SystemLogEntry& entry) override {
        if (!source_) {
            source_ = RegisterEventSourceW(nullptr, kSource);
            if (!source_) return fail(GetLastError());
        }
        const auto text = wideFromUtf8(entry.text);
        if (!text) return fail(GetLastError());
        const wchar_t* strings[] = {text->c_str()};
        if (!ReportEventW(source_, eventType(entry.level), 0, entry.event, nullptr, 1, 0, strings,
                          nullptr))
            return fail(GetLastError());
        lastError_ = 0;
        return true;
    }
    std::uint32_t lastError() const override { return lastError_; }

private:
    bool fail(DWORD code) {
        lastError_ = code;
        return false;
    }

    HANDLE source_ = nullptr;
    std::uint32_t lastError_ = 0;
};

}  // namespace

std::unique_ptr<SystemLog> makeSystemLog() {
    if (runsElevated()) registerSource();
    return std::make_unique<EventLog>();
}

}  // namespace tarnwick::platform
