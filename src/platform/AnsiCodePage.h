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
};

// Nothing where the system has no such code page (Linux, whose tools write UTF-8).
const AnsiCodePage* systemAnsiCodePage();

}  // namespace tarnwick::platform
