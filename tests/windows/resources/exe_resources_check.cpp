// Reads what a built Tarnwick.exe declares about itself, through the calls Explorer and the loader
// use, and fails with one line per wrong or missing item: the version block, the icon MAINICON,
// the manifest and the GUI subsystem.
//
//   exe_resources_check PATH-TO-EXE
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// Raised only by fail() and read by wmain once the three checks have run, so one run lists the
// problems of all three.
int failures = 0;

// Counts a problem and returns, so a caller that cannot go on has to leave by itself, as with
// "return fail(...)". The colon is printed only when there is a detail.
void fail(const char* what, const std::string& detail = {}) {
    std::printf("FAIL: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    ++failures;
}

// For messages only: a unit of 128 or above becomes '?', so the result must not be used as a path
// or compared.
std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += *text < 128 ? char(*text) : '?';
    return out;
}

void checkVersionBlock(const std::wstring& exe) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    if (size == 0) return fail("no version block");
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data()))
        return fail("version block unreadable");

    // VerQueryValueW hands out pointers into block rather than copies, so block has to outlive
    // fixed, value and translation.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed)
        return fail("no fixed file info");
    // MAKELONG takes the low word first, so this is 0x00010000: major 1, minor 0.
    const DWORD one = MAKELONG(0, 1);  // 1.0 in the high word, .0.0 in the low one
    if (fixed->dwFileVersionMS != one || fixed->dwFileVersionLS != 0)
        fail("file version is not 1.0.0.0");
    if (fixed->dwProductVersionMS != one || fixed->dwProductVersionLS != 0)
        fail("product version is not 1.0.0.0");
    // Only the bits named in the mask are valid, so the others are left out of the test.
    if ((fixed->dwFileFlags & fixed->dwFileFlagsMask) != 0) fail("file flags are set");
    if (fixed->dwFileType != VFT_APP) fail("file type is not an application");
    if (fixed->dwFileOS != VOS_NT_WINDOWS32) fail("file OS is not 32-bit Windows NT");

    struct Entry {
        const wchar_t* name;
        const wchar_t* value;
    };
    for (const Entry& entry :
         {Entry{L"FileDescription", L"Tarnwick"}, Entry{L"FileVersion", L"1.0.0.0"},
          Entry{L"ProductName", L"Tarnwick"}, Entry{L"ProductVersion", L"1.0.0.0"}}) {
        // The table's name is the language and code page in hexadecimal: 0409, then 04E4, which is
        // 1252. It must agree with the translation checked below.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + entry.name;
        wchar_t* value = nullptr;
        if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value),
                            &length) ||
            !value)
            fail("missing string", narrow(path.c_str()));
        else if (std::wstring(value) != entry.value)
            fail("wrong string", narrow(entry.name) + " = " + narrow(value));
    }
    struct Translation {
        WORD language, codePage;
    };
    Translation* translation = nullptr;
    // Only the first language and code page pair is compared; further pairs would pass unnoticed.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation || translation->language != 0x0409 ||
        translation->codePage != 1252)
        fail("translation is not U.S. English, code page 1252");
}

#pragma pack(push, 2)
// Packed to 2 bytes to match the resource's layout: an entry takes 14 bytes and the first starts
// at offset 6. With default alignment they would be 16 and 8, and every field read through dir
// would be shifted.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupIconDir {
    WORD reserved, type, count;
    GroupIconEntry entries[1];
};
#pragma pack(pop)

// Copies the resource's bytes, zero bytes included, so the text stays usable after FreeLibrary. A
// missing resource and an empty one both give an empty string.
std::string resourceText(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

void checkIconAndManifest(const std::wstring& exe) {
    // Mapped as data only: none of the program's code runs and its imports are not resolved.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return fail("cannot load the executable's resources");

    const std::string group =
        resourceText(module, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (group.size() < 6) {
        fail("no icon MAINICON");
    } else {
        const auto* dir = reinterpret_cast<const GroupIconDir*>(group.data());
        std::string sizes;
        bool has16 = false, has256 = false;
        // The count comes from the resource itself, so the bytes present bound the loop too: 34
        // bytes hold two entries (6 + 2 * 14), and a third would need 48.
        for (WORD i = 0; i < dir->count && 6 + (i + 1) * sizeof(GroupIconEntry) <= group.size();
             ++i) {
            const GroupIconEntry& entry = dir->entries[i];
            // A byte cannot hold 256, so the format stores that width as 0.
            const int width = entry.width ? entry.width : 256;
            sizes += ' ';
            sizes += std::to_string(width);
            has16 |= width == 16;
            has256 |= width == 256;
            if (entry.bitCount != 32) fail("icon image is not 32-bit", std::to_string(width));
            // The group only describes its images; each one is a resource of its own, found by the
            // entry's id.
            if (!FindResourceW(module, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3)))  // RT_ICON
                fail("icon image missing", std::to_string(width));
        }
        if (!has16 || !has256) fail("MAINICON lacks the 16 or the 256 pixel image; it has", sizes);
    }

    const std::string manifest = resourceText(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (manifest.empty()) fail("no manifest");
    // Plain text search, so quotes, spacing and attribute order must match exactly. The test for
    // an empty manifest inside the loop keeps a missing one to a single failure instead of eleven.
    for (const char* item :
         {"level=\"asInvoker\"", "uiAccess=\"false\"", ">true/pm<", ">PerMonitorV2<",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        if (!manifest.empty() && manifest.find(item) == std::string::npos)
            fail("manifest lacks", item);
    FreeLibrary(module);
}

void checkSubsystem(const std::wstring& exe) {
    std::ifstream file(exe.c_str(), std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    // The order matters: e_lfanew, the offset of the NT headers, means something only after the
    // DOS signature has matched.
    if (!file.read(reinterpret_cast<char*>(&dos), sizeof dos) ||
        dos.e_magic != IMAGE_DOS_SIGNATURE || !file.seekg(dos.e_lfanew) ||
        !file.read(reinterpret_cast<char*>(&nt), sizeof nt) || nt.Signature != IMAGE_NT_SIGNATURE)
        return fail("not a PE executable");
    if (nt.OptionalHeader.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI)
        fail("not a GUI-subsystem program", std::to_string(nt.OptionalHeader.Subsystem));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::printf("usage: exe_resources_check PATH-TO-EXE\n");
        return 2;
    }
    checkVersionBlock(argv[1]);
    checkIconAndManifest(argv[1]);
    checkSubsystem(argv[1]);
    std::printf("%s: %d problem(s)\n", narrow(argv[1]).c_str(), failures);
    // The count is not returned itself, as two problems would then look like the usage error's 2.
    return failures == 0 ? 0 : 1;
}
