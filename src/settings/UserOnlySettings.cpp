/*
 * Looks up single keys in an IniFile, keeping nothing; a missing key reads as empty text.
 */
#include "settings/UserOnlySettings.h"

namespace tarnwick::settings {

std::string sqlServiceSetting(const IniFile& ini) {
    return ini.readString("SQLServer", "Service", "");
}

std::optional<bool> startAtLogonSetting(const IniFile& ini) {
    const std::string value = ini.readString("Options", "StartAtLogon", "");
    // The text must match exactly: "true" or "01" falls through to nothing, as a missing key does.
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

}  // namespace tarnwick::settings
