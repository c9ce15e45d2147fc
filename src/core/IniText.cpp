#include "core/IniText.h"

#include <algorithm>

namespace tarnwick::settings {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// One line of the text: [begin, end) is its content, [end, next) its line end.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// The line that starts at `begin` (< text.size()).
Line lineAt(std::string_view text, std::size_t begin) {
    const std::size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
    std::size_t next = end;
    if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    return {begin, end, next};
}

// A "[" without its "]" makes no header: the profile functions read on in the section.
std::optional<std::string_view> sectionName(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] != '[') return std::nullopt;
    line.remove_prefix(first + 1);
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trimmed(line.substr(0, close));
}

// Where the value of an entry line begins: after the "=" and the blanks after it.
struct Entry {
    std::string_view key;
    std::size_t valueBegin = 0;
};

std::optional<Entry> entryOf(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::size_t value = equals + 1;
    while (value < line.size() && isBlank(line[value])) ++value;
    return Entry{trimmed(line.substr(0, equals)), value};
}

// What the text holds for one key.
struct Place {
    std::optional<Line> section;  // the first matching section's header
    std::optional<Line> last;     // its last entry, or its header when it has none
    std::optional<Line> entry;    // the first matching entry in it
    std::size_t valueBegin = 0;   // in the text
};

Place locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    for (std::size_t at = 0; at < text.size();) {
        const Line line = lineAt(text, at);
        at = line.next;
        const std::string_view content = text.substr(line.begin, line.end - line.begin);
        if (const auto name = sectionName(content)) {
            if (place.section) break;  // the first matching section ends here
            if (equalsIgnoringCase(*name, section)) place.section = place.last = line;
            continue;
        }
        if (!place.section) continue;
        const auto entry = entryOf(content);
        if (!entry) continue;
        if (equalsIgnoringCase(entry->key, key)) {
            place.entry = line;
            place.valueBegin = line.begin + entry->valueBegin;
            break;
        }
        place.last = line;
    }
    return place;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// A matched pair of quotes around a value, which reading takes off.
bool isQuoted(std::string_view value) {
    return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

// Double quotes around a value that reading would change otherwise. A value that begins and
// ends with quotes that do not match gets them too: a reader that takes off any two would keep
// it whole.
std::string quotedIfNeeded(std::string_view value) {
    if (!value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                           (value.size() >= 2 && isQuote(value.front()) && isQuote(value.back()))))
        return '"' + std::string(value) + '"';
    return std::string(value);
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isStorableName(std::string_view name, char forbidden) {
    return !name.empty() && !isBlank(name.front()) && !isBlank(name.back()) &&
           name.front() != '[' && !hasLineBreakOrNul(name) &&
           name.find(forbidden) == std::string_view::npos;
}

std::string_view lineEndOf(std::string_view text, const Line& line) {
    return text.substr(line.end, line.next - line.end);
}

// The line end for a line added after `before` (the end of the text when there is none).
std::string lineEndAfter(std::string_view text, const std::optional<Line>& before,
                         std::string_view textLineEnd) {
    if (before && before->next > before->end) return std::string(lineEndOf(text, *before));
    if (text.empty()) return std::string(textLineEnd);
    const Line first = lineAt(text, 0);
    return std::string(first.next > first.end ? lineEndOf(text, first) : textLineEnd);
}

}  // namespace

std::optional<std::string_view> findValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    const Place place = locate(text, section, key);
    if (!place.entry) return std::nullopt;
    std::string_view value =
        trimmed(text.substr(place.valueBegin, place.entry->end - place.valueBegin));
    // The profile functions take the value for a C string, before they look for quotes.
    value = value.substr(0, value.find('\0'));
    if (isQuoted(value)) value = value.substr(1, value.size() - 2);
    return value;
}

bool isStorable(std::string_view section, std::string_view key, std::string_view value) {
    return isStorableName(section, ']') && isStorableName(key, '=') && !hasLineBreakOrNul(value);
}

void setValue(std::string& text, std::string_view section, std::string_view key,
              std::string_view value, std::string_view textLineEnd) {
    const Place place = locate(text, section, key);
    const std::string stored = quotedIfNeeded(value);
    if (place.entry) {
        text.replace(place.valueBegin, place.entry->end - place.valueBegin, stored);
        return;
    }
    // The new entry goes after the section's last entry; a new section after the last line.
    std::optional<Line> after = place.last;
    if (!after && !text.empty()) {
        after = lineAt(text, 0);
        while (after->next < text.size()) after = lineAt(text, after->next);
    }
    const std::string lineEnd = lineEndAfter(text, after, textLineEnd);
    std::string added;
    // A last line without a line end gets one before the new lines.
    if (after && after->next == after->end) added += lineEnd;
    if (!place.section) added += '[' + std::string(section) + ']' + lineEnd;
    added += std::string(key) + '=' + stored + lineEnd;
    text.insert(after ? after->next : 0, added);
}

}  // namespace tarnwick::settings
