// Settings files read as the system's profile functions read them, under the Chinese code page
// 936 (GBK), which the registration sets: which files are ANSI and which UTF-8, quotes, "[" lines
// without their "]", NULs and bytes that are no UTF-8. Each case sets what IniFile reads beside
// what GetPrivateProfileStringW reads; the latter is Wine's, which only stands in for Windows'.
#include <string>
#include <vector>

#include <windows.h>

#include "Check.h"
#include "WinTestTools.h"
#include "core/TextEncoding.h"
#include "settings/IniFile.h"

using tarnwick::settings::IniFile;

namespace {

const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

using wintest::utf16le;

std::wstring folder() {
    static const std::wstring made = wintest::freshFolder(L"tarnwick-profile-reading");
    return made;
}

// A file of its own for each case: the profile functions keep what they read of a file.
std::wstring nextFile() {
    static int n = 0;
    return folder() + L"\\设置 " + std::to_wstring(n++) + L".ini";
}

std::wstring wide(const std::string& text) {
    return tarnwick::platform::wideFromUtf8(text).value();
}

// What GetPrivateProfileStringW reads, in UTF-8.
std::string systemReads(const std::wstring& path, const std::string& section,
                        const std::string& key) {
    wchar_t buffer[2048] = {};
    GetPrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), L"<missing>", buffer, 2048,
                             path.c_str());
    return wintest::utf8(buffer);
}

struct ReadCase {
    const char* name;
    std::string bytes;
    const char* section;
    const char* key;
    std::string expected;
    // Where the program reads otherwise on purpose, what the system reads.
    std::string systemOtherwise;
};

void codePageIsChinese() { CHECK_EQ(GetACP(), 936u); }

void filesAreReadAsTheSystemReadsThem() {
    const std::vector<ReadCase> cases = {
        // "录" is C2 BC in GBK, the UTF-8 of "¼".
        {"GBK path that is valid UTF-8 below U+0800", "[ExePort]\r\nPath=C:\\\xC2\xBC\\a.exe\r\n",
         "ExePort", "Path", "C:\\录\\a.exe", ""},
        {"GBK path, 录 and Chinese that is no UTF-8",
         "[ExePort]\r\nPath=C:\\\xC2\xBC\\\xB3\xCC\xD0\xF2.exe\r\n", "ExePort", "Path",
         "C:\\录\\程序.exe", ""},
        {"UTF-8 of é is 茅 in GBK", "[ExePort]\r\nPath=C:\\\xC3\xA9\r\n", "ExePort", "Path",
         "C:\\茅", ""},
        {"Notepad's UTF-8 of a Chinese path", "[ExePort]\r\nPath=C:\\程序\\a.exe\r\n", "ExePort",
         "Path", "C:\\程序\\a.exe", "C:\\绋嬪簭\\a.exe"},
        // The price of reading Notepad's files: GBK that is the UTF-8 of Chinese alone.
        {"GBK 鏂囦欢 that is the UTF-8 of 文件",
         "[ExePort]\r\nPath=C:\\\xE6\x96\x87\xE4\xBB\xB6\r\n", "ExePort", "Path", "C:\\文件",
         "C:\\鏂囦欢"},
        {"UTF-8 with a mark", kUtf8Mark + "[ExePort]\r\nPath=C:\\程序\\¼.exe\r\n", "ExePort",
         "Path", "C:\\程序\\¼.exe", ""},
        {"single quotes", "[ExePort]\r\nPort='8080'\r\n", "ExePort", "Port", "8080", ""},
        {"double quotes keep blanks", "[ExePort]\r\nPort=\" 8080 \"\r\n", "ExePort", "Port",
         " 8080 ", ""},
        {"quotes of two kinds stay", "[ExePort]\r\nPort='8080\"\r\n", "ExePort", "Port", "'8080\"",
         ""},
        {"a lone quote stays", "[ExePort]\r\nPort='\r\n", "ExePort", "Port", "'", ""},
        {"[ without ] ends no section", "[ExePort]\r\n[note\r\nPort=8080\r\n", "ExePort", "Port",
         "8080", ""},
        {"[ExePort without ] opens no section", "[ExePort\r\nPort=8080\r\n", "ExePort", "Port",
         "<missing>", ""},
        {"NUL ends the value",
         std::string("[ExePort]\r\nPort=80\0"
                     "80\r\n",
                     22),
         "ExePort", "Port", "80", ""},
        {"NUL inside quotes", std::string("[ExePort]\r\nPath=\"C:\\a\0b\"\r\n", 26), "ExePort",
         "Path", "\"C:\\a", ""},
        {"no UTF-8 under a UTF-8 mark",
         kUtf8Mark + "[ExePort]\r\nPath=C:\\\xFF\xE7\xA8\\\xC0\xAF.exe\r\n", "ExePort", "Path",
         "C:\\" + kReplacement + kReplacement + "\\" + kReplacement + kReplacement + ".exe", ""},
    };
    for (const ReadCase& c : cases) {
        std::printf("  case: %s\n", c.name);
        const std::wstring path = nextFile();
        CHECK(wintest::writeFile(path, c.bytes));
        CHECK_EQ(IniFile(wintest::utf8(path)).readString(c.section, c.key, "<missing>"),
                 c.expected);
        CHECK_EQ(systemReads(path, c.section, c.key),
                 c.systemOtherwise.empty() ? c.expected : c.systemOtherwise);
    }
}

