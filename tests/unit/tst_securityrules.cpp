// The rules over a Windows path's owner and access control list, over a reader that hands them
// what Windows would show: Wine shows only Unix owners and modes, never the inherited entries,
// NULL lists or group entries Windows makes. The real reader under Wine is tested in
// tst_win_pathrights.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QTest>

#include "platform/SecurityRules.h"

using tarnwick::platform::AccessEntry;
using tarnwick::platform::checkWindowsPath;
using tarnwick::platform::PathKind;
using tarnwick::platform::RightsCheck;
using tarnwick::platform::RightsFinding;
using tarnwick::platform::SecurityRead;
using tarnwick::platform::SecurityReader;

// Feeds checkWindowsPath with owners and access lists built in memory and compares the finding it
// returns: the problem, the object named, the detail text and the icacls commands offered as
// mends. The helpers build SecurityRead values, checkFile puts a folder and a file into a
// FakeSecurityReader, and tests that need links, missing paths or the order of reads fill a reader
// of their own. No reader is shared between tests. The metatype declarations let the data tables
// carry these types as columns.
Q_DECLARE_METATYPE(SecurityRead)
Q_DECLARE_METATYPE(RightsFinding::Problem)

namespace {

// The account handed to every check as the user who may change things. It differs from kOtherUser
// only in the last number, so a comparison that stops short of the whole SID would mix them up.
const std::string kUser = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string kOtherUser = "S-1-5-21-1004336348-1177238915-682003330-1002";
const std::string kSystem = "S-1-5-18";
const std::string kAdministrators = "S-1-5-32-544";
const std::string kUsers = "S-1-5-32-545";
const std::string kAuthenticatedUsers = "S-1-5-11";
const std::string kEveryone = "S-1-1-0";
const std::string kCreatorOwner = "S-1-3-0";
// Stands for whoever owns the object, so what it grants can be judged only together with the
// owner.
const std::string kOwnerRights = "S-1-3-4";
const std::string kTrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The masks that Windows' own rights dialog and icacls write.
constexpr std::uint32_t kFullControl = 0x001F01FF;
// Holds write data, append data and delete, but neither write DAC nor write owner.
constexpr std::uint32_t kModify = 0x001301BF;
// Shares no bit with the masks in eachChangingRightFails, so an entry with this mask alone never
// makes a finding here.
constexpr std::uint32_t kReadAndExecute = 0x001200A9;
// The same bit means write data on a file; kAddSubfolder's bit likewise means append data there.
constexpr std::uint32_t kAddFile = 0x00000002;
constexpr std::uint32_t kAddSubfolder = 0x00000004;
constexpr std::uint32_t kWriteAttributesAndExtended = 0x00000110;

// The fake reader looks paths up by exact text, so a check finds an object only if it asks with
// this very spelling.
const std::string kFolder = "C:\\Tarnwick";
const std::string kFile = "C:\\Tarnwick\\Tarnwick.ini";

// With inheritOnly set, the entry does not apply to the object that carries it, only to what is
// created inside. An empty sid stands for one that could not be read.
AccessEntry allow(const std::string& sid, std::uint32_t mask, bool inheritOnly = false) {
    return {AccessEntry::Kind::Allow, inheritOnly, sid, mask};
}

// Sets a successful read and leaves hasDacl at its default; only the NULL DACL row changes that.
// An empty owner stands for an object without one.
SecurityRead object(const std::string& owner, std::vector<AccessEntry> dacl, bool folder) {
    SecurityRead read;
    read.outcome = SecurityRead::Outcome::Read;
    read.folder = folder;
    read.owner = owner;
    read.dacl = std::move(dacl);
    return read;
}

// What only the system, the administrators and the user may change.
SecurityRead closed(bool folder) {
    // The user's Modify passes only because the checks run with kUser. Rows that need one more
    // entry append it to this list, so a finding comes from the appended entry alone.
    return object(kAdministrators,
                  {allow(kAdministrators, kFullControl), allow(kSystem, kFullControl),
                   allow(kUser, kModify), allow(kUsers, kReadAndExecute)},
                  folder);
}

// A folder an administrator makes directly under C:\ on Windows 10 or 11: it inherits Modify
// for Authenticated Users from C:\, and passes it on.
SecurityRead folderUnderSystemDrive() {
    // The inherit-only entry has to stay last: the data table's inherited() drops it with
    // pop_back() to get the list a file would inherit.
    return object(kAdministrators,
                  {allow(kAdministrators, kFullControl), allow(kSystem, kFullControl),
                   allow(kUsers, kReadAndExecute), allow(kAuthenticatedUsers, kModify),
                   allow(kCreatorOwner, kFullControl, true)},
                  true);
}

// Answers from two maps and keeps a log of what was asked. Tests fill the maps before a check and
// may read the log after it.
class FakeSecurityReader final : public SecurityReader {
public:
    std::map<std::string, SecurityRead> objects;
    // Where a link leads; any other path leads to itself.
    std::map<std::string, std::string> links;
    // Mutable because read() is const in the interface, yet has to log each path it is asked for.
    mutable std::vector<std::string> reads;

