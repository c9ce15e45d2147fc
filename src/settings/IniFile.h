#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::settings {

// Profile-string access to one INI file, as the Windows profile functions give it: every read
// and every write is a separate access to the file. Texts, names and the path are UTF-8.
//
// Section and key names are compared without regard to case (ASCII letters). The file is written
// in UTF-8; a file that starts with a UTF-8 or UTF-16 byte-order mark is read correctly and keeps
// a (UTF-8) mark when it is written. A value's blanks at either end are kept by quoting it, as a
// value in double quotes is read without them.
class IniFile {
public:
    // The most characters a read yields, as the Windows buffer of 2048 UTF-16 units holds; a
    // character outside the Basic Multilingual Plane counts as two.
    static constexpr std::size_t kMaxValueLength = 2047;

    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    // The stored value, cut to kMaxValueLength characters; `defaultValue` when the file, the
    // section or the key is missing. A key with nothing after its "=" yields the empty text.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // Replaces that key's value, keeping the rest of the file (other sections and keys,
    // comments); creates the file, the section or the key when missing, after the existing ones.
    // The file is on disk when this returns, and is never left truncated: false, with the old
    // file as it was, when the value cannot be written (a folder or file that cannot be written,
    // a full disk, a value with a line break, a file that cannot be read).
    bool writeString(std::string_view section, std::string_view key, std::string_view value);

private:
    std::string path_;
};

// `text` (UTF-8) cut to at most `maxUnits` UTF-16 code units, never inside a character; a byte
// that is no valid UTF-8 counts as one unit.
std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits);

}  // namespace tarnwick::settings
