#pragma once

#include <optional>
#include <string>

#include "settings/IniFile.h"

namespace tarnwick::settings {

// Keys that only the user writes into the settings file: the program reads them at start-up
// and never writes them, so a file without them stays without them.

// [SQLServer] Service: the service the SQL Server watchdog keeps running. Empty when the key is
// missing or empty; the watchdog then keeps the default instance running.
std::string sqlServiceSetting(const IniFile& ini);

// [Options] StartAtLogon: true for "1" (start at the user's logon), false for "0" (do not);
// nothing for a missing key or any other value, which leaves the logon entry as it is.
std::optional<bool> startAtLogonSetting(const IniFile& ini);

// [Notify] Webhook: the address each report worth a message is posted to; empty when missing.
std::string notifyWebhookSetting(const IniFile& ini);

// [Notify] Command: the program run for each report; empty when missing.
std::string notifyCommandSetting(const IniFile& ini);

}  // namespace tarnwick::settings
