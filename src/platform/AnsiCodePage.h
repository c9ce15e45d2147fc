#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The system's ANSI code page (GBK on a Chinese Windows). Windows' own profile functions write a
// settings file in it unless the file begins with a UTF-16 byte-order mark, and other tools read
// such a file that way.
class AnsiCodePage {
public:
    virtual ~AnsiCodePage() = default;
    // `bytes` as UTF-8 text.
    virtual std::string toUtf8(std::string_view bytes) const = 0;
    // `text` (UTF-8) in the code page; nothing when a character has no exact form there.
    virtual std::optional<std::string> fromUtf8(std::string_view text) const = 0;
    // Whether a character may take two bytes (the Chinese, Japanese and Korean code pages 936,
    // 950, 932 and 949), so that the UTF-8 of a letter such as "¼" also reads as one character.
    virtual bool hasTwoByteCharacters() const = 0;
};

// Nothing where the system has no such code page (Linux, whose tools write UTF-8).
const AnsiCodePage* systemAnsiCodePage();

}  // namespace tarnwick::platform
