// Writes the text on the Windows clipboard, as UTF-8, into the file named by its argument; the
// desktop run reads the program's log this way after copying it from the window.
// Exits 1 when the clipboard holds no text.
#include <cstdio>
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    // Another program may hold the clipboard open for a moment.
    bool open = false;
    for (int attempt = 0; attempt < 50 && !(open = OpenClipboard(nullptr)); ++attempt) Sleep(100);
    if (!open) return 3;
    std::string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            const int length =
                WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
            if (length > 1) {
                text.resize(static_cast<std::size_t>(length));
                WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
                text.resize(static_cast<std::size_t>(length - 1));
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    if (text.empty()) return 1;
    FILE* out = _wfopen(argv[1], L"wb");
    if (!out) return 4;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return 0;
}
