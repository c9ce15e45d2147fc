#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tarnwick::settings {

// A setting's place in the settings file.
struct SettingKey {
    std::string_view section;
    std::string_view key;
};

// The four settings the program writes, in the order the save writes them.
inline constexpr std::array<SettingKey, 4> kSavedSettings = {{
    {"ExePort", "Path"},
    {"ExePort", "Port"},
    {"ExeSchedule", "Path"},
    {"ExeSchedule", "Hours"},
}};
inline constexpr std::size_t kExePathSetting = 0;
inline constexpr std::size_t kPortSetting = 1;
inline constexpr std::size_t kSchedulePathSetting = 2;
inline constexpr std::size_t kHoursSetting = 3;

}  // namespace tarnwick::settings