    SecurityRead read(const std::string& path) const override {
        // Logged before the lookup, so paths that turn out to be missing are in the log as well.
        reads.push_back(path);
        const auto found = objects.find(path);
        if (found != objects.end()) return found->second;
        // A path nobody entered counts as missing, not as failed. A failed read has to be put into
        // the map explicitly, as unreadableRightsFail does.
        SecurityRead missing;
        missing.outcome = SecurityRead::Outcome::Missing;
        return missing;
    }
    // Leaves the error code alone. A link entered with an empty target plays the system that
    // cannot tell where the path leads.
    std::string finalPath(const std::string& path, std::uint32_t&) const override {
        const auto link = links.find(path);
        return link == links.end() ? path : link->second;
    }
};

// For cases where both the folder and the file exist. The reader lives only for this call, so a
// test that needs its log cannot use this helper.
RightsCheck checkFile(const SecurityRead& folder, const SecurityRead& file) {
    FakeSecurityReader reader;
    reader.objects = {{kFolder, folder}, {kFile, file}};
    return checkWindowsPath(reader, kUser, kFile, PathKind::File);
}

}  // namespace

// Qt Test runs the slot ending in _data first and then the slot of the same name without that
// ending once for each row, so the two names have to change together.
class TestSecurityRules : public QObject {
    Q_OBJECT

private slots:
    // The settings file and its folder, as an elevated start finds them.
    void fileAndItsFolder_fakeSecurityReader_data() {
        QTest::addColumn<SecurityRead>("folder");
        QTest::addColumn<SecurityRead>("file");
        QTest::addColumn<bool>("fails");
        // This column and the two after it are read only where "fails" is true. Passing rows put
        // Unreadable and empty strings there just to fill the row.
        QTest::addColumn<RightsFinding::Problem>("problem");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("detail");
        using Problem = RightsFinding::Problem;
        const QString folder = QString::fromStdString(kFolder);
        const QString file = QString::fromStdString(kFile);
        const auto inherited = [] {
            SecurityRead read = folderUnderSystemDrive();
            read.folder = false;
            // A file inherits the folder's entries, without the inherit-only one.
            read.dacl.pop_back();
            return read;
        };

        QTest::newRow("only trusted SIDs may change them")
            << closed(true) << closed(false) << false << Problem::Unreadable << QString()
            << QString();
        // Neither the user nor the administrators have an entry here, and the row still passes:
        // the check asks who else may change the file, not whether the user can.
        QTest::newRow("TrustedInstaller owns the file and may change it")
            << closed(true)
            << object(kTrustedInstaller,
                      {allow(kTrustedInstaller, kFullControl), allow(kUsers, kReadAndExecute)},
                      false)
            << false << Problem::Unreadable << QString() << QString();
        // Folder and file are both open to Authenticated Users, and the finding names the folder.
        // The detail gives the SID and the mask as eight hexadecimal digits.
        QTest::newRow("folder under C:\\ with Authenticated Users' Modify inherited")
            << folderUnderSystemDrive() << inherited() << true << Problem::OthersMayChange << folder
            << QStringLiteral("S-1-5-11:0x001301BF");
        // Each offending entry is listed by itself in the order of the list, so 0x00000004 comes
        // before 0x00000002 and they are not merged into 0x00000006. The read and execute entry
        // for the same SID is left out.
        QTest::newRow("Users may add files and subfolders to the folder (Server)")
            << object(kAdministrators,
                      {allow(kAdministrators, kFullControl), allow(kSystem, kFullControl),
                       allow(kUsers, kReadAndExecute), allow(kUsers, kAddSubfolder),
                       allow(kUsers, kAddFile)},
                      true)
            << closed(false) << true << Problem::OthersMayChange << folder
            << QStringLiteral("S-1-5-32-545:0x00000004 S-1-5-32-545:0x00000002");
        QTest::newRow("NULL DACL on the file") << closed(true) <<
            [] {
                SecurityRead read = closed(false);
                // Windows lets everyone do everything where the list is NULL, while an empty list
                // lets nobody in. The entries look the same in both cases, so only this flag tells
                // them apart.
                read.hasDacl = false;
                read.dacl.clear();
                return read;
            }() << true << Problem::OthersMayChange
                                               << file << QStringLiteral("DACL=NULL");
        // The list names only administrators, but Windows lets an owner rewrite the list of their
        // own object, so a foreign owner is enough to fail.
        QTest::newRow("another user owns the file")
            << closed(true) << object(kOtherUser, {allow(kAdministrators, kFullControl)}, false)
            << true << Problem::ForeignOwner << file
            << QStringLiteral("owner=") + QString::fromStdString(kOtherUser);
        QTest::newRow("the file has no owner")
            << closed(true) << object({}, {allow(kAdministrators, kFullControl)}, false) << true
            << Problem::ForeignOwner << file << QStringLiteral("owner=(none)");
        QTest::newRow("CREATOR OWNER's inherit-only full control is ignored") << [] {
            SecurityRead read = closed(true);
            read.dacl.push_back(allow(kCreatorOwner, kFullControl, true));
            // Everyone's full control would be a finding if it applied to the folder itself. The
            // file passes by its own list, which does not have this entry.
            read.dacl.push_back(allow(kEveryone, kFullControl, true));
            return read;
        }() << closed(false) << false << Problem::Unreadable << QString() << QString();
        QTest::newRow("others may read and run")
            << closed(true)
            << object(kAdministrators,
                      {allow(kAdministrators, kFullControl), allow(kEveryone, kReadAndExecute),
                       allow(kAuthenticatedUsers, kReadAndExecute)},
                      false)
            << false << Problem::Unreadable << QString() << QString();
        QTest::newRow("an entry denying everyone everything is no fault") << closed(true) << [] {
            SecurityRead read = closed(false);
            // Has the SID and mask of the worst grant there is, so the row fails if the kind of
            // the entry is not looked at.
            read.dacl.push_back({AccessEntry::Kind::Deny, false, kEveryone, kFullControl});
            return read;
        }() << false << Problem::Unreadable << QString() << QString();
        QTest::newRow("others may change only attributes and extended attributes") << closed(true)
                                                                                   <<
            [] {
                SecurityRead read = closed(false);
                // The mask comes to 0x001200A9 | 0x00000110 = 0x001201B9, which has none of the
                // bits that change content, owner or list.
                read.dacl.push_back(
                    allow(kAuthenticatedUsers, kReadAndExecute | kWriteAttributesAndExtended));
                return read;
            }() << false << Problem::Unreadable << QString() << QString();
        QTest::newRow("OWNER RIGHTS under a trusted owner") << closed(true) << [] {
            SecurityRead read = closed(false);
            read.dacl.push_back(allow(kOwnerRights, kFullControl));
            return read;
        }() << false << Problem::Unreadable << QString() << QString();
        // Owner and entry are both at fault. The problem reported is the owner, and the detail
        // holds both, the owner first and the entry after a blank.
        QTest::newRow("OWNER RIGHTS under another user")
            << closed(true) << object(kOtherUser, {allow(kOwnerRights, kFullControl)}, false)
            << true << Problem::ForeignOwner << file
            << QStringLiteral("owner=") + QString::fromStdString(kOtherUser) +
                   QStringLiteral(" S-1-3-4:0x001F01FF");
        // A SID that could not be read cannot be matched with a trusted one, so its entry counts
        // as another's and shows as "(unknown)".
        QTest::newRow("an entry whose SID could not be read may write") << closed(true) << [] {
            SecurityRead read = closed(false);
            read.dacl.push_back(allow({}, kModify));
            return read;
        }() << true << Problem::OthersMayChange << file << QStringLiteral("(unknown):0x001301BF");
        // The counterpart of the row where both are open: with the folder closed, the same
        // inherited entries are reported on the file.
        QTest::newRow("the file is open, its folder is not")
            << closed(true) << inherited() << true << Problem::OthersMayChange << file
            << QStringLiteral("S-1-5-11:0x001301BF");
    }

