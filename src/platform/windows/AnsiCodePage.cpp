#include "platform/AnsiCodePage.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace tarnwick::platform {

namespace {

class WindowsAnsiCodePage final : public AnsiCodePage {
public:
    std::string toUtf8(std::string_view bytes) const override {
        if (bytes.empty()) return {};
        const UINT codePage = GetACP();
        const int size = static_cast<int>(bytes.size());
        const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
        if (length <= 0) return {};
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
        return utf8FromWide(wide);
    }

    std::optional<std::string> fromUtf8(std::string_view text) const override {
        const std::optional<std::wstring> wide = wideFromUtf8(text);
        if (!wide) return std::nullopt;
        if (wide->empty()) return std::string();
        const UINT codePage = GetACP();
        // A system set to UTF-8 takes no best-fit flags; every character fits it.
        if (codePage == CP_UTF8) return std::string(text);
        const int size = static_cast<int>(wide->size());
        // No best fit: a character without an exact form must show as not fitting, not as a
        // look-alike ("?" or a similar letter) that would change a stored path.
        BOOL usedDefault = FALSE;
        const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide->data(), size,
                                               nullptr, 0, nullptr, &usedDefault);
        if (length <= 0 || usedDefault) return std::nullopt;
        std::string bytes(static_cast<std::size_t>(length), '\0');
        if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide->data(), size, bytes.data(),
                                length, nullptr, &usedDefault) != length ||
            usedDefault)
            return std::nullopt;
        // The bytes must read back as the same characters.
        const int back =
            MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
        if (back != size) return std::nullopt;
        std::wstring again(static_cast<std::size_t>(back), L'\0');
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, again.data(),
                            back);
        if (again != *wide) return std::nullopt;
        return bytes;
    }

    bool hasTwoByteCharacters() const override {
        CPINFO info{};
        return GetCPInfo(GetACP(), &info) && info.MaxCharSize == 2;
    }
};

}  // namespace

const AnsiCodePage* systemAnsiCodePage() {
    // Holds nothing: the code page is asked for at each use.
    static const WindowsAnsiCodePage codePage;
    return &codePage;
}

}  // namespace tarnwick::platform
