#include <chrono>
#include <ctime>
#include <thread>

#include <langinfo.h>
#include <locale.h>

#include "platform/StrftimeSeparator.h"
#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {
namespace {

class SystemClock final : public Clock {
public:
    SystemClock() {
        // The user's LC_TIME, whatever locale the process itself runs in.
        if (locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {
            separator_ = timeSeparatorOf(nl_langinfo_l(T_FMT, locale));
            freelocale(locale);
        }
    }

    LocalTime localTime() override {
        // Not std::time(): glibc serves it from the coarse clock, which lags the real one by up
        // to a scheduler tick, so just after a second boundary a line would name the second
        // before the event it reports.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm parts{};
        localtime_r(&now.tv_sec, &parts);
        return {parts.tm_hour,        parts.tm_min,     parts.tm_sec,
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
    }

    std::string timeSeparator() override { return separator_; }

    void sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    // CLOCK_MONOTONIC.
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }

private:
    std::string separator_ = ":";
};

}  // namespace

std::unique_ptr<Clock> makeSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace tarnwick::platform