    void fileAndItsFolder_fakeSecurityReader() {
        QFETCH(SecurityRead, folder);
        QFETCH(SecurityRead, file);
        QFETCH(bool, fails);
        const RightsCheck check = checkFile(folder, file);
        QVERIFY(check.exists);
        QCOMPARE(check.finding.has_value(), fails);
        // Without a finding there is nothing to compare, and reading check.finding below would be
        // undefined behaviour.
        if (!fails) return;
        QFETCH(RightsFinding::Problem, problem);
        QFETCH(QString, object);
        QFETCH(QString, detail);
        QCOMPARE(check.finding->problem, problem);
        QCOMPARE(QString::fromStdString(check.finding->object), object);
        QCOMPARE(QString::fromStdString(check.finding->detail), detail);
        QVERIFY(!check.finding->mends.empty());
    }

    // Any one of the rights that change what a file holds, or who may change it, is enough.
    void eachChangingRightFails_fakeSecurityReader_data() {
        // Each row is a single bit. The two generic rights are there because an entry may hold
        // them as they are, not yet mapped to file rights.
        QTest::addColumn<std::uint32_t>("mask");
        QTest::newRow("write data") << std::uint32_t{0x00000002};
        QTest::newRow("append data") << std::uint32_t{0x00000004};
        QTest::newRow("delete child") << std::uint32_t{0x00000040};
        QTest::newRow("delete") << std::uint32_t{0x00010000};
        QTest::newRow("write DAC") << std::uint32_t{0x00040000};
        QTest::newRow("write owner") << std::uint32_t{0x00080000};
        QTest::newRow("generic write") << std::uint32_t{0x40000000};
        QTest::newRow("generic all") << std::uint32_t{0x10000000};
    }

