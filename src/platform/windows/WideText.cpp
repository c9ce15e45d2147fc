/*
 * Converts between UTF-8 and UTF-16 in two calls each way: the first measures, the second fills a
 * string of that size. Malformed UTF-8 is refused, while an unpaired surrogate becomes a
 * replacement character.
 */
#include "platform/windows/WideText.h"

#include <windows.h>

namespace tarnwick::platform {

std::optional<std::wstring> wideFromUtf8(std::string_view text) {
    // The API reports a zero length as an error, so empty text is answered before it.
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                            length) != length)
        return std::nullopt;
    return wide;
}

std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    // A failure looks like empty text to the caller.
    if (length <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace tarnwick::platform
