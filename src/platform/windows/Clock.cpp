#include <chrono>

#include <windows.h>

#include "platform/windows/WideText.h"
#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {
namespace {

class WindowsClock final : public Clock {
public:
    LocalTime localTime() override {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        return {now.wHour, now.wMinute, now.wSecond, now.wYear, now.wMonth, now.wDay};
    }

    // Read at every call: the user may change the regional settings while the program runs.
    std::string timeSeparator() override {
        wchar_t separator[LOCALE_NAME_MAX_LENGTH] = {};
        if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, separator,
                            LOCALE_NAME_MAX_LENGTH) > 1)
            return utf8FromWide(separator);
        return ":";
    }

    void sleep(std::uint32_t milliseconds) override { Sleep(milliseconds); }

    // The performance counter, through the C++ library.
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
};

}  // namespace

std::unique_ptr<Clock> makeWindowsClock() { return std::make_unique<WindowsClock>(); }

}  // namespace tarnwick::platform
