// The settings file on Windows: the profile-string access of IniFile over the Win32 file store,
// and the encodings that the system's own profile functions write. Runs under a Chinese code page
// (936, GBK), which its registration sets.
#include <string>
#include <vector>

#include <windows.h>

#include "Check.h"
#include "WinTestTools.h"
#include "platform/SettingsFileStore.h"
#include "settings/IniFile.h"

using tarnwick::settings::IniFile;
using tarnwick::settings::IniValue;

namespace {

const std::string kUtf16Mark = "\xFF\xFE";

std::wstring folder() {
    static const std::wstring made = wintest::freshFolder(L"tarnwick-settings");
    return made;
}

// A path of its own for each case, under a Chinese folder name.
std::wstring fileFor(const std::wstring& name) {
    const std::wstring sub = folder() + L"\\设置";
    CreateDirectoryW(sub.c_str(), nullptr);
    return sub + L"\\" + name + L".ini";
}

std::string u8(const std::wstring& text) { return wintest::utf8(text); }

using wintest::utf16le;

// Every entry of the file's folder whose name holds `name`, so that a left-over temporary file
// shows.
std::vector<std::wstring> entriesLike(const std::wstring& path, const std::wstring& name) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry{};
    const std::wstring folderOfFile = path.substr(0, path.find_last_of(L'\\'));
    const HANDLE search = FindFirstFileW((folderOfFile + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        if (std::wstring(entry.cFileName).find(name) != std::wstring::npos)
            found.push_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// "程序" and "看门狗" in GBK, as the profile functions write them on a Chinese system.
const std::string kGbkPath = "C:\\\xB3\xCC\xD0\xF2\\\xBF\xB4\xC3\xC5\xB9\xB7.exe";
const std::string kUtf8Path = "C:\\程序\\看门狗.exe";

void codePageIsChinese() { CHECK_EQ(GetACP(), 936u); }

void newFileIsUtf16WithAMark() {
    const std::wstring path = fileFor(L"new");
    IniFile ini(u8(path));
    CHECK(ini.writeString("ExePort", "Path", kUtf8Path));
    CHECK(ini.writeString("ExePort", "Port", "8080"));
    CHECK_EQ(wintest::readFile(path),
             utf16le(L"[ExePort]\r\nPath=C:\\程序\\看门狗.exe\r\nPort=8080\r\n"));
    CHECK_EQ(ini.readString("ExePort", "Path", "x"), kUtf8Path);
    CHECK(entriesLike(path, L"new.ini").size() == 1);
}

void utf16FileIsReadAndKept() {
    const std::wstring path = fileFor(L"utf16");
    CHECK(wintest::writeFile(path, utf16le(L"; 看门狗\r\n[ExePort]\r\nPath=C:\\程序\\a.exe\r\n")));
    IniFile ini(u8(path));
    CHECK_EQ(ini.readString("ExePort", "Path", ""), std::string("C:\\程序\\a.exe"));
    CHECK(ini.writeString("ExePort", "Port", "9000"));
    CHECK_EQ(wintest::readFile(path),
             utf16le(L"; 看门狗\r\n[ExePort]\r\nPath=C:\\程序\\a.exe\r\nPort=9000\r\n"));
}

// Valid UTF-8 without a mark is read as UTF-8 and stays so, with or without a mark.
void utf8FileIsReadAndKept() {
    for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
        const std::wstring path = fileFor(mark.empty() ? L"utf8" : L"utf8 with mark");
        CHECK(wintest::writeFile(path, mark + "[ExePort]\nPath=" + kUtf8Path + "\n"));
        IniFile ini(u8(path));
        CHECK_EQ(ini.readString("ExePort", "Path", ""), kUtf8Path);
        CHECK(ini.writeString("ExeSchedule", "Path", "D:\\工具\\b.exe"));
        CHECK_EQ(wintest::readFile(path),
                 mark + "[ExePort]\nPath=" + kUtf8Path + "\n[ExeSchedule]\nPath=D:\\工具\\b.exe\n");
    }
}

// A Chinese path stored by the profile functions comes back unchanged, and a save that fits the
// code page keeps the file in it, byte for byte.
void gbkFileIsReadAndKeptInGbk() {
    const std::wstring path = fileFor(L"gbk");
    CHECK(wintest::writeFile(path, "[ExePort]\r\nPath=" + kGbkPath + "\r\nPort=8080\r\n"));
    IniFile ini(u8(path));
    CHECK_EQ(ini.readString("ExePort", "Path", ""), kUtf8Path);
    const IniValue save[] = {{"ExePort", "Path", kUtf8Path},
                             {"ExePort", "Port", "9000"},
                             {"ExeSchedule", "Path", "C:\\工具\\守护.exe"}};
    CHECK(ini.writeStrings(save));
    CHECK_EQ(wintest::readFile(path), "[ExePort]\r\nPath=" + kGbkPath +
                                          "\r\nPort=9000\r\n[ExeSchedule]\r\n"
                                          "Path=C:\\\xB9\xA4\xBE\xDF\\\xCA\xD8\xBB\xA4.exe\r\n");
    CHECK_EQ(ini.readString("ExeSchedule", "Path", ""), std::string("C:\\工具\\守护.exe"));
}

// A file in ASCII alone, as the profile functions leave it, takes a Chinese path in the code
// page, where they read it.
void asciiFileTakesChineseInGbk() {
    const std::wstring path = fileFor(L"ascii");
    CHECK(wintest::writeFile(path, "[ExePort]\r\nPort=8080\r\n"));
    IniFile ini(u8(path));
    CHECK(ini.writeString("ExePort", "Path", kUtf8Path));
    CHECK_EQ(wintest::readFile(path), "[ExePort]\r\nPort=8080\r\nPath=" + kGbkPath + "\r\n");
}

struct SwitchCase {
    const char* name;
    std::string before;  // the file's bytes
    std::string value;   // written as ExePort/Path
};

// A value the code page cannot hold exactly switches the whole file to UTF-16LE with a mark,
// keeping every other value.
void valueOutsideTheCodePageSwitchesToUtf16() {
    const std::vector<SwitchCase> cases = {
        {"character outside GBK", "[ExePort]\r\nPort=" + kGbkPath + "\r\n", "C:\\😀\\a.exe"},
        {"Korean, which GBK lacks", "[ExePort]\r\nPort=" + kGbkPath + "\r\n", "C:\\한\\a.exe"},
    };
    int n = 0;
    for (const SwitchCase& c : cases) {
        std::printf("  case: %s\n", c.name);
        const std::wstring path = fileFor(L"switch " + std::to_wstring(n++));
        CHECK(wintest::writeFile(path, c.before));
        IniFile ini(u8(path));
        const std::string port = ini.readString("ExePort", "Port", "");
        CHECK(ini.writeString("ExePort", "Path", c.value));
        const std::string after = wintest::readFile(path);
        CHECK(after.starts_with(kUtf16Mark));
        CHECK_EQ(ini.readString("ExePort", "Path", ""), c.value);
        CHECK_EQ(ini.readString("ExePort", "Port", ""), port);
        // And it stays UTF-16 when the value goes again.
        CHECK(ini.writeString("ExePort", "Path", "x"));
        CHECK(wintest::readFile(path).starts_with(kUtf16Mark));
    }
}

void roundTrips() {
    const std::vector<std::string> values = {
        kUtf8Path,
        "C:\\Program Files\\My App\\run me.exe",
        "\\\\server\\share\\a\\n.exe",
        "  spaced out  ",
        "\"quoted\"",
        "a=b=c",
        ";not a comment",
        "[ExePort]",
        "",
        std::string(2047, 'p'),
    };
    // A new (UTF-16) file and a GBK one.
    for (const std::string& before : {std::string(), "[ExePort]\r\nPort=" + kGbkPath + "\r\n"}) {
        const std::wstring path = fileFor(before.empty() ? L"round trip new" : L"round trip gbk");
        if (!before.empty()) CHECK(wintest::writeFile(path, before));
        IniFile ini(u8(path));
        for (const std::string& value : values) {
            CHECK(ini.writeString("ExeSchedule", "Path", value));
            CHECK_EQ(ini.readString("ExeSchedule", "Path", "default"), value);
        }
    }
}

void readIsCutTo2047Characters() {
    const std::wstring path = fileFor(L"long");
    IniFile ini(u8(path));
    std::string chinese;
    for (int i = 0; i < 3000; ++i) chinese += "程";
    CHECK(ini.writeString("ExePort", "Path", chinese));
    CHECK_EQ(ini.readString("ExePort", "Path", ""), chinese.substr(0, 2047 * 3));
}

void missingFileFolderOrKeyGivesTheDefault() {
    IniFile missingFile(u8(fileFor(L"never written")));
    CHECK_EQ(missingFile.readString("ExePort", "Port", "8080"), std::string("8080"));
    IniFile missingFolder(u8(folder() + L"\\没有\\a.ini"));
    CHECK_EQ(missingFolder.readString("ExePort", "Port", "8080"), std::string("8080"));
    CHECK(!missingFolder.writeString("ExePort", "Port", "1"));
    CHECK(!wintest::exists(folder() + L"\\没有"));
}

void fileWhereTheFolderShouldBeFails() {
    const std::wstring file = fileFor(L"plain file");
    CHECK(wintest::writeFile(file, "x"));
    IniFile ini(u8(file + L"\\a.ini"));
    CHECK_EQ(ini.readString("ExePort", "Port", "8080"), std::string("8080"));
    CHECK(!ini.writeString("ExePort", "Port", "1"));
    CHECK_EQ(wintest::readFile(file), std::string("x"));
}

// The null device answers GetFileAttributesW like a file; it is neither read nor written.
void deviceIsRefused() {
    CHECK(!tarnwick::platform::readSettingsFile("NUL").has_value());
    CHECK(!tarnwick::platform::writeSettingsFile("NUL", "x"));
}

void folderWhereTheFileShouldBeFails() {
    const std::wstring path = fileFor(L"folder");
    CHECK(CreateDirectoryW(path.c_str(), nullptr));
    IniFile ini(u8(path));
    CHECK_EQ(ini.readString("ExePort", "Port", "8080"), std::string("8080"));
    CHECK(!ini.writeString("ExePort", "Port", "1"));
    CHECK(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

void readOnlyFileFailsAndLeavesTheFile() {
    const std::wstring path = fileFor(L"read-only");
    const std::string before = "[ExePort]\r\nPort=8080\r\n";
    CHECK(wintest::writeFile(path, before));
    CHECK(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    IniFile ini(u8(path));
    CHECK_EQ(ini.readString("ExePort", "Port", ""), std::string("8080"));
    CHECK(!ini.writeString("ExePort", "Port", "1"));
    CHECK_EQ(wintest::readFile(path), before);
    CHECK(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    CHECK(entriesLike(path, L"read-only.ini").size() == 1);
}

void hiddenAndSystemAttributesAreKept() {
    const std::wstring path = fileFor(L"hidden");
    CHECK(wintest::writeFile(path, "[ExePort]\r\nPort=8080\r\n"));
    const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    CHECK(SetFileAttributesW(path.c_str(), marks));
    CHECK((GetFileAttributesW(path.c_str()) & marks) == marks);
    IniFile ini(u8(path));
    CHECK(ini.writeString("ExePort", "Port", "9000"));
    CHECK_EQ(wintest::readFile(path), std::string("[ExePort]\r\nPort=9000\r\n"));
    CHECK_EQ(GetFileAttributesW(path.c_str()) & marks, marks);
}

// A writer killed before its rename leaves a temporary file; the next write removes it when
// its writer is gone, and leaves one whose writer runs.
void abandonedTemporaryFileIsRemoved() {
    const std::wstring path = fileFor(L"abandoned");
    const std::wstring folderOfFile = path.substr(0, path.find_last_of(L'\\'));
    // Process ids are multiples of four and this one is far above any Wine gives.
    const std::wstring gone = folderOfFile + L"\\.abandoned.ini.4294967292.0.tmp";
    const std::wstring running = folderOfFile + L"\\.abandoned.ini." +
                                 std::to_wstring(GetCurrentProcessId()) + L".999999.tmp";
    CHECK(wintest::writeFile(gone, "half"));
    CHECK(wintest::writeFile(running, "busy"));
    IniFile ini(u8(path));
    CHECK(ini.writeString("ExePort", "Port", "1"));
    CHECK(!wintest::exists(gone));
    CHECK(wintest::exists(running));
    DeleteFileW(running.c_str());
}

// A file that is open elsewhere, sharing reading and writing but not its deletion, cannot be
// replaced; it is written in place, as the profile functions would.
void fileOpenWithoutSharedDeletionIsWrittenInPlace() {
    const std::wstring path = fileFor(L"held");
    CHECK(wintest::writeFile(path, "[ExePort]\r\nPort=8080\r\n"));
    const HANDLE holder =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(holder != INVALID_HANDLE_VALUE);
    IniFile ini(u8(path));
    const bool written = ini.writeString("ExePort", "Port", "9000");
    CloseHandle(holder);
    CHECK(written);
    CHECK_EQ(wintest::readFile(path), std::string("[ExePort]\r\nPort=9000\r\n"));
    CHECK(entriesLike(path, L"held.ini").size() == 1);
}

// A file another program holds open without sharing it (a scanner, an editor) cannot be read:
// the read says so rather than give the default as if it were stored, and a write fails and
// leaves the file. Once it is let go, writing nothing changes nothing and one value keeps the
// others.
void fileHeldWithoutSharingIsUnreadableAndKept() {
    const std::wstring path = fileFor(L"held unshared");
    const std::string before = "[ExePort]\r\nPath=C:\\a.exe\r\nPort=9000\r\n";
    CHECK(wintest::writeFile(path, before));
    IniFile ini(u8(path));
    const HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(holder != INVALID_HANDLE_VALUE);
    const bool read = ini.readStoredString("ExePort", "Port", "8080").has_value();
    const std::string shown = ini.readString("ExePort", "Port", "8080");
    const bool written = ini.writeString("ExePort", "Port", "1");
    const bool checked = ini.writeStrings({});
    CloseHandle(holder);
    CHECK(!read);
    CHECK_EQ(shown, std::string("8080"));
    CHECK(!written);
    CHECK(!checked);
    CHECK_EQ(wintest::readFile(path), before);
    CHECK(ini.writeStrings({}));
    CHECK_EQ(wintest::readFile(path), before);
    CHECK(ini.writeString("ExePort", "Port", "9100"));
    CHECK_EQ(wintest::readFile(path), std::string("[ExePort]\r\nPath=C:\\a.exe\r\nPort=9100\r\n"));
    CHECK(entriesLike(path, L"held unshared.ini").size() == 1);
}

// Replacing the file (ReplaceFileW, which under Wine parks the old file under a name of its
// own first) leaves nothing beside it.
void replaceLeavesNoOtherFile() {
    const std::wstring own = wintest::freshFolder(L"tarnwick-replace");
    const std::wstring path = own + L"\\tarnwick.ini";
    CHECK(wintest::writeFile(path, "[ExePort]\r\nPort=8080\r\n"));
    IniFile ini(u8(path));
    CHECK(ini.writeString("ExePort", "Port", "9000"));
    CHECK(ini.writeString("ExePort", "Port", "9001"));
    CHECK_EQ(wintest::readFile(path), std::string("[ExePort]\r\nPort=9001\r\n"));
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((own + L"\\*").c_str(), &entry);
    CHECK(search != INVALID_HANDLE_VALUE);
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") entries.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    CHECK(entries == std::vector<std::wstring>{L"tarnwick.ini"});
}

void pathThatIsNoUtf8Fails() {
    CHECK(!tarnwick::platform::readSettingsFile(u8(folder()) + "\\\xFF.ini").has_value());
    CHECK(!tarnwick::platform::writeSettingsFile(u8(folder()) + "\\\xFF.ini", "x"));
}

}  // namespace

int main(int argc, char** argv) {
    const int result = wintest::run(
        {{"codePageIsChinese", codePageIsChinese},
         {"newFileIsUtf16WithAMark", newFileIsUtf16WithAMark},
         {"utf16FileIsReadAndKept", utf16FileIsReadAndKept},
         {"utf8FileIsReadAndKept", utf8FileIsReadAndKept},
         {"gbkFileIsReadAndKeptInGbk", gbkFileIsReadAndKeptInGbk},
         {"asciiFileTakesChineseInGbk", asciiFileTakesChineseInGbk},
         {"valueOutsideTheCodePageSwitchesToUtf16", valueOutsideTheCodePageSwitchesToUtf16},
         {"roundTrips", roundTrips},
         {"readIsCutTo2047Characters", readIsCutTo2047Characters},
         {"missingFileFolderOrKeyGivesTheDefault", missingFileFolderOrKeyGivesTheDefault},
         {"fileWhereTheFolderShouldBeFails", fileWhereTheFolderShouldBeFails},
         {"deviceIsRefused", deviceIsRefused},
         {"folderWhereTheFileShouldBeFails", folderWhereTheFileShouldBeFails},
         {"readOnlyFileFailsAndLeavesTheFile", readOnlyFileFailsAndLeavesTheFile},
         {"hiddenAndSystemAttributesAreKept", hiddenAndSystemAttributesAreKept},
         {"abandonedTemporaryFileIsRemoved", abandonedTemporaryFileIsRemoved},
         {"fileOpenWithoutSharedDeletionIsWrittenInPlace",
          fileOpenWithoutSharedDeletionIsWrittenInPlace},
         {"fileHeldWithoutSharingIsUnreadableAndKept", fileHeldWithoutSharingIsUnreadableAndKept},
         {"replaceLeavesNoOtherFile", replaceLeavesNoOtherFile},
         {"pathThatIsNoUtf8Fails", pathThatIsNoUtf8Fails}},
        argc, argv);
    return result;
}
