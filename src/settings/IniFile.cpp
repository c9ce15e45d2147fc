/*
 * Serves each read and write of an INI value from a fresh load of the file, keeping nothing
 * between calls but the path. A read decodes the bytes to UTF-8, finds the value and cuts it to
 * length. A write checks its values, sets them one after another in the decoded text, then encodes
 * that text and hands it over in one piece, so a failure before that last step leaves the file
 * untouched.
 */
#include "settings/IniFile.h"

#include <optional>
#include <utility>

#include "core/IniText.h"
#include "core/TextEncoding.h"
#include "platform/SettingsFileStore.h"

namespace tarnwick::settings {

namespace {

// `text` (UTF-8) cut to at most `maxUnits` UTF-16 code units, never inside a character; a byte
// that is no valid UTF-8 counts as one unit.
std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto isContinuation = [&](std::size_t i) {
        return i < text.size() && (byteAt(i) & 0xC0) == 0x80;
    };
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byteAt(i);
        // Stays 1 for ASCII and for a malformed or truncated sequence, so the loop moves on past
        // every byte.
        std::size_t length = 1;
        // Well-formed sequences only (no overlong forms, no surrogates, nothing past U+10FFFF).
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = isContinuation(i + 1) ? 2 : 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // The second byte alone rules out overlong forms after E0 and surrogates after ED: ED
            // A0 80 fails here and counts as three single units.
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
        // With 2046 of 2047 units used, a four-byte character would make 2048, so it is left out
        // whole.
        if (units + characterUnits > maxUnits) break;
        units += characterUnits;
        i += length;
    }
    return std::string(text.substr(0, i));
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    // Missing files and keys already come back as the default; only a failed read is turned into
    // it here.
    return readStoredString(section, key, defaultValue).value_or(std::string(defaultValue));
}

std::optional<std::string> IniFile::readStoredString(std::string_view section, std::string_view key,
                                                     std::string_view defaultValue) const {
    const auto file = platform::readSettingsFile(path_);
    if (!file) return std::nullopt;
    if (!file->exists) return std::string(defaultValue);
    const DecodedText decoded = decodeText(file->bytes, platform::systemAnsiCodePage());
    const auto value = findValue(decoded.text, section, key);
    if (!value) return std::string(defaultValue);
    return cutToUtf16Units(readableValue(*value, decoded.encoding), kMaxValueLength);
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    const IniValue one{section, key, value};
    return writeStrings(std::span(&one, 1));
}

bool IniFile::writeStrings(std::span<const IniValue> values) {
    // Checked before the file is read, so one bad value stops the whole batch.
    for (const IniValue& value : values) {
        if (!isStorable(value.section, value.key, value.value)) return false;
    }
    const auto file = platform::readSettingsFile(path_);
    if (!file) return false;
    // Without this return, an empty batch would go on to create the file.
    if (values.empty() && !file->exists) return true;
    const AnsiCodePage* ansi = platform::systemAnsiCodePage();
    const NewFileForm newFile = newFileForm(ansi);
    DecodedText decoded =
        file->exists ? decodeText(file->bytes, ansi) : DecodedText{newFile.encoding, {}, {}};
    for (const IniValue& value : values) {
        // The lookup sees values set earlier in this loop, not just those the file held.
        if (value.onlyWhereMissing && findValue(decoded.text, value.section, value.key)) continue;
        setValue(decoded.text, value.section, value.key, value.value, newFile.lineEnd);
    }
    // Text that cannot be encoded yields nothing, and the write is then skipped.
    const std::optional<std::string> bytes = encodeText(decoded, ansi);
    return bytes && platform::writeSettingsFile(path_, *bytes);
}

}  // namespace tarnwick::settings
