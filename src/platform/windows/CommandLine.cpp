/*
 * Builds one quoted argument in a single pass, holding back each run of backslashes until the
 * character after it shows how many to write.
 */
#include "platform/windows/CommandLine.h"

namespace tarnwick::platform {

std::wstring quotedArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes stand for themselves unless a quote follows them.
        const std::size_t written = c == L'"' ? backslashes * 2 + 1 : backslashes;
        // One backslash before a quote gives 1 * 2 + 1 = 3, then the quote itself.
        quoted.append(written, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace tarnwick::platform