    void eachChangingRightFails_fakeSecurityReader() {
        QFETCH(std::uint32_t, mask);
        SecurityRead file = closed(false);
        // Joined with harmless rights, so the bit has to be tested within the mask: write data
        // gives 0x001200AB. Users already have a harmless entry in the list, so every entry has to
        // be looked at, not just the first for a SID.
        file.dacl.push_back(allow(kUsers, kReadAndExecute | mask));
        const RightsCheck check = checkFile(closed(true), file);
        QVERIFY(check.finding);
        QCOMPARE(check.finding->problem, RightsFinding::Problem::OthersMayChange);
    }

    // The commands say SIDs, which every language of Windows understands; a folder's rights are
    // passed on to what it holds, a file's are its own. Another SID's entries go, inherited or
    // not.
    void mendsTakeInheritanceAwayAndGrantTheTrustedSids_fakeSecurityReader() {
        const RightsCheck folder = checkFile(folderUnderSystemDrive(), closed(false));
        QVERIFY(folder.finding);
        // One command is enough, as the administrators own the folder already. S-1-5-11 is removed
        // by name, while the inherit-only CREATOR OWNER entry is not mentioned.
        QCOMPARE(
            folder.finding->mends,
            std::vector<std::string>{"icacls \"C:\\Tarnwick\" /inheritance:r /grant:r "
                                     "\"*S-1-5-32-544:(OI)(CI)F\" \"*S-1-5-18:(OI)(CI)F\" "
                                     "\"*S-1-5-21-1004336348-1177238915-682003330-1001:(OI)(CI)M\" "
                                     "\"*S-1-5-32-545:(OI)(CI)RX\" /remove:g *S-1-5-11"});

        // An entry of the file's own for another user is taken away; Users' is replaced by
        // the grant.
        SecurityRead file = closed(false);
        file.dacl.push_back(allow(kOtherUser, kModify));
        file.dacl.push_back(allow(kUsers, kModify));
        // Now the owner and two entries are at fault, yet there is one finding, and the owner
        // decides its problem.
        file.owner = kOtherUser;
        const RightsCheck own = checkFile(closed(true), file);
        QVERIFY(own.finding);
        QCOMPARE(own.finding->problem, RightsFinding::Problem::ForeignOwner);
        // The order counts: the owner is set first, then the rights. Users appear only in the
        // grant, because /grant:r replaces what they had; the other user gets no grant and so
        // needs /remove:g.
        QCOMPARE(own.finding->mends,
                 (std::vector<std::string>{
                     "icacls \"C:\\Tarnwick\\Tarnwick.ini\" /setowner *S-1-5-32-544",
                     "icacls \"C:\\Tarnwick\\Tarnwick.ini\" /inheritance:r /grant:r "
                     "\"*S-1-5-32-544:F\" \"*S-1-5-18:F\" "
                     "\"*S-1-5-21-1004336348-1177238915-682003330-1001:M\" \"*S-1-5-32-545:RX\" "
                     "/remove:g *S-1-5-21-1004336348-1177238915-682003330-1002"}));
    }

