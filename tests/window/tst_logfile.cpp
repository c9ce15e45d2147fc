// The log file beside the settings file, written by the real window through the real platform
// into a real folder; only the clocks are the test's: the window's, so that the file's lines can
// be told in full, and the log file's, so that its once-a-second look comes when the test says.
#include <chrono>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include "FakeClock.h"
#include "FileBytes.h"
#include "LogTexts.h"
#ifndef _WIN32
#include "Privileges.h"
#endif
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"
#include "platform/Elevation.h"
#include "platform/LogFile.h"

namespace {

#ifdef _WIN32
const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
const QByteArray kLineEnd = "\r\n";
#else
const QByteArray kByteOrderMark;
const QByteArray kLineEnd = "\n";
#endif
constexpr qint64 kMaxBytes = tarnwick::platform::kLogFileMaxBytes;
const QString kStamp = QStringLiteral("2026-12-15 12:00:00  ");

// One line of the file: the date and time, two blanks, the text, the line end.
QByteArray fileLine(const QString& text, const QString& stamp = kStamp) {
    return (stamp + text).toUtf8() + kLineEnd;
}

QByteArray fileLines(const QStringList& texts) {
    QByteArray bytes;
    for (const QString& text : texts) bytes += fileLine(text);
    return bytes;
}

QString notice(const QString& path, int code) {
    return QStringLiteral("无法写入日志文件：") + QDir::toNativeSeparators(path) +
           QStringLiteral("，错误码：") + QString::number(code);
}

QString turnOverNotice(const QString& path, int code) {
    return QStringLiteral("无法轮换日志文件：") + QDir::toNativeSeparators(path) +
           QStringLiteral("，错误码：") + QString::number(code);
}

// Fills the file at `path` up to one byte short of the bound with a line of its own, so that
// the next line turns it over. Returns what it added.
QByteArray fillUp(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::Append)) return {};
    const QByteArray padding = QByteArray(kMaxBytes - file.size() - 1, 'p') + '\n';
    return file.write(padding) == padding.size() ? padding : QByteArray();
}

// What may keep the log from being turned over while it is still written.
enum class TurnOverBlock { FolderAtTheOlderName, ReaderWithoutDeleteSharing };

class TurnOverBlocker {
public:
    TurnOverBlocker(TurnOverBlock kind, const QString& log) : kind_(kind), log_(log) {}
    TurnOverBlocker(const TurnOverBlocker&) = delete;
    TurnOverBlocker& operator=(const TurnOverBlocker&) = delete;
    ~TurnOverBlocker() { unblock(); }

    bool block() {
        switch (kind_) {
            case TurnOverBlock::FolderAtTheOlderName:
                QFile::remove(older());
                return QDir().mkdir(older());
            case TurnOverBlock::ReaderWithoutDeleteSharing:
#ifdef _WIN32
                // As a viewer that opens the file with .NET's FileShare.ReadWrite does.
                reader_ = CreateFileW(reinterpret_cast<const wchar_t*>(log_.utf16()), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
                return reader_ != INVALID_HANDLE_VALUE;
#else
                return false;
#endif
        }
        return false;
    }

    void unblock() {
        if (kind_ == TurnOverBlock::FolderAtTheOlderName) QDir().rmdir(older());
#ifdef _WIN32
        if (reader_ != INVALID_HANDLE_VALUE) CloseHandle(reader_);
        reader_ = INVALID_HANDLE_VALUE;
#endif
    }

private:
    QString older() const { return log_ + QStringLiteral(".1"); }

    TurnOverBlock kind_;
    QString log_;
#ifdef _WIN32
    HANDLE reader_ = INVALID_HANDLE_VALUE;
#endif
};

// The real log file of the real platform, told whether it runs elevated as makeSystemPlatform
// tells it, timed by a clock that the test drives.
std::unique_ptr<tarnwick::platform::LogFile> realLogFile(
    FakeClock*& looks, bool elevated = tarnwick::platform::runsElevated()) {
    auto clock = std::make_unique<FakeClock>();
    looks = clock.get();
    return tarnwick::platform::makeLogFile(std::move(clock), elevated);
}

// The real window on the real platform, with clocks the test sets: the window's and the log
// file's.
struct LoggingWindow {
    explicit LoggingWindow(const QString& executable = {}) {
        if (!executable.isEmpty()) platform.executablePath = executable;
        auto fake = std::make_unique<FakeClock>();
        clock = fake.get();
        platform.clock = std::move(fake);
        platform.logFile = realLogFile(looks);
        form = std::make_unique<TfrmMain>(platform.services());
    }

