#include "settings/IniFile.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Debian's SimpleIni keeps its implementation behind SI_IMPLEMENTATION (its shared library is
// built with ICU conversion, which does not match this build); without a converter the texts
// stay the UTF-8 bytes they are, which is what we want.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include "settings/AtomicFile.h"

namespace tarnwick::settings {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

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

// UTF-16 text (without its mark) as UTF-8; a lone surrogate or an odd last byte becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool littleEndian) {
    constexpr char32_t kReplacement = 0xFFFD;
    const auto unitAt = [&](std::size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? (second << 8 | first) : (first << 8 | second);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    if (i < bytes.size()) appendUtf8(out, kReplacement);
    return out;
}

// The file's text in UTF-8, and whether it began with a byte-order mark.
struct Text {
    std::string utf8;
    bool byteOrderMark = false;
};

Text decode(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Mark)) return {std::string(bytes.substr(3)), true};
    if (bytes.starts_with("\xFF\xFE")) return {utf16ToUtf8(bytes.substr(2), true), true};
    if (bytes.starts_with("\xFE\xFF")) return {utf16ToUtf8(bytes.substr(2), false), true};
    return {std::string(bytes), false};
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool startsComment(char c) { return c == ';' || c == '#'; }

std::string_view trimmedStart(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    return line;
}

// SimpleIni keeps a comment with the entry that follows it, so comment lines after the last
// entry would be lost on the next write: these are they, to be written back at the end. (The
// leading comment lines of the file are SimpleIni's file comment and kept by it.)
std::string trailingComments(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    std::size_t first = 0;
    while (first < lines.size() && !lines[first].empty() && startsComment(lines[first].front()))
        ++first;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::string_view content = trimmedStart(lines[i]);
        if (!content.empty() && !startsComment(content.front())) first = i + 1;
    }
    std::size_t last = lines.size();
    while (first < last && trimmedStart(lines[first]).empty()) ++first;
    while (last > first && trimmedStart(lines[last - 1]).empty()) --last;
    std::string comments;
    for (std::size_t i = first; i < last; ++i) {
        comments.append(lines[i]);
        comments += '\n';
    }
    return comments;
}

// A name that reads back as itself: not empty, on one line, no blanks at either end (they are
// not part of a name), not taken for a comment or a section, no "=" in a key, no "]" in a
// section.
bool isWritableName(std::string_view name, char forbidden) {
    if (name.empty() || isBlank(name.front()) || isBlank(name.back())) return false;
    if (startsComment(name.front()) || name.front() == '[') return false;
    for (const char c : name) {
        if (c == '\n' || c == '\r' || c == '\0' || c == forbidden) return false;
    }
    return true;
}

bool isWritableValue(std::string_view value) {
    return value.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

bool isQuoted(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

// As with the Windows profile functions, a value in single or double quotes is read without
// them; the blanks at either end of a value are not part of it.
std::string_view unquoted(std::string_view value) {
    if (isQuoted(value)) return value.substr(1, value.size() - 2);
    return value;
}

// The value as it is written so that it reads back whole: in double quotes when blanks at either
// end would be lost, or when it is itself in quotes.
std::string quoted(std::string_view value) {
    if (value.empty()) return {};
    if (isBlank(value.front()) || isBlank(value.back()) || isQuoted(value))
        return '"' + std::string(value) + '"';
    return std::string(value);
}

class Ini {
public:
    Ini() {
        ini_.SetUnicode(true);
        ini_.SetSpaces(false);
        // Duplicate keys are kept as they are; a read takes the first, as Windows does.
        ini_.SetMultiKey(true);
        // Values are kept as the file has them, quotes included (see quoted()).
        ini_.SetQuotes(false);
    }

    bool load(const std::string& utf8) { return ini_.LoadData(utf8.data(), utf8.size()) >= 0; }

    const char* value(const std::string& section, const std::string& key) const {
        return ini_.GetValue(section.c_str(), key.c_str(), nullptr);
    }

    // Replaces every value of the key by one, where the first was; a key that the file spells
    // in another case keeps the file's spelling.
    bool setValue(const std::string& section, const std::string& key, const std::string& value) {
        CSimpleIniA::TNamesDepend keys;
        ini_.GetAllKeys(section.c_str(), keys);
        const SI_GenericNoCase<char> less;
        std::string spelling = key;
        for (const auto& existing : keys) {
            if (!less(existing.pItem, key.c_str()) && !less(key.c_str(), existing.pItem)) {
                spelling = existing.pItem;
                break;
            }
        }
        return ini_.SetValue(section.c_str(), spelling.c_str(), value.c_str(), nullptr, true) >= 0;
    }

    std::optional<std::string> save() const {
        std::string out;
        if (ini_.Save(out, false) < 0) return std::nullopt;
        return out;
    }

private:
    CSimpleIniA ini_;
};

}  // namespace

std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto isContinuation = [&](std::size_t i) {
        return i < text.size() && (byteAt(i) & 0xC0) == 0x80;
    };
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byteAt(i);
        std::size_t length = 1;
        // Well-formed sequences only (no overlong forms, no surrogates, nothing past U+10FFFF).
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = isContinuation(i + 1) ? 2 : 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            if (isContinuation(i + 1) && byteAt(i + 1) >= low && byteAt(i + 1) <= high &&
                isContinuation(i + 2))
                length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (isContinuation(i + 1) && byteAt(i + 1) >= low && byteAt(i + 1) <= high &&
                isContinuation(i + 2) && isContinuation(i + 3))
                length = 4;
        }
        const std::size_t characterUnits = length == 4 ? 2 : 1;
        if (units + characterUnits > maxUnits) break;
        units += characterUnits;
        i += length;
    }
    return std::string(text.substr(0, i));
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const auto file = readWholeFile(path_);
    if (!file || !file->exists) return std::string(defaultValue);
    Ini ini;
    if (!ini.load(decode(file->bytes).utf8)) return std::string(defaultValue);
    const char* value = ini.value(std::string(section), std::string(key));
    if (!value) return std::string(defaultValue);
    return cutToUtf16Units(unquoted(value), kMaxValueLength);
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    if (!isWritableName(section, ']') || !isWritableName(key, '=') || !isWritableValue(value))
        return false;
    const auto file = readWholeFile(path_);
    if (!file) return false;
    const Text text = decode(file->bytes);
    // SimpleIni reads up to the first NUL; writing back what it read would cut the file there.
    if (text.utf8.find('\0') != std::string::npos) return false;
    Ini ini;
    if (!ini.load(text.utf8)) return false;

    if (!ini.setValue(std::string(section), std::string(key), quoted(value))) return false;
    const auto saved = ini.save();
    if (!saved) return false;

    std::string content;
    if (text.byteOrderMark) content = kUtf8Mark;
    content += *saved;
    if (const std::string comments = trailingComments(text.utf8); !comments.empty()) {
        content += '\n';
        content += comments;
    }
    return replaceFileContent(path_, content);
}

}  // namespace tarnwick::settings
