/*
 * Finds the hour separator in three steps: it spells out the composite conversions, cuts the
 * result into conversions with the literal text before each, then judges the text between the
 * first hour and its minutes. Spelling out comes first because "%T" shows its colons only as
 * "%H:%M:%S".
 */
#include "platform/StrftimeSeparator.h"

#include <vector>

namespace tarnwick::platform {

std::string timeSeparatorOf(std::string_view timeFormat) {
    std::string expanded;
    for (std::size_t i = 0; i < timeFormat.size(); ++i) {
        if (timeFormat[i] == '%' && i + 1 < timeFormat.size()) {
            const char conversion = timeFormat[i + 1];
            if (conversion == 'T') {
                expanded += "%H:%M:%S";
                ++i;
                continue;
            }
            if (conversion == 'R') {
                expanded += "%H:%M";
                ++i;
                continue;
            }
            if (conversion == 'r') {
                expanded += "%I:%M:%S %p";
                ++i;
                continue;
            }
        }
        expanded += timeFormat[i];
    }
    // The format as conversions, each with the literal text before it (modifiers dropped).
    struct Piece {
        std::string before;
        char conversion;
    };
    std::vector<Piece> pieces;
    std::string literal;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] != '%' || i + 1 >= expanded.size()) {
            literal += expanded[i];
            continue;
        }
        // Steps over modifiers, so "%-H" is recorded as 'H'; stopping one short of the end keeps
        // expanded[j] in range.
        std::size_t j = i + 1;
        while (j + 1 < expanded.size() &&
               std::string_view("-_0^#EO").find(expanded[j]) != std::string_view::npos)
            ++j;
        pieces.push_back({literal, expanded[j]});
        literal.clear();
        i = j;
    }
    const std::string& trailing = literal;
    const auto isHour = [](char c) {
        return std::string_view("HIkl").find(c) != std::string_view::npos;
    };
    const auto isBlank = [](std::string_view text) {
        return text.find_first_not_of(' ') == std::string_view::npos;
    };

    for (std::size_t h = 0; h + 1 < pieces.size(); ++h) {
        if (!isHour(pieces[h].conversion)) continue;
        // Only the first hour decides: "%I %p" has no minutes right after it and ends the search
        // with ":".
        if (pieces[h + 1].conversion != 'M') break;
        const std::string& separator = pieces[h + 1].before;
        if (separator.empty()) break;
        // A separator stands between minutes and seconds too; text that differs there, or
        // that follows the minutes at the end, is a unit ("%H时%M分%S秒"), not a separator.
        if (h + 2 < pieces.size()) {
            // Only seconds are compared: "%I.%M %p" still gives ".", since the blank before %p
            // says nothing about the separator.
            if (pieces[h + 2].conversion == 'S' && pieces[h + 2].before != separator) break;
        } else if (!isBlank(trailing)) {
            break;
        }
        // Returned by value, as the reference points into the local pieces.
        return separator;
    }
    return ":";
}

}  // namespace tarnwick::platform
