#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The portable interfaces speak UTF-8; Win32's wide functions speak UTF-16. nullopt for text that
// is no valid UTF-8 (GetLastError() then tells why), so that a broken path never names another
// file.
std::optional<std::wstring> wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

}  // namespace tarnwick::platform