    // A file removed while the program runs is noticed at the first line after this.
    void waitForTheNextLook() { looks->pass(tarnwick::platform::kLogFileLookEvery); }

    // The log's new messages since the last call.
    QStringList newTexts() {
        const QStringList all = logTexts(*form);
        const QStringList fresh = all.mid(seen);
        seen = all.size();
        return fresh;
    }

    TestPlatform platform;
    FakeClock* clock = nullptr;
    FakeClock* looks = nullptr;
    std::unique_ptr<TfrmMain> form;
    qsizetype seen = 0;
};

#ifndef _WIN32
// A tmpfs of its own, as small as a file system can be: a disk that really fills. Root only.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : path_(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        mounted_ = ::mount("tarnwick-test", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=16k,mode=0755") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

    // Fills what is left with a file of its own; false if the disk did not fill.
    bool fill() {
        QFile filler(QFile::decodeName(path_) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        const QByteArray block(512, 'f');
        for (int i = 0; i < 1000; ++i) {
            if (filler.write(block) != block.size() || !filler.flush()) return true;
        }
        return false;
    }
    void empty() { QFile::remove(QFile::decodeName(path_) + QStringLiteral("/filler")); }

private:
    QByteArray path_;
    bool mounted_ = false;
};
#endif

enum class Obstacle { Folder, Fifo, FifoWithReader, ReadOnlyFolder, FullDisk, FileSizeLimit };

// Puts one obstacle at the log file's place and takes it away again.
class ObstacleAtTheLog {
public:
    ObstacleAtTheLog(Obstacle kind, TestPlatform& platform) : kind_(kind), platform_(platform) {}

    // Whether the obstacle can be made here; the test says why it skips otherwise.
    QString unavailable() {
#ifndef _WIN32
        if (kind_ == Obstacle::FullDisk) {
            if (::geteuid() != 0) return QStringLiteral("mounting a small tmpfs needs root");
            disk_.emplace(platform_.folder.filePath(QStringLiteral("disk")));
            if (!disk_->mounted()) return QStringLiteral("a tmpfs cannot be mounted here");
            platform_.executablePath = platform_.folder.filePath(QStringLiteral("disk/tarnwick"));
        }
        if (kind_ == Obstacle::ReadOnlyFolder) {
            if (::chmod(folder().constData(), 0755) != 0)
                return QStringLiteral("the temporary folder's permissions cannot be changed");
            const ActAsNobody nobody;
            if (::access(folder().constData(), X_OK) != 0)
                return QStringLiteral("the temporary folder cannot be reached by the user nobody");
        }
#endif
        return {};
    }

