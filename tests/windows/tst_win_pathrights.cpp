// The real security reader and the real path rights under Wine, on real files. Wine enforces no
// rights and keeps few: this shows that the reader reads an owner and an access list where Wine
// gives them, tells a missing file from an unreadable one, and that what Wine gives the files a
// program of the prefix makes refuses none of them. The rules themselves are tested with a
// reader of the test's own (tst_securityrules).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

#include "Check.h"
#include "WinTestTools.h"
#include "platform/SecurityRules.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WindowsPlatform.h"

using tarnwick::platform::AccessEntry;
using tarnwick::platform::PathKind;
using tarnwick::platform::RightsFinding;
using tarnwick::platform::SecurityRead;

namespace {

std::wstring folder() {
    static const std::wstring made = wintest::freshFolder(L"tarnwick-rights");
    return made;
}

std::string u8(const std::wstring& text) { return wintest::utf8(text); }

// What Wine answers, for the report of the run.
void show(const std::string& path, const SecurityRead& read) {
    std::printf("    %s: outcome %d, folder %d, owner %s, %s\n", path.c_str(),
                static_cast<int>(read.outcome), read.folder ? 1 : 0, read.owner.c_str(),
                read.hasDacl ? "DACL" : "NULL DACL");
    for (const AccessEntry& entry : read.dacl)
        std::printf("      %s %s mask 0x%08X%s\n",
                    entry.kind == AccessEntry::Kind::Allow  ? "allow"
                    : entry.kind == AccessEntry::Kind::Deny ? "deny"
                                                            : "other",
                    entry.sid.c_str(), static_cast<unsigned>(entry.mask),
                    entry.inheritOnly ? " inherit-only" : "");
}

bool isSid(const std::string& text) { return text.rfind("S-1-", 0) == 0; }

void readsOwnerAndEntriesOfARealFileAndFolder() {
    const std::wstring file = folder() + L"\\设置.ini";
    CHECK(wintest::writeFile(file, "[ExePort]\r\n"));
    const auto reader = tarnwick::platform::makeWin32SecurityReader();
    const SecurityRead ofFile = reader->read(u8(file));
    show(u8(file), ofFile);
    CHECK(ofFile.outcome == SecurityRead::Outcome::Read);
    CHECK(!ofFile.folder);
    CHECK(isSid(ofFile.owner));
    for (const AccessEntry& entry : ofFile.dacl)
        CHECK(entry.kind == AccessEntry::Kind::Other || isSid(entry.sid));

    const SecurityRead ofFolder = reader->read(u8(folder()));
    show(u8(folder()), ofFolder);
    CHECK(ofFolder.outcome == SecurityRead::Outcome::Read);
    CHECK(ofFolder.folder);
    CHECK(isSid(ofFolder.owner));
}

// Where a path leads through links: a plain file and folder lead to themselves.
void finalPathOfAPlainFileIsItself() {
    const std::wstring file = folder() + L"\\程序.exe";
    CHECK(wintest::writeFile(file, "MZ"));
    const auto reader = tarnwick::platform::makeWin32SecurityReader();
    std::uint32_t error = 0;
    const std::string target = reader->finalPath(u8(file), error);
    std::printf("    final path %s\n", target.c_str());
    CHECK_EQ(CompareStringOrdinal(tarnwick::platform::wideFromUtf8(target)->c_str(), -1,
                                  file.c_str(), -1, TRUE),
             CSTR_EQUAL);
    CHECK(!reader->finalPath(u8(folder()), error).empty());
    CHECK(reader->finalPath(u8(folder() + L"\\nothing.exe"), error).empty());
    CHECK_EQ(error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

void missingIsNoFailure() {
    const auto reader = tarnwick::platform::makeWin32SecurityReader();
    CHECK(reader->read(u8(folder() + L"\\nothing.exe")).outcome == SecurityRead::Outcome::Missing);
    CHECK(reader->read(u8(folder() + L"\\no folder\\nothing.exe")).outcome ==
          SecurityRead::Outcome::Missing);
    // A share that cannot be reached (Wine has none: ERROR_BAD_DEV_TYPE) holds nothing to start.
    CHECK(reader->read("\\\\server\\share\\a.exe").outcome == SecurityRead::Outcome::Missing);
}

void userSidIsRead() {
    const std::string user = wintest::userSid();
    std::printf("    user %s\n", user.c_str());
    CHECK(isSid(user));
}

// A relative path is taken from the current folder, as CreateProcessW takes it.
void filesOfThePrefixPass() {
    const std::wstring program = folder() + L"\\server.exe";
    CHECK(wintest::writeFile(program, "MZ"));
    const auto rights = tarnwick::platform::makeWindowsPathRights();
    std::printf("    elevated %d\n", rights->elevated() ? 1 : 0);
    const auto file = rights->check(u8(program), PathKind::File);
    CHECK(file.exists);
    if (file.finding)
        std::printf("    finding: %s %s\n", file.finding->object.c_str(),
                    file.finding->detail.c_str());
    CHECK(!file.finding);
    CHECK(SetCurrentDirectoryW(folder().c_str()));
    const auto relative = rights->check("server.exe", PathKind::File);
    CHECK(relative.exists);
    CHECK(!relative.finding);
    const auto missing = rights->check("missing.exe", PathKind::File);
    CHECK(!missing.exists);
    CHECK(!missing.finding);
}

// Wine gives a folder every Unix user may write an entry for Everyone with write rights, and a
// file of another Unix user an owner that is not this user: the real rules refuse both, as they
// would refuse the same rights on Windows. Only the closed folder's program passes.
void unixRightsAsWineShowsThem() {
    const char* fixture = std::getenv("TARNWICK_RIGHTS_FIXTURE");
    CHECK(fixture != nullptr);
    const std::string dir(fixture);
    const auto rights = tarnwick::platform::makeWindowsPathRights();
    const auto reader = tarnwick::platform::makeWin32SecurityReader();
    for (const char* name : {"\\open", "\\shared.ini", "\\foreign\\server.exe"})
        show(dir + name, reader->read(dir + name));

    const auto closed = rights->check(dir + "\\closed\\server.exe", PathKind::File);
    CHECK(closed.exists);
    CHECK(!closed.finding);

    const auto open = rights->check(dir + "\\open\\server.exe", PathKind::File);
    CHECK(open.finding);
    CHECK(open.finding->problem == RightsFinding::Problem::OthersMayChange);
    CHECK(open.finding->object.ends_with("\\open"));
    CHECK(open.finding->detail.find("S-1-1-0:") != std::string::npos);

    const auto shared = rights->check(dir + "\\shared.ini", PathKind::File);
    CHECK(shared.finding);
    CHECK(shared.finding->problem == RightsFinding::Problem::OthersMayChange);
    CHECK(shared.finding->object.ends_with("\\shared.ini"));

    const auto foreign = rights->check(dir + "\\foreign\\server.exe", PathKind::File);
    CHECK(foreign.finding);
    std::printf("    foreign: %s\n", foreign.finding->detail.c_str());
    CHECK(foreign.finding->problem == RightsFinding::Problem::ForeignOwner);
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run(
        {
            {"readsOwnerAndEntriesOfARealFileAndFolder", readsOwnerAndEntriesOfARealFileAndFolder},
            {"finalPathOfAPlainFileIsItself", finalPathOfAPlainFileIsItself},
            {"missingIsNoFailure", missingIsNoFailure},
            {"userSidIsRead", userSidIsRead},
            {"filesOfThePrefixPass", filesOfThePrefixPass},
            {"unixRightsAsWineShowsThem", unixRightsAsWineShowsThem},
        },
        argc, argv);
}
