/*
 * Reads the local time afresh at each call but takes the time format once, at construction, so a
 * later change of locale does not reach an existing clock.
 */
#include <langinfo.h>
#include <locale.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {
namespace {

class SystemClock final : public Clock {
public:
    SystemClock() {
        // The user's LC_TIME, whatever locale the process itself runs in.
        if (locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {
            // Copied before freelocale, which ends the life of the text pointed to.
            format_ = nl_langinfo_l(T_FMT, locale);
            freelocale(locale);
        }
    }

    TimeOfDay localTime() override {
        const std::time_t now = std::time(nullptr);
        std::tm parts{};
        // Fills our own tm; localtime would share one buffer among threads.
        localtime_r(&now, &parts);
        return {parts.tm_hour, parts.tm_min, parts.tm_sec};
    }

    std::string timeFormat() override { return format_; }

    void sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

private:
    // Stays in force when newlocale fails, as for an LC_TIME locale that is not installed.
    std::string format_ = "%H:%M:%S";
};

}  // namespace

std::unique_ptr<Clock> makeSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace tarnwick::platform
