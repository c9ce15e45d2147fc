#include "settings/UserOnlySettings.h"

#include <algorithm>

#include "core/IntFromText.h"

namespace tarnwick::settings {

std::string sqlServiceSetting(const IniFile& ini) {
    return ini.readString("SQLServer", "Service", "");
}

std::optional<bool> startAtLogonSetting(const IniFile& ini) {
    const std::string value = ini.readString("Options", "StartAtLogon", "");
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

std::string notifyWebhookSetting(const IniFile& ini) {
    return ini.readString("Notify", "Webhook", "");
}

std::string notifyCommandSetting(const IniFile& ini) {
    return ini.readString("Notify", "Command", "");
}

std::uint32_t startGraceSetting(const IniFile& ini) {
    const std::int32_t seconds = intFromText(ini.readString("ExePort", "StartGrace", ""), 0);
    if (seconds <= 0) return 0;
    return std::min(static_cast<std::uint32_t>(seconds), kMaxStartGraceSeconds);
}

}  // namespace tarnwick::settings