    // Nobody may put a missing file there later: the nearest folder that exists is judged, up
    // to the drive's root, where Authenticated Users may add subfolders.
    void missingFileIsJudgedByTheFolderThatWouldHoldIt_fakeSecurityReader() {
        FakeSecurityReader reader;
        reader.objects[kFolder] = closed(true);
        RightsCheck check = checkWindowsPath(reader, kUser, kFile, PathKind::File);
        // Missing is not a fault in itself: exists is false, and with a closed folder there is no
        // finding.
        QVERIFY(!check.exists);
        QVERIFY(!check.finding);

        reader.objects[kFolder] = folderUnderSystemDrive();
        check = checkWindowsPath(reader, kUser, kFile, PathKind::File);
        QVERIFY(!check.exists);
        QVERIFY(check.finding);
        QCOMPARE(check.finding->object, kFolder);

        reader.objects.clear();
        // Cleared so that the comparison at the end sees the reads of the last check only.
        reader.reads.clear();
        // Two entries for Authenticated Users: the one for adding subfolders applies to the root,
        // the Modify is inherit-only. The detail expected below therefore has 0x00000004 alone.
        reader.objects["C:\\"] = object(
            kTrustedInstaller,
            {allow(kAdministrators, kFullControl), allow(kSystem, kFullControl),
             allow(kAuthenticatedUsers, kAddSubfolder), allow(kAuthenticatedUsers, kModify, true)},
            true);
        check = checkWindowsPath(reader, kUser, "C:\\Tools\\bin\\server.exe", PathKind::File);
        QVERIFY(!check.exists);
        QVERIFY(check.finding);
        QCOMPARE(check.finding->object, std::string("C:\\"));
        QCOMPARE(check.finding->detail, std::string("S-1-5-11:0x00000004"));
        // The root's closing backslash is doubled, or it would escape the quote.
        QVERIFY(check.finding->mends.front().starts_with("icacls \"C:\\\\\" /inheritance:r"));
        // The check climbs one folder at a time and stops at the first that exists: the file, bin
        // and Tools are missing, the root answers.
        QCOMPARE(reader.reads, (std::vector<std::string>{"C:\\Tools\\bin\\server.exe",
                                                         "C:\\Tools\\bin", "C:\\Tools", "C:\\"}));
    }

