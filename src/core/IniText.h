#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::settings {

// The line rules of a profile (INI) file, on its text (UTF-8, whatever the file's encoding):
// - a line ends at LF, CRLF or a lone CR;
// - a line whose first non-blank character is "[" and that has a "]" is a section header; the
//   name runs to the first "]", trimmed, and is compared without case (ASCII letters);
// - in a section, any other line with "=" is an entry: the key before the first "=", the value
//   after it, both trimmed, the value ending at a NUL, and a matched pair of single or double
//   quotes around it removed;
// - the first matching section, and the first matching key in it, count; every other line is
//   ignored on reading and kept byte for byte on writing.
// Blanks are spaces and tabs.

// The value of `key` in `section`; nothing when the section or the key is missing.
std::optional<std::string_view> findValue(std::string_view text, std::string_view section,
                                          std::string_view key);

// Whether setValue can store this value so that it reads back as itself: a section or key name
// that is not empty, has no blank at either end, no line break, NUL, "]" (section) or "="
// (key), and does not begin with "["; a value without line break or NUL.
bool isStorable(std::string_view section, std::string_view key, std::string_view value);

// Stores `value` (isStorable() must hold): replaces the value of the entry that findValue reads,
// keeping the line's key, blanks and line end; otherwise adds "key=value" after the last entry
// (or the header) of the first matching section; otherwise adds the section and the entry at the
// end. A value with blanks at either end, or that begins and ends with a quote of either kind,
// is written in double quotes so that it reads back whole. New lines end as the line before them
// does (else as the file's first line, else with `textLineEnd`).
void setValue(std::string& text, std::string_view section, std::string_view key,
              std::string_view value, std::string_view textLineEnd = "\n");

}  // namespace tarnwick::settings