    void block() {
        // The others stand in the file's place; these two stop it from growing.
        if (kind_ != Obstacle::FileSizeLimit && kind_ != Obstacle::FullDisk)
            QFile::remove(platform_.logPath());
#ifndef _WIN32
        const QByteArray log = QFile::encodeName(platform_.logPath());
#endif
        switch (kind_) {
            case Obstacle::Folder:
                QVERIFY(QDir().mkdir(platform_.logPath()));
                break;
#ifndef _WIN32
            case Obstacle::Fifo:
                QVERIFY(::mkfifo(log.constData(), 0666) == 0);
                break;
            case Obstacle::FifoWithReader:
                QVERIFY(::mkfifo(log.constData(), 0666) == 0);
                reader_ = ::open(log.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                QVERIFY(reader_ >= 0);
                break;
            case Obstacle::ReadOnlyFolder:
                QVERIFY(::chmod(folder().constData(), 0555) == 0);
                nobody_.emplace();
                break;
            case Obstacle::FullDisk: {
                // A tmpfs gives room by the page: a file's last page is filled up with a line of
                // its own, so that the next line needs a page that is not there.
                const qint64 page = ::sysconf(_SC_PAGESIZE);
                if (const qint64 size = QFileInfo(platform_.logPath()).size(); size % page != 0) {
                    padding_ = QByteArray(page - size % page - 1, 'p') + '\n';
                    QFile file(platform_.logPath());
                    QVERIFY(file.open(QIODevice::Append));
                    QCOMPARE(file.write(padding_), padding_.size());
                }
                QVERIFY(disk_->fill());
                break;
            }
            case Obstacle::FileSizeLimit:
                // A line is cut in the middle, as a disk that fills during a write cuts it.
                sizeLimit_.emplace(QFileInfo(platform_.logPath()).size() + 10);
                break;
#endif
            default:
                QFAIL("no such obstacle here");
        }
    }

    void unblock() {
        switch (kind_) {
            case Obstacle::Folder:
                QVERIFY(QDir().rmdir(platform_.logPath()));
                break;
#ifndef _WIN32
            case Obstacle::FifoWithReader: {
                // Nothing reached whoever reads the FIFO.
                char byte = 0;
                QVERIFY(::read(reader_, &byte, 1) <= 0);
                ::close(reader_);
                reader_ = -1;
                QVERIFY(QFile::remove(platform_.logPath()));
                break;
            }
            case Obstacle::Fifo:
                QVERIFY(QFile::remove(platform_.logPath()));
                break;
            case Obstacle::ReadOnlyFolder:
                nobody_.reset();
                QVERIFY(::chmod(folder().constData(), 0755) == 0);
                break;
            case Obstacle::FullDisk:
                disk_->empty();
                break;
            case Obstacle::FileSizeLimit:
                sizeLimit_.reset();
                break;
#endif
            default:
                QFAIL("no such obstacle here");
        }
    }

    ~ObstacleAtTheLog() {
#ifndef _WIN32
        nobody_.reset();
        sizeLimit_.reset();
        if (reader_ >= 0) ::close(reader_);
        ::chmod(folder().constData(), 0700);
#endif
    }
    ObstacleAtTheLog(const ObstacleAtTheLog&) = delete;
    ObstacleAtTheLog& operator=(const ObstacleAtTheLog&) = delete;

    // What the test itself added to the log file.
    QByteArray padding() const { return padding_; }

private:
    QByteArray folder() const { return QFile::encodeName(QFileInfo(platform_.logPath()).path()); }

    Obstacle kind_;
    TestPlatform& platform_;
#ifndef _WIN32
    std::optional<SmallDisk> disk_;
    std::optional<ActAsNobody> nobody_;
    std::optional<FileSizeLimit> sizeLimit_;
    int reader_ = -1;
#endif
    QByteArray padding_;
};

// What may stand at the log's name that is not the program's to write.
enum class Stranger { LinkToAFile, DanglingLink, OtherUsersFile };

#ifdef _WIN32
constexpr int kLinkRefused = ERROR_CANT_ACCESS_FILE;
constexpr int kOwnerRefused = ERROR_ACCESS_DENIED;

// Wine's CreateSymbolicLinkW reports success and makes nothing: only a reparse point that is
// there counts.
bool makeLink(const QString& link, const QString& target) {
    const auto* name = reinterpret_cast<const wchar_t*>(link.utf16());
    if (!CreateSymbolicLinkW(name, reinterpret_cast<const wchar_t*>(target.utf16()),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    const DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
#else
constexpr int kLinkRefused = ELOOP;
constexpr int kOwnerRefused = EPERM;

bool makeLink(const QString& link, const QString& target) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}
#endif

// Gives the file to someone else: on Linux a second local user made for the test, on Windows
// the group Users (neither this user, the Administrators nor SYSTEM). Empty, or why it cannot.
class OtherOwner {
public:
    QString giveAway(const QString& path) {
#ifdef _WIN32
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID users = nullptr;
        if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS,
                                      0, 0, 0, 0, 0, 0, &users))
            return QStringLiteral("no SID for Users");
        std::wstring wide = path.toStdWString();
        DWORD result =
            SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, users,
                                  nullptr, nullptr, nullptr);
        // Wine reports success and keeps no owner but the user: the owner read back decides.
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (result == ERROR_SUCCESS)
            result = GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                           &owner, nullptr, nullptr, nullptr, &descriptor);
        const bool given = result == ERROR_SUCCESS && EqualSid(owner, users);
        if (descriptor) LocalFree(descriptor);
        FreeSid(users);
        if (!given) return QStringLiteral("the file's owner cannot be changed here (Wine)");
#else
        if (::geteuid() != 0) return QStringLiteral("making a second user needs root");
        user_.emplace();
        if (!user_->valid()) return QStringLiteral("useradd failed");
        if (::chown(QFile::encodeName(path).constData(), user_->uid(), user_->gid()) != 0)
            return QStringLiteral("chown failed");
#endif
        return {};
    }

private:
#ifndef _WIN32
    std::optional<SecondUser> user_;
#endif
};

}  // namespace

Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(TurnOverBlock)
Q_DECLARE_METATYPE(Stranger)