    // Where a link or junction leads, the file and its folder there are judged as well.
    void linkIsJudgedWhereItLeads_fakeSecurityReader() {
        FakeSecurityReader reader;
        // Everything is closed except the folder the link leads to, so a finding can come from
        // nowhere else.
        reader.objects = {{kFolder, closed(true)},
                          {kFile, closed(false)},
                          {"D:\\Shared", folderUnderSystemDrive()},
                          {"D:\\Shared\\Tarnwick.ini", closed(false)}};
        reader.links[kFile] = "D:\\Shared\\Tarnwick.ini";
        const RightsCheck check = checkWindowsPath(reader, kUser, kFile, PathKind::File);
        QVERIFY(check.finding);
        QCOMPARE(check.finding->object, std::string("D:\\Shared"));

        // With that folder closed too, both ends of the link pass, which shows that a link as such
        // is no fault.
        reader.objects["D:\\Shared"] = closed(true);
        QVERIFY(!checkWindowsPath(reader, kUser, kFile, PathKind::File).finding);

        // Where the system cannot tell where it leads, the rights count as unread.
        reader.links[kFile] = "";
        const RightsCheck unknown = checkWindowsPath(reader, kUser, kFile, PathKind::File);
        QVERIFY(unknown.finding);
        QCOMPARE(unknown.finding->problem, RightsFinding::Problem::Unreadable);
    }

    void unreadableRightsFail_fakeSecurityReader() {
        FakeSecurityReader reader;
        reader.objects[kFolder] = closed(true);
        // A failed read must not be taken for a missing file, or the closed folder above it would
        // let the check pass.
        SecurityRead failed;
        failed.outcome = SecurityRead::Outcome::Failed;
        failed.errorCode = 5;
        reader.objects[kFile] = failed;
        const RightsCheck check = checkWindowsPath(reader, kUser, kFile, PathKind::File);
        QVERIFY(check.finding);
        QCOMPARE(check.finding->problem, RightsFinding::Problem::Unreadable);
        QCOMPARE(check.finding->object, kFile);
        QCOMPARE(check.finding->errorCode, 5u);
        // The error code is handed on as it was read, but no commands are offered for an object
        // whose rights are unknown.
        QVERIFY(check.finding->mends.empty());
    }

    // The executable's folder is judged alone: C:\ above it lets everyone add subfolders, which
    // changes nothing in it.
    void folderIsJudgedWithoutTheOneAboveIt_fakeSecurityReader() {
        FakeSecurityReader reader;
        // Open to Authenticated Users, so the check would report a finding if it judged the root
        // as well.
        reader.objects["C:\\"] = folderUnderSystemDrive();
        reader.objects[kFolder] = closed(true);
        const RightsCheck check = checkWindowsPath(reader, kUser, kFolder, PathKind::Folder);
        QVERIFY(check.exists);
        QVERIFY(!check.finding);
        // The log proves more than the absent finding does: the root was not even read.
        QCOMPARE(reader.reads, std::vector<std::string>{kFolder});
    }
};

// Makes a main() without an application object, which these tests do not need. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(TestSecurityRules)
#include "tst_securityrules.moc"
