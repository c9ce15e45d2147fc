#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::platform {

// The journal's MESSAGE_ID of each kind of report, by its number: fixed 128-bit ids, made once,
// that `journalctl MESSAGE_ID=...` filters on. Empty for a number without one.
std::string_view journalMessageId(std::uint16_t event);

}  // namespace tarnwick::platform
