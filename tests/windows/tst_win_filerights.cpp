// The rights of the files the program creates, and the log file's refusal of what is not its own,
// on Windows under Wine. Wine 8 here keeps no security descriptor on disk (it turns one into a Unix
// mode and makes one up from the mode when asked), keeps no owner but the user, and makes no
// symbolic link: each case says what only Windows can show.
#include <cstdio>
#include <memory>
#include <string>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "Check.h"
#include "WinTestTools.h"
#include "platform/LogFile.h"
#include "platform/SettingsFileStore.h"
#include "platform/windows/FileSecurity.h"
#include "platform/windows/WindowsPlatform.h"

namespace {

std::wstring folder() {
    static const std::wstring made = wintest::freshFolder(L"tarnwick-filerights");
    return made;
}

std::string u8(const std::wstring& text) { return wintest::utf8(text); }

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Protected (nothing inherited from the folder): full control for this user, SYSTEM and the
// Administrators, reading for Users, and no one else.
std::string ownerOnlyDacl() {
    return "D:P(A;;FA;;;" + wintest::userSid() + ")(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";
}

// What Wine gives back for a file made without a descriptor of its own: Wine keeps no
// descriptor on disk but maps one to the Unix mode, and this is the default mode's (0644), with
// reading for Everyone.
bool readableByEveryone(const std::string& dacl) { return dacl.find(";;;WD)") != dacl.npos; }

// The descriptor given to every new settings and log file, read back by the system's own
// conversion.
void ownerOnlyDescriptorLetsNoOneElseWrite() {
    tarnwick::platform::OwnerOnlySecurity security;
    CHECK(security.attributes() != nullptr);
    wchar_t* text = nullptr;
    CHECK(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        security.attributes()->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
        &text, nullptr));
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(text);
    CHECK_EQ(u8(text), ownerOnlyDacl());
}

// Windows keeps the descriptor on the file; Wine only turns it into a Unix mode, so all that can
// be read back here is that the file was made with one (no Everyone) and not with the folder's.
void newFilesGetTheDescriptor_wineShowsOnlyItsMode() {
    const std::wstring plain = folder() + L"\\plain.txt";
    CHECK(wintest::writeFile(plain, "x"));
    CHECK(readableByEveryone(wintest::daclOf(plain)));

    const std::wstring settings = folder() + L"\\Tarnwick.ini";
    CHECK(tarnwick::platform::writeSettingsFile(u8(settings), "[ExePort]\r\n"));
    CHECK(!wintest::daclOf(settings).empty());
    CHECK(!readableByEveryone(wintest::daclOf(settings)));

    const std::wstring log = folder() + L"\\Tarnwick.log";
    CHECK_EQ(tarnwick::platform::makeLogFile(tarnwick::platform::makeWindowsClock(), false)
                 ->append(u8(log), "line"),
             0u);
    CHECK(!wintest::daclOf(log).empty());
    CHECK(!readableByEveryone(wintest::daclOf(log)));
}

