#include "core/TextEncoding.h"

namespace tarnwick::settings {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Also takes a lone surrogate, as three bytes.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUnit(std::string& out, char32_t unit, bool littleEndian) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
}

std::string utf16ToUtf8(std::string_view bytes, bool littleEndian) {
    const auto unitAt = [&](std::size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? (second << 8 | first) : (first << 8 | second);
    };
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (isHighSurrogate(unit) && i + 3 < bytes.size() && isLowSurrogate(unitAt(i + 2))) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
            i += 2;
            continue;
        }
        appendUtf8(out, unit);
    }
    return out;
}

// One character (or lone surrogate) of UTF-8 text at `i`, and its length; nothing for bytes that
// are no such sequence.
std::optional<char32_t> nextCharacter(std::string_view text, std::size_t& i) {
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byteAt(i);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        length = 1;
        c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byteAt(i + k) & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (byteAt(i + k) & 0x3F);
    }
    // No overlong forms and nothing past U+10FFFF.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return std::nullopt;
    i += length;
    return c;
}

std::optional<std::string> utf8ToUtf16(std::string_view text, bool littleEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<char32_t> c = nextCharacter(text, i);
        if (!c) return std::nullopt;
        if (*c < 0x10000) {
            appendUnit(out, *c, littleEndian);
        } else {
            appendUnit(out, 0xD800 + ((*c - 0x10000) >> 10), littleEndian);
            appendUnit(out, 0xDC00 + ((*c - 0x10000) & 0x3FF), littleEndian);
        }
    }
    return out;
}

// A well-formed UTF-8 character, or else the longest start of one (at least one byte), which
// counts as one bad sequence.
struct Sequence {
    std::size_t length = 1;
    bool complete = false;
};

// The sequence at `i` (< text.size()). Strictly: no overlong forms, no encoded surrogates
// (which MultiByteToWideChar refuses too), nothing past U+10FFFF.
Sequence sequenceAt(std::string_view text, std::size_t i) {
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byteAt(i);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char low = 0x80;  // the second byte's range; later ones are 80-BF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) return {k, false};
        const unsigned char byte = byteAt(i + k);
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return {k, false};
    }
    return {length, true};
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Sequence sequence = sequenceAt(text, i);
        if (!sequence.complete) return false;
        i += sequence.length;
    }
    return true;
}

bool isAscii(std::string_view bytes) {
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) >= 0x80) return false;
    }
    return true;
}

// On a code page of two-byte characters, most pairs of bytes that are the UTF-8 of a character
// below U+0800 (C2-DF, 80-BF: "¼", "é") are one character of the code page too ("录" in GBK),
// while those of U+0800 and above (three or four bytes each: Chinese, Japanese, Korean) seldom
// line up as its characters. So valid UTF-8 counts as UTF-8 there only without the former.
bool hasCharacterBelow0800(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Sequence sequence = sequenceAt(text, i);
        if (sequence.complete && sequence.length == 2) return true;
        i += sequence.length;
    }
    return false;
}

// Whether bytes without a mark are the code page's rather than UTF-8 (text in ASCII alone reads
// the same either way, and the profile functions take it for ANSI).
bool readsAsAnsi(std::string_view bytes, const AnsiCodePage& ansi) {
    return isAscii(bytes) || !isValidUtf8(bytes) ||
           (ansi.hasTwoByteCharacters() && hasCharacterBelow0800(bytes));
}

std::optional<std::string> encodeUtf16(const DecodedText& decoded, bool littleEndian) {
    std::optional<std::string> units = utf8ToUtf16(decoded.text, littleEndian);
    if (!units) return std::nullopt;
    return std::string(littleEndian ? kUtf16LittleEndianMark : kUtf16BigEndianMark) + *units +
           decoded.trailingByte;
}

std::optional<std::string> encodeAnsi(const DecodedText& decoded, const AnsiCodePage* ansi) {
    if (ansi) {
        std::optional<std::string> bytes = ansi->fromUtf8(decoded.text);
        if (bytes && decodeText(*bytes, ansi).text == decoded.text) return bytes;
    }
    return encodeUtf16({TextEncoding::Utf16LittleEndian, decoded.text, {}}, true);
}

}  // namespace

NewFileForm newFileForm(const AnsiCodePage* ansi) {
    if (ansi) return {TextEncoding::Utf16LittleEndian, "\r\n"};
    return {TextEncoding::Utf8, "\n"};
}

DecodedText decodeText(std::string_view bytes, const AnsiCodePage* ansi) {
    if (bytes.starts_with(kUtf8Mark))
        return {TextEncoding::Utf8WithMark, std::string(bytes.substr(kUtf8Mark.size())), {}};
    const bool little = bytes.starts_with(kUtf16LittleEndianMark);
    if (little || bytes.starts_with(kUtf16BigEndianMark)) {
        bytes.remove_prefix(2);
        std::string trailingByte =
            bytes.size() % 2 ? std::string(bytes.substr(bytes.size() - 1)) : "";
        return {little ? TextEncoding::Utf16LittleEndian : TextEncoding::Utf16BigEndian,
                utf16ToUtf8(bytes, little), std::move(trailingByte)};
    }
    if (ansi && readsAsAnsi(bytes, *ansi)) return {TextEncoding::Ansi, ansi->toUtf8(bytes), {}};
    return {TextEncoding::Utf8, std::string(bytes), {}};
}

std::optional<std::string> encodeText(const DecodedText& decoded, const AnsiCodePage* ansi) {
    switch (decoded.encoding) {
        case TextEncoding::Utf8:
            if (!ansi || !readsAsAnsi(decoded.text, *ansi) || isAscii(decoded.text))
                return decoded.text;
            // Bytes that are no UTF-8 would read back as ANSI, and no mark changes that.
            if (!isValidUtf8(decoded.text)) return std::nullopt;
            // A letter below U+0800 among the file's Chinese would: the mark keeps it UTF-8.
            return std::string(kUtf8Mark) + decoded.text;
        case TextEncoding::Utf8WithMark:
            return std::string(kUtf8Mark) + decoded.text;
        case TextEncoding::Utf16LittleEndian:
        case TextEncoding::Utf16BigEndian:
            return encodeUtf16(decoded, decoded.encoding == TextEncoding::Utf16LittleEndian);
        case TextEncoding::Ansi:
            return encodeAnsi(decoded, ansi);
    }
    return std::nullopt;
}

std::string readableValue(std::string_view value, TextEncoding encoding) {
    if (encoding != TextEncoding::Utf8WithMark) return std::string(value);
    std::string readable;
    readable.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        const Sequence sequence = sequenceAt(value, i);
        if (sequence.complete)
            readable.append(value.substr(i, sequence.length));
        else
            readable += "\xEF\xBF\xBD";  // U+FFFD
        i += sequence.length;
    }
    return readable;
}

}  // namespace tarnwick::settings