class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void fileIsNamedAfterTheSettingsFile_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("log");
        QTest::newRow("Windows executable") << "C:/Tarnwick/Tarnwick.exe"
                                            << "C:/Tarnwick/Tarnwick.log";
        QTest::newRow("Linux executable without extension") << "/srv/build/tarnwick"
                                                            << "/srv/build/tarnwick.log";
        QTest::newRow("dot in a folder's name") << "/opt/v1.2/tarnwick"
                                                << "/opt/v1.2/tarnwick.log";
        QTest::newRow("Chinese names") << "/opt/程序 目录/看门狗.exe"
                                       << "/opt/程序 目录/看门狗.log";
    }
    void fileIsNamedAfterTheSettingsFile() {
        QFETCH(QString, executable);
        QFETCH(QString, log);
        TestPlatform platform;
        platform.executablePath = executable;
        const TfrmMain window(platform.services());
        QCOMPARE(window.GetLogFileName(), log);
    }

    // The creation sequence's lines and every later one, in the window's order and with its
    // text; a new file on Windows starts with a byte-order mark, and lines end as the system's do.
    void everyLineOfTheWindowGoesToTheFile_fakeClock() {
        LoggingWindow logging;
        TfrmMain& window = *logging.form;
        window.FormCreate();
        const QStringList created = logging.newTexts();
        QVERIFY(created.size() >= 2);  // the start line and the first SQL Server pass
        QByteArray expected = kByteOrderMark + fileLines(created);
        QCOMPARE(readBytes(logging.platform.logPath()), expected);

        window.AddLog(QStringLiteral("第一行\n第二行\r\n第三行"));
        logging.clock->localNow = {23, 59, 59, 2026, 12, 31};
        window.AddLog(QStringLiteral("年末"));
        logging.clock->localNow = {0, 0, 0, 2027, 1, 1};
        window.AddLog(QStringLiteral("new year"));
        logging.clock->localNow = {9, 5, 7, 2027, 1, 1};
        window.AddLog(QString());

        // A line break in a message is U+2028 in the file as in the window: one line an entry.
        const QString lineBreak(QChar::LineSeparator);
        QCOMPARE(logging.newTexts().constFirst(), QStringLiteral("第一行") + lineBreak +
                                                      QStringLiteral("第二行") + lineBreak +
                                                      QStringLiteral("第三行"));
        expected += fileLine(QStringLiteral("第一行") + lineBreak + QStringLiteral("第二行") +
                             lineBreak + QStringLiteral("第三行"));
        expected += fileLine(QStringLiteral("年末"), QStringLiteral("2026-12-31 23:59:59  "));
        expected += fileLine(QStringLiteral("new year"), QStringLiteral("2027-01-01 00:00:00  "));
        expected += fileLine(QString(), QStringLiteral("2027-01-01 09:05:07  "));
        QCOMPARE(readBytes(logging.platform.logPath()), expected);
    }

    // The system's clock gives the date with the time, read in one go.
    void realClockStampsTheDateAndTime() {
        TestPlatform platform;
        TfrmMain window(platform.services());
        const QDateTime before = QDateTime::currentDateTime();
        window.AddLog(QStringLiteral("now"));
        const QDateTime after = QDateTime::currentDateTime();
        const QByteArray bytes = readBytes(platform.logPath()).mid(kByteOrderMark.size());
        QVERIFY2(bytes.endsWith("  now" + kLineEnd), bytes.constData());
        const QDateTime stamped =
            QDateTime::fromString(QString::fromUtf8(bytes.left(19)), Qt::ISODate);
        QVERIFY2(stamped.isValid(), bytes.constData());
        QVERIFY(stamped >= before.addMSecs(-before.time().msec()));
        QVERIFY(stamped <= after);
        // The window's line shows the same moment's time.
        QCOMPARE(logLines(window).constLast(), QString::fromUtf8(bytes.mid(11)).trimmed());
    }

    // A file that is there already is appended to, as it is; a second run adds its lines after
    // the first run's.
    void existingFileIsAppendedTo() {
        LoggingWindow logging;
        const QByteArray earlier = "2026-12-14 08:00:00  earlier\n";
        writeBytes(logging.platform.logPath(), earlier);
        logging.form->AddLog(QStringLiteral("one"));
        logging.form = std::make_unique<TfrmMain>(logging.platform.services());
        logging.form->AddLog(QStringLiteral("two"));
        QCOMPARE(readBytes(logging.platform.logPath()),
                 earlier + fileLines({QStringLiteral("one"), QStringLiteral("two")}));
    }

    // A file removed while the program runs (by hand, to start afresh) is started anew.
    void removedFileIsStartedAnew() {
#ifdef _WIN32
        QSKIP(
            "Wine keeps a removed file at its name while a handle is open and reports no "
            "pending delete on that handle; Windows does, so only Windows can show this");
#endif
        LoggingWindow logging;
        logging.form->AddLog(QStringLiteral("before"));
        QVERIFY(QFile::remove(logging.platform.logPath()));
        logging.waitForTheNextLook();
        logging.form->AddLog(QStringLiteral("after"));
        QCOMPARE(readBytes(logging.platform.logPath()),
                 kByteOrderMark + fileLine(QStringLiteral("after")));
        QCOMPARE(logging.newTexts(), (QStringList{"before", "after"}));
    }

    // A file renamed away (as a log rotation does) is let go of at the next look, full or not;
    // the file is started anew at its own name, and nothing is turned over.
    void fileRenamedAwayIsWrittenOnUntilFull() {
        LoggingWindow logging;
        const QString log = logging.platform.logPath();
        const QString moved = log + QStringLiteral(".moved");
        logging.form->AddLog(QStringLiteral("a"));
        QVERIFY(QFile::rename(log, moved));
        logging.form->AddLog(QStringLiteral("b"));
        QByteArray expected =
            kByteOrderMark + fileLines({QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(readBytes(moved), expected);
        const QByteArray padding = QByteArray(kMaxBytes - expected.size() - 1, 'p') + '\n';
        {
            QFile file(moved);
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write(padding), padding.size());
        }
        // What others add to the file is seen when it is looked at.
        logging.waitForTheNextLook();
        logging.form->AddLog(QStringLiteral("c"));
        QCOMPARE(readBytes(moved), expected + padding);
        QCOMPARE(readBytes(log), kByteOrderMark + fileLine(QStringLiteral("c")));
        QVERIFY(!QFile::exists(log + QStringLiteral(".1")));
        QCOMPARE(logging.newTexts(), (QStringList{"a", "b", "c"}));
    }

    // A turn-over that fails loses no line: the file goes on past the bound, the window says so
    // once, and the turn-over is tried again a minute later; once it succeeds, a failure is
    // told anew.
    void turnOverThatFailsLosesNoLine_data() {
        QTest::addColumn<TurnOverBlock>("block");
        QTest::addColumn<int>("code");
#ifdef _WIN32
        QTest::newRow("a folder at the turned-over file's name")
            << TurnOverBlock::FolderAtTheOlderName << int(ERROR_ACCESS_DENIED);
        QTest::newRow("a reader holding the file without delete sharing")
            << TurnOverBlock::ReaderWithoutDeleteSharing << int(ERROR_SHARING_VIOLATION);
#else
        QTest::newRow("a folder at the turned-over file's name")
            << TurnOverBlock::FolderAtTheOlderName << EISDIR;
#endif
    }
    void turnOverThatFailsLosesNoLine() {
        QFETCH(TurnOverBlock, block);
        QFETCH(int, code);
        LoggingWindow logging;
        TfrmMain& window = *logging.form;
        const QString log = logging.platform.logPath();
        const QString older = log + QStringLiteral(".1");
        window.AddLog(QStringLiteral("a"));
        QByteArray expected = kByteOrderMark + fileLine(QStringLiteral("a"));
        const QByteArray padding = fillUp(log);
        QVERIFY(!padding.isEmpty());
        expected += padding;
        // What the test added is seen at the next look.
        logging.waitForTheNextLook();
        TurnOverBlocker blocker(block, log);
        QVERIFY(blocker.block());

        window.AddLog(QStringLiteral("b"));
        window.AddLog(QStringLiteral("c"));
        // Not tried again at every look for the file, nor told again.
        logging.waitForTheNextLook();
        window.AddLog(QStringLiteral("d"));
        QCOMPARE(logging.newTexts(), (QStringList{"a", "b", turnOverNotice(log, code), "c", "d"}));
        expected += fileLines({QStringLiteral("b"), turnOverNotice(log, code), QStringLiteral("c"),
                               QStringLiteral("d")});

        // Let go, but tried again only once the minute is up.
        blocker.unblock();
        window.AddLog(QStringLiteral("e"));
        expected += fileLine(QStringLiteral("e"));
        QCOMPARE(readBytes(log), expected);
        QVERIFY(!QFileInfo::exists(older));
        logging.looks->pass(tarnwick::platform::kLogFileTurnOverRetryEvery);
        window.AddLog(QStringLiteral("f"));
        QCOMPARE(readBytes(older), expected);
        QCOMPARE(readBytes(log), kByteOrderMark + fileLine(QStringLiteral("f")));
        QCOMPARE(logging.newTexts(), (QStringList{"e", "f"}));

        // After a turn-over that succeeded, the next failure is told again.
        QVERIFY(!fillUp(log).isEmpty());
        logging.waitForTheNextLook();
        QVERIFY(blocker.block());
        window.AddLog(QStringLiteral("g"));
        window.AddLog(QStringLiteral("h"));
        blocker.unblock();
        QCOMPARE(logging.newTexts(), (QStringList{"g", turnOverNotice(log, code), "h"}));
        QVERIFY(readBytes(log).endsWith(
            fileLines({QStringLiteral("g"), turnOverNotice(log, code), QStringLiteral("h")})));
    }

    // A file moved away while open (by mv; on Windows, as Explorer's delete moves it into the
    // Recycle Bin) is let go of at the next look: the path is opened anew, whether nothing or
    // another file stands there now, and the moved file gets no more lines.
    void fileMovedAwayIsLetGoOf_data() {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QByteArray>("theirs");  // what stands at the path, if anything
        QTest::newRow(
            "renamed away, nothing in its place (the Recycle Bin itself only Windows "
            "shows)")
            << false << QByteArray();
        QTest::newRow("renamed away, another file put in its place")
            << true << QByteArray("2026-12-14 08:00:00  another file\n");
    }
    void fileMovedAwayIsLetGoOf() {
        QFETCH(bool, replaced);
        QFETCH(QByteArray, theirs);
        LoggingWindow logging;
        TfrmMain& window = *logging.form;
        const QString log = logging.platform.logPath();
        const QString moved = logging.platform.folder.filePath(QStringLiteral("moved away.log"));
        window.AddLog(QStringLiteral("a"));
        QVERIFY(QFile::rename(log, moved));
        if (replaced) writeBytes(log, theirs);
        // Until the next look the open file is written, wherever it is.
        window.AddLog(QStringLiteral("b"));
        logging.waitForTheNextLook();
        window.AddLog(QStringLiteral("c"));
        window.AddLog(QStringLiteral("d"));
        QCOMPARE(readBytes(moved),
                 kByteOrderMark + fileLines({QStringLiteral("a"), QStringLiteral("b")}));
        const QByteArray start = replaced ? theirs : kByteOrderMark;
        QCOMPARE(readBytes(log), start + fileLines({QStringLiteral("c"), QStringLiteral("d")}));
        QCOMPARE(logging.newTexts(), (QStringList{"a", "b", "c", "d"}));
    }

    void turnsOverBeforeALinePassesOneMebibyte_data() {
        QTest::addColumn<qint64>("room");  // what the file lacks of 1 MiB before the line
        QTest::addColumn<bool>("turnsOver");
        const qint64 line = fileLine(QStringLiteral("x")).size();
        QTest::newRow("the line fills the file exactly") << line << false;
        QTest::newRow("the line would pass it by one byte") << line - 1 << true;
        QTest::newRow("the file is full") << qint64(0) << true;
        QTest::newRow("the file is past it already") << qint64(-1000) << true;
    }
    void turnsOverBeforeALinePassesOneMebibyte() {
        QFETCH(qint64, room);
        QFETCH(bool, turnsOver);
        LoggingWindow logging;
        const QString log = logging.platform.logPath();
        const QString older = log + QStringLiteral(".1");
        QByteArray earlier(kMaxBytes - room - 1, 'o');
        earlier += '\n';
        writeBytes(log, earlier);
        const QByteArray olderStill = "an older turned-over file\n";
        writeBytes(older, olderStill);

        logging.form->AddLog(QStringLiteral("x"));
        if (turnsOver) {
            QCOMPARE(readBytes(older), earlier);
            QCOMPARE(readBytes(log), kByteOrderMark + fileLine(QStringLiteral("x")));
        } else {
            QCOMPARE(readBytes(older), olderStill);
            QCOMPARE(readBytes(log), earlier + fileLine(QStringLiteral("x")));
            QCOMPARE(QFileInfo(log).size(), kMaxBytes);
        }
        QCOMPARE(logging.newTexts(), QStringList{QStringLiteral("x")});
    }

    // At the start, before the creation sequence's first line lands in it.
    void tooBigFileIsTurnedOverAtStartUp() {
        LoggingWindow logging;
        const QString log = logging.platform.logPath();
        const QByteArray tooBig(kMaxBytes + 4096, 'o');
        writeBytes(log, tooBig);
        logging.form->FormCreate();
        QCOMPARE(readBytes(log + QStringLiteral(".1")), tooBig);
        QCOMPARE(readBytes(log), kByteOrderMark + fileLines(logging.newTexts()));
    }

    // Long enough to turn over twice: no file passes 1 MiB, the older one is full, and not one
    // line is lost at the turn.
    void keepsTwoFilesOfAtMostOneMebibyte() {
        LoggingWindow logging;
        const QString log = logging.platform.logPath();
        const QString padding(60, QLatin1Char('p'));
        const qint64 lineSize = fileLine(QStringLiteral("000000 ") + padding).size();
        const int lines = static_cast<int>(2 * kMaxBytes / lineSize) + 500;
        for (int i = 0; i < lines; ++i)
            logging.form->AddLog(QStringLiteral("%1 ").arg(i, 6, 10, QLatin1Char('0')) + padding);

        const QByteArray newer = readBytes(log);
        const QByteArray older = readBytes(log + QStringLiteral(".1"));
        QVERIFY(newer.size() <= kMaxBytes);
        QVERIFY(older.size() <= kMaxBytes);
        QVERIFY(older.size() + lineSize > kMaxBytes);
        QVERIFY(newer.startsWith(kByteOrderMark));
        QVERIFY(older.startsWith(kByteOrderMark));
        const QList<QByteArray> olderLines =
            older.mid(kByteOrderMark.size()).chopped(kLineEnd.size()).split('\n');
        const QList<QByteArray> newerLines =
            newer.mid(kByteOrderMark.size()).chopped(kLineEnd.size()).split('\n');
        const auto number = [&](const QByteArray& line) {
            return line.mid(kStamp.toUtf8().size(), 6).toInt();
        };
        QCOMPARE(number(newerLines.constLast()), lines - 1);
        QCOMPARE(number(newerLines.constFirst()), number(olderLines.constLast()) + 1);
        QCOMPARE(number(olderLines.constLast()) - number(olderLines.constFirst()) + 1,
                 olderLines.size());
    }

    // A link at the log's name is never followed, whoever runs the program: lines of a root
    // Tarnwick would land in any file the link names, or make one where it points. While elevated
    // a file that someone else owns is refused too (that user could make it a hard link to
    // anything); as a plain user it is written as any file the user may write.
    void fileThatIsNotTheProgramsIsRefused_data() {
        QTest::addColumn<Stranger>("stranger");
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<int>("code");  // 0: written
        QTest::newRow("a link to another file, elevated")
            << Stranger::LinkToAFile << true << kLinkRefused;
        QTest::newRow("a link to another file, not elevated")
            << Stranger::LinkToAFile << false << kLinkRefused;
        QTest::newRow("a link that leads nowhere, elevated")
            << Stranger::DanglingLink << true << kLinkRefused;
        QTest::newRow("another user's file, elevated")
            << Stranger::OtherUsersFile << true << kOwnerRefused;
        QTest::newRow("another user's file, not elevated")
            << Stranger::OtherUsersFile << false << 0;
    }
    void fileThatIsNotTheProgramsIsRefused() {
        QFETCH(Stranger, stranger);
        QFETCH(bool, elevated);
        QFETCH(int, code);
        LoggingWindow logging;
        logging.form.reset();
        logging.platform.logFile = realLogFile(logging.looks, elevated);
        logging.form = std::make_unique<TfrmMain>(logging.platform.services());
        const QString log = logging.platform.logPath();
        const QString target = logging.platform.folder.filePath(QStringLiteral("elsewhere.log"));
        const QByteArray theirs = "2026-12-14 08:00:00  someone else's line\n";
        OtherOwner owner;
        switch (stranger) {
            case Stranger::LinkToAFile:
                writeBytes(target, theirs);
                if (!makeLink(log, target)) QSKIP("no symbolic link can be made here (Wine)");
                break;
            case Stranger::DanglingLink:
                if (!makeLink(log, target)) QSKIP("no symbolic link can be made here (Wine)");
                break;
            case Stranger::OtherUsersFile:
                writeBytes(log, theirs);
                if (const QString why = owner.giveAway(log); !why.isEmpty()) QSKIP(qPrintable(why));
                break;
        }

        logging.form->AddLog(QStringLiteral("a"));
        logging.form->AddLog(QStringLiteral("b"));

        if (code == 0) {
            QCOMPARE(logging.newTexts(), (QStringList{"a", "b"}));
            QCOMPARE(readBytes(log),
                     theirs + fileLines({QStringLiteral("a"), QStringLiteral("b")}));
            return;
        }
        QCOMPARE(logging.newTexts(), (QStringList{"a", notice(log, code), "b"}));
        switch (stranger) {
            case Stranger::LinkToAFile:
                QCOMPARE(readBytes(target), theirs);
                QVERIFY(QFileInfo(log).isSymLink());
                break;
            case Stranger::DanglingLink:
                QVERIFY(!QFileInfo::exists(target));
                QVERIFY(QFileInfo(log).isSymLink());
                break;
            case Stranger::OtherUsersFile:
                QCOMPARE(readBytes(log), theirs);
                break;
        }
    }

#ifndef _WIN32
    // The umask only takes rights away: 0644 for a new log whatever it is, so that nobody but
    // its owner may write it (umask 000 would give the usual 0666 to anyone).
    void newFileIsWritableByItsOwnerOnly_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        QTest::newRow("umask 000") << 0 << 0644;
        QTest::newRow("umask 022") << 022 << 0644;
        QTest::newRow("umask 077, stricter, is kept") << 077 << 0600;
    }
    void newFileIsWritableByItsOwnerOnly() {
        QFETCH(int, umask);
        QFETCH(int, mode);
        LoggingWindow logging;
        const mode_t before = ::umask(static_cast<mode_t>(umask));
        logging.form->AddLog(QStringLiteral("a"));
        ::umask(before);
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(logging.platform.logPath()).constData(), &status) == 0);
        QCOMPARE(status.st_mode & 07777, static_cast<mode_t>(mode));
    }
