#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::settings {

// One value to store: section, key and value (UTF-8). With `onlyWhereMissing` the file keeps
// its own value where it has the key, and the value is written only where it lacks it.
struct IniValue {
    std::string_view section;
    std::string_view key;
    std::string_view value;
    bool onlyWhereMissing = false;
};

// Profile-string access to one INI file, as the Windows profile functions give it: every read
// and every write is a separate access to the file. Texts, names and the path are UTF-8. The
// lines are read and written by the rules of IniText.h, so a write changes only the line it
// owns; the file keeps its encoding (TextEncoding.h).
class IniFile {
public:
    // The most characters a read yields, as the Windows buffer of 2048 UTF-16 units holds; a
    // character outside the Basic Multilingual Plane counts as two.
    static constexpr std::size_t kMaxValueLength = 2047;

    explicit IniFile(std::string path);

    // The stored value, cut to kMaxValueLength characters; `defaultValue` when the file, the
    // section or the key is missing, or the file cannot be read. A key with nothing after its
    // "=" yields the empty text.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // As readString, but nothing when the file exists and cannot be read (or is no regular
    // file), so that a caller can tell a value it read from one it never saw.
    std::optional<std::string> readStoredString(std::string_view section, std::string_view key,
                                                std::string_view defaultValue) const;

    // Replaces that key's value, keeping every other byte of the file; creates the file, the
    // section or the key when missing, after the existing ones. The file is on disk when this
    // returns: false, with the file as it was, when the value cannot be written (a folder or
    // file that cannot be written, a full disk, a value with a line break or NUL, a file that
    // cannot be read or is no regular file).
    bool writeString(std::string_view section, std::string_view key, std::string_view value);

    // The values written in this order with one rewrite of the file: all of them (those with
    // onlyWhereMissing where the file lacks their key), or (false) none. No values write nothing:
    // they only check that the file can be read and written, and create no file.
    bool writeStrings(std::span<const IniValue> values);

private:
    std::string path_;
};

}  // namespace tarnwick::settings
