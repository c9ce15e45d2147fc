// The event log's side of the system's log under Wine: the message table compiled into
// Tarnwick.exe, read back as the Event Viewer reads it (FormatMessageW from the executable
// loaded as data); the source's registration by an elevated start; and ReportEventW taking an
// entry of each level (the trace test, eventlog-trace, shows the strings it was handed). What
// only Windows shows: the Event Viewer's view of them, and that a registration makes it find the
// messages, since Wine has no Event Viewer.
#include <cstdlib>
#include <string>

#include <windows.h>

#include "Check.h"
#include "platform/Elevation.h"
#include "platform/SystemLog.h"
#include "platform/windows/WideText.h"

namespace platform = tarnwick::platform;

namespace {

const wchar_t* const kSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarnwick";

std::wstring thisExecutable() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return path;
}

std::wstring registeredMessageFile() {
    wchar_t value[MAX_PATH * 4] = {};
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSourceKey, L"EventMessageFile",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                     &bytes) != ERROR_SUCCESS)
        return {};
    return value;
}

DWORD typesSupported() {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSourceKey, L"TypesSupported", RRF_RT_REG_DWORD, nullptr,
                     &value, &bytes) != ERROR_SUCCESS)
        return 0;
    return value;
}

void setMessageFile(const std::wstring& path) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                    nullptr);
    RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                   reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Each kind's message in Tarnwick.exe, with the report's text as its one insert; an id of no
// kind has none.
void messageTableHoldsEachKind_viewerShownOnlyByWindows() {
    const char* exe = std::getenv("TARNWICK_EXE");
    CHECK(exe != nullptr);
    const auto path = platform::wideFromUtf8(exe);
    CHECK(path.has_value());
    HMODULE module = LoadLibraryExW(path->c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    CHECK(module != nullptr);
    struct Row {
        DWORD id;
        const char* heading;
    };
    const Row rows[] = {
        {1000, "开始监视"},
        {1001, "停止监视"},
        {1100, "SQL Server 服务未运行"},
        {1101, "SQL Server 服务已恢复运行"},
        {1102, "SQL Server 服务无法启动"},
        {1200, "端口不通"},
        {1201, "端口已恢复通畅"},
        {1202, "EXE 无法启动"},
        {1203, "EXE 反复崩溃"},
        {1300, "定时重启完成"},
        {1301, "定时重启失败"},
        {1400, "通知发送失败"},
    };
    const std::wstring insert = L"报告的全文";
    for (const Row& row : rows) {
        const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(insert.c_str())};
        wchar_t text[512] = {};
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, row.id, 0, text,
            512, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
        CHECK(length > 0);
        std::wstring message(text, length);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
            message.pop_back();
        CHECK_EQ(platform::utf8FromWide(message),
                 std::string("【") + row.heading + "】" + platform::utf8FromWide(insert));
    }
    wchar_t text[64] = {};
    CHECK(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, 1500,
                         0, text, 64, nullptr) == 0);
    FreeLibrary(module);
}

// An elevated start registers the source for its own executable where it is missing or names
// another; Wine enforces no rights, so the refusal without elevation only Windows shows.
void elevatedStartRegistersTheSource_effectShownOnlyByWindows() {
    CHECK(platform::runsElevated());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSourceKey);
    CHECK(registeredMessageFile().empty());
    platform::makeSystemLog();
    CHECK(registeredMessageFile() == thisExecutable());
    CHECK_EQ(typesSupported(), 7u);

    setMessageFile(L"C:\\Old\\Tarnwick.exe");
    platform::makeSystemLog();
    CHECK(registeredMessageFile() == thisExecutable());
}

// One entry of each level goes through ReportEventW; the trace test reads the strings.
void eachLevelIsWritten() {
    const auto log = platform::makeSystemLog();
    const platform::SystemLogEntry entries[] = {
        {1000, platform::SystemLogLevel::Information, "Tarnwick 开始监视：信息", {}},
        {1100, platform::SystemLogLevel::Warning, "检测到 SQL Server 服务未运行：警告", {}},
        {1102, platform::SystemLogLevel::Error, "SQL Server 服务无法启动：错误", {}},
    };
    for (const auto& entry : entries) {
        CHECK(log->write(entry));
        CHECK_EQ(log->lastError(), 0u);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run({{"messageTableHoldsEachKind_viewerShownOnlyByWindows",
                          messageTableHoldsEachKind_viewerShownOnlyByWindows},
                         {"elevatedStartRegistersTheSource_effectShownOnlyByWindows",
                          elevatedStartRegistersTheSource_effectShownOnlyByWindows},
                         {"eachLevelIsWritten", eachLevelIsWritten}},
                        argc, argv);
}