bool makeLink(const std::wstring& link, const std::wstring& target) {
    return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

// A reparse point at the log's name is opened itself, never followed: the line fails with
// ERROR_CANT_ACCESS_FILE, the file it leads to stays as it is, and where it leads nowhere
// nothing is made. Wine's CreateSymbolicLinkW makes nothing (and Wine follows a Unix link as if
// it were the file), so only Windows can show this; under Wine the case says so and checks nothing.
void linkAtTheLogsNameIsRefused_onlyWindowsMakesOne() {
    for (const bool elevated : {false, true}) {
        const std::wstring base = folder() + (elevated ? L"\\elevated-" : L"\\plain-");
        const std::wstring target = base + L"other.txt";
        CHECK(wintest::writeFile(target, "someone else's\r\n"));
        if (!makeLink(base + L"Tarnwick.log", target) ||
            !(GetFileAttributesW((base + L"Tarnwick.log").c_str()) &
              FILE_ATTRIBUTE_REPARSE_POINT) ||
            GetFileAttributesW((base + L"Tarnwick.log").c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::printf("    not shown here: no symbolic link can be made (Wine)\n");
            return;
        }
        CHECK(makeLink(base + L"Dangling.log", base + L"nowhere.txt"));
        const auto log =
            tarnwick::platform::makeLogFile(tarnwick::platform::makeWindowsClock(), elevated);
        CHECK_EQ(log->append(u8(base + L"Tarnwick.log"), "line"),
                 static_cast<std::uint32_t>(ERROR_CANT_ACCESS_FILE));
        CHECK_EQ(wintest::readFile(target), std::string("someone else's\r\n"));
        CHECK_EQ(log->append(u8(base + L"Dangling.log"), "line"),
                 static_cast<std::uint32_t>(ERROR_CANT_ACCESS_FILE));
        CHECK(!wintest::exists(base + L"nowhere.txt"));
    }
}

// Elevated, a log that belongs to someone else (here the group Users: neither this user, the
// Administrators nor SYSTEM) is refused with ERROR_ACCESS_DENIED; a plain user writes it. Wine
// keeps no owner but the user's, so only Windows can show this; under Wine the case says so.
void othersLogIsRefusedOnlyWhileElevated_onlyWindowsKeepsAnOwner() {
    const std::wstring path = folder() + L"\\others.log";
    CHECK(wintest::writeFile(path, "theirs\r\n"));
    PSID users = nullptr;
    CHECK(ConvertStringSidToSidW(L"S-1-5-32-545", &users));
    const std::unique_ptr<void, LocalFreeDeleter> owned(users);
    std::wstring writable = path;
    CHECK_EQ(SetNamedSecurityInfoW(writable.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                   users, nullptr, nullptr, nullptr),
             static_cast<DWORD>(ERROR_SUCCESS));
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    CHECK_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                   nullptr, nullptr, nullptr, &raw),
             static_cast<DWORD>(ERROR_SUCCESS));
    const std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
    if (!EqualSid(owner, users)) {
        std::printf("    not shown here: the owner cannot be changed (Wine)\n");
        return;
    }
    CHECK_EQ(tarnwick::platform::makeLogFile(tarnwick::platform::makeWindowsClock(), true)
                 ->append(u8(path), "elevated"),
             static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    CHECK_EQ(wintest::readFile(path), std::string("theirs\r\n"));
    CHECK_EQ(tarnwick::platform::makeLogFile(tarnwick::platform::makeWindowsClock(), false)
                 ->append(u8(path), "plain"),
             0u);
    CHECK_EQ(wintest::readFile(path), std::string("theirs\r\nplain\r\n"));
}

// A log of its own is written while elevated: the owner's check lets this user's files through.
void ownLogIsWrittenWhileElevated() {
    const std::wstring path = folder() + L"\\own.log";
    const auto log = tarnwick::platform::makeLogFile(tarnwick::platform::makeWindowsClock(), true);
    CHECK_EQ(log->append(u8(path), "one"), 0u);
    CHECK_EQ(wintest::readFile(path), std::string("\xEF\xBB\xBFone\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run(
        {{"ownerOnlyDescriptorLetsNoOneElseWrite", ownerOnlyDescriptorLetsNoOneElseWrite},
         {"newFilesGetTheDescriptor_wineShowsOnlyItsMode",
          newFilesGetTheDescriptor_wineShowsOnlyItsMode},
         {"linkAtTheLogsNameIsRefused_onlyWindowsMakesOne",
          linkAtTheLogsNameIsRefused_onlyWindowsMakesOne},
         {"othersLogIsRefusedOnlyWhileElevated_onlyWindowsKeepsAnOwner",
          othersLogIsRefusedOnlyWhileElevated_onlyWindowsKeepsAnOwner},
         {"ownLogIsWrittenWhileElevated", ownLogIsWrittenWhileElevated}},
        argc, argv);
}
