#include "platform/ServiceName.h"

#include <string_view>

namespace tarnwick::platform {
namespace {

constexpr std::string_view kServiceSuffix = ".service";
// systemd's bound on a unit's name (UNIT_NAME_MAX, with its terminating zero).
constexpr std::size_t kLongestUnitName = 255;

bool isUnitNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_' || c == '.' || c == '\\' || c == '@';
}

}  // namespace

// systemd's own rule for a unit's name (unit_name_is_valid), for a service: letters, digits and
// ":-_.\@" before ".service", at most 255 characters, and either no "@" or an instance after the
// first one ("foo@bar.service"). A template ("foo@.service") cannot be started.
std::optional<std::string> managedServiceName(const std::string& configured) {
    std::string unit = configured;
    if (configured == "MSSQLSERVER")
        unit = "mssql-server.service";
    else if (configured.find('.') == std::string::npos)
        unit += kServiceSuffix;
    if (unit.size() > kLongestUnitName || !unit.ends_with(kServiceSuffix)) return std::nullopt;
    const std::string_view prefix =
        std::string_view(unit).substr(0, unit.size() - kServiceSuffix.size());
    if (prefix.empty()) return std::nullopt;
    for (const char c : prefix) {
        if (!isUnitNameCharacter(c)) return std::nullopt;
    }
    const std::size_t at = prefix.find('@');
    if (at == 0 || (at != std::string_view::npos && at + 1 == prefix.size())) return std::nullopt;
    return unit;
}

}  // namespace tarnwick::platform