#endif

    void unwritableFileIsToldOnceUntilALineIsWritten_data() {
        QTest::addColumn<Obstacle>("obstacle");
        QTest::addColumn<int>("code");
        // Whether the obstacle can be put up again once the file has been opened.
        QTest::addColumn<bool>("again");
#ifdef _WIN32
        // Wine keeps no access rights of its own, cannot fill a disk, and Windows has no FIFO in
        // its file system: only folders can stand in the way there. A file the program holds
        // open stays at its name under Wine after it is removed, so no folder can take its place
        // a second time.
        QTest::newRow("a folder at the file's name") << Obstacle::Folder << 5 << false;
#else
        QTest::newRow("a folder at the file's name") << Obstacle::Folder << EISDIR << true;
        QTest::newRow("a FIFO at the file's name, nobody reading")
            << Obstacle::Fifo << ENXIO << true;
        QTest::newRow("a FIFO at the file's name, somebody reading")
            << Obstacle::FifoWithReader << ENXIO << true;
        QTest::newRow("a read-only folder, acting as nobody")
            << Obstacle::ReadOnlyFolder << EACCES << true;
        QTest::newRow("a full disk (a small tmpfs)") << Obstacle::FullDisk << ENOSPC << true;
        QTest::newRow("the file-size limit cutting a line")
            << Obstacle::FileSizeLimit << EFBIG << true;
#endif
    }
    void unwritableFileIsToldOnceUntilALineIsWritten() {
        QFETCH(Obstacle, obstacle);
        QFETCH(int, code);
        QFETCH(bool, again);
        LoggingWindow logging;
        ObstacleAtTheLog at(obstacle, logging.platform);
        if (const QString why = at.unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        // Made again: the full disk moves the executable onto it.
        logging.form = std::make_unique<TfrmMain>(logging.platform.services());
        TfrmMain& window = *logging.form;
        const QString log = logging.platform.logPath();
#ifndef _WIN32
        // A blocking open of the FIFO would never return; this ends the test instead.
        ::alarm(60);
        const auto disarm = qScopeGuard([] { ::alarm(0); });
#endif
        at.block();
        window.AddLog(QStringLiteral("a"));
        window.AddLog(QStringLiteral("b"));
        at.unblock();
        QCOMPARE(logging.newTexts(), (QStringList{"a", notice(log, code), "b"}));
        QVERIFY(!QFile::exists(log) || readBytes(log).isEmpty());

        // The next line that is written is in the file, and the window stays quiet.
        window.AddLog(QStringLiteral("c"));
        QCOMPARE(logging.newTexts(), QStringList{QStringLiteral("c")});
        const QByteArray written = kByteOrderMark + fileLine(QStringLiteral("c"));
        QCOMPARE(readBytes(log), written);

        if (!again) return;
        // After that success the window tells a failure once more.
        at.block();
        logging.waitForTheNextLook();
        window.AddLog(QStringLiteral("d"));
        window.AddLog(QStringLiteral("e"));
        at.unblock();
        QCOMPARE(logging.newTexts(), (QStringList{"d", notice(log, code), "e"}));
        // Where the file stayed, it holds no part of a line.
        if (obstacle == Obstacle::FileSizeLimit || obstacle == Obstacle::FullDisk)
            QCOMPARE(readBytes(log), written + at.padding());
        else
            QVERIFY(!QFile::exists(log) || readBytes(log).isEmpty());
    }
};

TARNWICK_TEST_MAIN(TestLogFile)
#include "tst_logfile.moc"
