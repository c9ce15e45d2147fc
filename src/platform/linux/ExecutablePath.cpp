#include "platform/ExecutablePath.h"

#include <cerrno>
#include <cstddef>
#include <string_view>

#include <unistd.h>

namespace tarnwick::platform {
namespace {

// The length of the UTF-8 sequence at the start of `bytes`, or 0 when it is none. Strict as
// Qt's decoder is: no overlong forms, no surrogates, nothing past U+10FFFF, so that what passes
// here comes back from QString unchanged.
std::size_t sequenceLength(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace

ExecutablePath executablePath() {
    // The kernel's own record of the file this process runs, links resolved; argv[0] is only
    // what the caller chose to pass.
    std::string bytes(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", bytes.data(), bytes.size());
        if (length < 0)
            return {ExecutablePath::Form::Unknown, {}, static_cast<std::uint32_t>(errno)};
        if (static_cast<std::size_t>(length) < bytes.size()) {
            bytes.resize(static_cast<std::size_t>(length));
            break;
        }
        bytes.resize(bytes.size() * 2);
    }
    ExecutablePath result{ExecutablePath::Form::Text, {}, 0};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const std::size_t length = sequenceLength(rest);
        if (length > 0) {
            result.path.append(rest.substr(0, length));
            rest.remove_prefix(length);
            continue;
        }
        const auto byte = static_cast<unsigned char>(rest.front());
        result.form = ExecutablePath::Form::NotText;
        result.path += "\\x";
        result.path += kDigits[byte >> 4];
        result.path += kDigits[byte & 0xF];
        rest.remove_prefix(1);
    }
    return result;
}

}  // namespace tarnwick::platform
