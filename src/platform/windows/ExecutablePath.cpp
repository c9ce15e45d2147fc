/*
 * Asks Windows for the running program's path, doubling the buffer until it fits, then turns it
 * into UTF-8 in one scan. The stretches between lone surrogates are converted as they stand. Each
 * lone surrogate is written as a backslash, a u and four hex digits, and marks the result as
 * NotText.
 */
#include "platform/ExecutablePath.h"

#include <cstddef>
#include <string_view>

#include <windows.h>

#include "platform/windows/WideText.h"

namespace tarnwick::platform {

ExecutablePath executablePath() {
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
        if (length == 0) return {ExecutablePath::Form::Unknown, {}, GetLastError()};
        // A path that fills the buffer may have been cut short.
        if (length < wide.size()) {
            wide.resize(length);
            break;
        }
        wide.resize(wide.size() * 2);
    }
    // NTFS takes names that are no valid UTF-16, which no UTF-8 can carry: a lone surrogate.
    ExecutablePath result{ExecutablePath::Form::Text, {}, 0};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t unit = wide[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // A proper pair is stepped over whole, so its low half is not taken for a lone one on
            // the next turn.
            ++i;
            continue;
        }
        if (!high && !low) continue;
        result.form = ExecutablePath::Form::NotText;
        result.path += utf8FromWide(std::wstring_view(wide).substr(runStart, i - runStart));
        result.path += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) result.path += kDigits[(unit >> shift) & 0xF];
        runStart = i + 1;
    }
    // What follows the last lone surrogate, or the whole path when there was none.
    result.path += utf8FromWide(std::wstring_view(wide).substr(runStart));
    return result;
}

}  // namespace tarnwick::platform
