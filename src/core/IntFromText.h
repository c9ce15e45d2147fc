#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::settings {

// The text as a signed 32-bit integer, or `defaultValue` when the text is not wholly a valid
// number: leading U+0020 blanks, at most one sign, then either a hexadecimal number after "$",
// "x", "X", "0x" or "0X" (at most eight significant digits, taken as two's complement and then
// negated by "-") or a decimal number in range with its sign, and nothing after.
std::int32_t intFromText(std::string_view text, std::int32_t defaultValue);

}  // namespace tarnwick::settings