// Bad sequences as the system's UTF-8 decoder reads them: one U+FFFD for each longest start of
// a character, as Unicode recommends. Wine's decoder takes a lead byte and the next byte of
// 80-BF for one sequence even where that byte cannot follow the lead (an overlong form, a
// surrogate, past U+10FFFF), so it gives one U+FFFD fewer there; those are shown, not checked.
void badSequencesReadAsTheSystemDecodesThem() {
    struct Value {
        std::string bytes;
        bool wineAgrees;
    };
    const std::vector<Value> values = {
        {"a\xFFz", true},        {"\x80", true},
        {"\xE7\xA8x", true},     {"x\xF0\x9F\x98", true},
        {"\xC0\xAF", true},      {"\xE7\xA8\xE7\xA8", true},
        {"程\xFE😀", true},       {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
    };
    for (const Value& value : values) {
        const int size = static_cast<int>(value.bytes.size());
        const int length = MultiByteToWideChar(CP_UTF8, 0, value.bytes.data(), size, nullptr, 0);
        std::wstring system(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, value.bytes.data(), size, system.data(), length);
        const std::string ours = tarnwick::settings::readableValue(
            value.bytes, tarnwick::settings::TextEncoding::Utf8WithMark);
        if (value.wineAgrees) {
            CHECK_EQ(ours, wintest::utf8(system));
        } else {
            std::printf("  %zu bytes: %s here, %s from Wine's decoder\n", value.bytes.size(),
                        ours.c_str(), wintest::utf8(system).c_str());
        }
    }
}

struct SaveCase {
    const char* name;
    std::string before;
    std::string path;   // written as ExePort/Path
    std::string after;  // the file's bytes after the save
    // False for Notepad's UTF-8 without a mark, which the system reads as GBK.
    bool systemReadsIt = true;
};

// A save keeps the file in the encoding it was read in wherever that reads back the same, and
// the system reads what was saved.
void savesReadBackAsTheyWereRead() {
    const std::vector<SaveCase> cases = {
        {"GBK file keeps 录 in GBK", "[ExePort]\r\nPath=C:\\\xC2\xBC\\a.exe\r\nPort=1\r\n",
         "C:\\录\\b.exe", "[ExePort]\r\nPath=C:\\\xC2\xBC\\b.exe\r\nPort=1\r\n"},
        {"ASCII file takes 录 in GBK", "[ExePort]\r\nPort=1\r\n", "C:\\录\\a.exe",
         "[ExePort]\r\nPort=1\r\nPath=C:\\\xC2\xBC\\a.exe\r\n"},
        {"GBK that would read back as UTF-8 switches to UTF-16LE", "[ExePort]\r\nPort=1\r\n",
         "C:\\鏂囦欢", utf16le(L"[ExePort]\r\nPort=1\r\nPath=C:\\鏂囦欢\r\n")},
        {"Notepad's UTF-8 stays UTF-8 without a mark", "[ExePort]\r\nPath=C:\\程序\\a.exe\r\n",
         "C:\\看门狗\\a.exe", "[ExePort]\r\nPath=C:\\看门狗\\a.exe\r\n", false},
        {"Notepad's UTF-8 gets a mark where it would read back as GBK",
         "[ExePort]\r\nName=看门狗\r\nPath=x\r\n", "C:\\Café\\a.exe",
         kUtf8Mark + "[ExePort]\r\nName=看门狗\r\nPath=C:\\Café\\a.exe\r\n"},
        {"no UTF-8 under a mark is kept in the other lines",
         kUtf8Mark + "; \xFF\xC0\r\n[ExePort]\r\nPath=x\r\n", "C:\\程序\\a.exe",
         kUtf8Mark + "; \xFF\xC0\r\n[ExePort]\r\nPath=C:\\程序\\a.exe\r\n"},
    };
    for (const SaveCase& c : cases) {
        std::printf("  case: %s\n", c.name);
        const std::wstring path = nextFile();
        CHECK(wintest::writeFile(path, c.before));
        IniFile ini(wintest::utf8(path));
        CHECK(ini.writeString("ExePort", "Path", c.path));
        CHECK_EQ(wintest::readFile(path), c.after);
        CHECK_EQ(ini.readString("ExePort", "Path", ""), c.path);
        if (c.systemReadsIt) CHECK_EQ(systemReads(path, "ExePort", "Path"), c.path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run(
        {{"codePageIsChinese", codePageIsChinese},
         {"filesAreReadAsTheSystemReadsThem", filesAreReadAsTheSystemReadsThem},
         {"badSequencesReadAsTheSystemDecodesThem", badSequencesReadAsTheSystemDecodesThem},
         {"savesReadBackAsTheyWereRead", savesReadBackAsTheyWereRead}},
        argc, argv);
}
