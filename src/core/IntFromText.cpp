#include "core/IntFromText.h"

namespace tarnwick::settings {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the hexadecimal prefix at the start of `rest`, or 0 when there is none.
std::size_t hexPrefixLength(std::string_view rest) {
    if (rest.starts_with("0x") || rest.starts_with("0X")) return 2;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) return 1;
    return 0;
}

}  // namespace

std::int32_t intFromText(std::string_view text, std::int32_t defaultValue) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    std::string_view digits = text.substr(i);
    if (const std::size_t prefix = hexPrefixLength(digits); prefix != 0) {
        digits.remove_prefix(prefix);
        if (digits.empty()) return defaultValue;
        std::uint32_t bits = 0;
        int significant = 0;
        for (const char c : digits) {
            const int value = hexDigitValue(c);
            if (value < 0) return defaultValue;
            if (significant > 0 || value != 0) ++significant;
            if (significant > 8) return defaultValue;
            bits = (bits << 4) | static_cast<std::uint32_t>(value);
        }
        // The 32 bits are a two's-complement value; "-" negates it, with the wrap-around of
        // 32-bit arithmetic ("-$80000000" stays -2147483648).
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }

    if (digits.empty()) return defaultValue;
    // 2147483648 is the largest magnitude in range (with "-"); anything beyond it is out of range
    // whatever follows, so the running value never needs more than 64 bits.
    constexpr std::int64_t kLargestMagnitude = 2147483648;
    std::int64_t magnitude = 0;
    for (const char c : digits) {
        if (!isDecimalDigit(c)) return defaultValue;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLargestMagnitude) return defaultValue;
    }
    if (negative) return static_cast<std::int32_t>(-magnitude);
    if (magnitude > kLargestMagnitude - 1) return defaultValue;
    return static_cast<std::int32_t>(magnitude);
}

}  // namespace tarnwick::settings
