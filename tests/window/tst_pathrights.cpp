// The window started with the administrator's rights refuses the programs that another user
// could have changed. On Linux on real files with real rights, against a second local user
// that the test makes; under Wine, which shows only Unix owners and modes as Windows rights and
// gives a Windows program no way to set them, over a security reader of the test's own (the
// real reader and rules on such Unix rights are tested in tst_win_pathrights).
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

#ifndef _WIN32
#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include "TestMain.h"
#include "WindowUnderTest.h"
#include "app/StatusLine.h"
#include "platform/PathRights.h"
#ifdef _WIN32
#include "platform/SecurityRules.h"
#endif

using tarnwick::platform::PathKind;
using tarnwick::platform::PathRights;
using tarnwick::platform::RightsCheck;

namespace {

const QString kSleeper = QStringLiteral(SLEEPER_PATH);

// Answers every box that opens while it lives, and keeps what they showed.
class BoxAnswerer {
public:
    BoxAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            texts.append(box->text());
            icons.append(box->icon());
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start();
    }
    QStringList texts;
    QList<QMessageBox::Icon> icons;

private:
    QTimer timer_;
};

// The system's rights, with a say on whether the process runs elevated.
class ElevationSaid final : public PathRights {
public:
    ElevationSaid(std::unique_ptr<PathRights> rights, bool elevated)
        : rights_(std::move(rights)), elevated_(elevated) {}
    bool elevated() const override { return elevated_; }
    RightsCheck check(const std::string& path, PathKind kind) const override {
        return rights_->check(path, kind);
    }

private:
    std::unique_ptr<PathRights> rights_;
    bool elevated_;
};

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

bool copyProgram(const QString& to) {
    if (!QDir().mkpath(QFileInfo(to).path())) return false;
    return QFile::copy(kSleeper, to) &&
           QFile::setPermissions(to, QFile::permissions(kSleeper) | QFile::ExeOwner);
}

QString startLine(const QString& path) { return QStringLiteral("已启动 EXE：") + path; }

bool hasLineStartingWith(const QStringList& lines, const QString& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& line) { return line.startsWith(start); });
}

QStringList rightsLines(const QStringList& lines) {
    QStringList found;
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("权限不安全：")) ||
            line.startsWith(QStringLiteral("警告：权限不安全：")))
            found.append(line);
    return found;
}

#ifdef _WIN32

// The rules over a reader of the test's own, on the real files: Wine keeps no rights to read.
// What exists is the administrators' and the user's alone, but for the paths opened, which
// Authenticated Users may modify, as a folder made directly under C:\\ lets them.
class TestReaderRights final : public PathRights {
public:
    explicit TestReaderRights(bool elevated) : elevated_(elevated) {}
    void openToOthers(const QString& path) { open_.insert(key(path)); }

    bool elevated() const override { return elevated_; }
    RightsCheck check(const std::string& path, PathKind kind) const override {
        // In the system's own form, as GetFullPathNameW gives it to the real rules.
        const QString full = QDir::toNativeSeparators(QString::fromStdString(path));
        return tarnwick::platform::checkWindowsPath(reader_, kUser, full.toStdString(), kind);
    }

private:
    static constexpr const char* kUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

    class Reader final : public tarnwick::platform::SecurityReader {
    public:
        explicit Reader(const std::set<QString>& open) : open_(open) {}
        tarnwick::platform::SecurityRead read(const std::string& path) const override {
            using tarnwick::platform::AccessEntry;
            tarnwick::platform::SecurityRead read;
            const QFileInfo file(QString::fromStdString(path));
            if (!file.exists()) {
                read.outcome = tarnwick::platform::SecurityRead::Outcome::Missing;
                return read;
            }
            read.outcome = tarnwick::platform::SecurityRead::Outcome::Read;
            read.folder = file.isDir();
            read.owner = "S-1-5-32-544";
            read.dacl = {{AccessEntry::Kind::Allow, false, "S-1-5-32-544", 0x001F01FF},
                         {AccessEntry::Kind::Allow, false, "S-1-5-18", 0x001F01FF},
                         {AccessEntry::Kind::Allow, false, kUser, 0x001301BF},
                         {AccessEntry::Kind::Allow, false, "S-1-5-32-545", 0x001200A9}};
            if (open_.contains(key(QString::fromStdString(path))))
                read.dacl.push_back({AccessEntry::Kind::Allow, false, "S-1-5-11", 0x001301BF});
            return read;
        }
        std::string finalPath(const std::string& path, std::uint32_t&) const override {
            return path;
        }

    private:
        const std::set<QString>& open_;
    };

    // Windows names a file in either separator and any case.
    static QString key(const QString& path) { return QDir::toNativeSeparators(path).toLower(); }

    std::set<QString> open_;
    bool elevated_;
    Reader reader_{open_};
};

#else

// A second local user, made for this test and removed after it.
class OtherUser {
public:
    OtherUser() : name_(QStringLiteral("tarnwick-rights-%1").arg(::getpid())) {
        const int made =
            QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                               QStringLiteral("--user-group"), QStringLiteral("--shell"),
                               QStringLiteral("/usr/sbin/nologin"), name_});
        if (made != 0) return;
        if (const passwd* entry = ::getpwnam(name_.toLocal8Bit().constData())) {
            uid = entry->pw_uid;
            gid = entry->pw_gid;
            made_ = true;
        }
    }
    ~OtherUser() {
        if (made_) QProcess::execute(QStringLiteral("userdel"), {name_});
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;
    bool made() const { return made_; }

    uid_t uid = 0;
    gid_t gid = 0;

private:
    QString name_;
    bool made_ = false;
};

bool changeMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool changeOwner(const QString& path, uid_t uid, gid_t gid) {
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

#endif

// The files of one case: the executable's folder with its settings file naming two programs,
// each in folders of its own.
struct Layout {
    QString folder, ini, portExe, scheduleExe;
#ifndef _WIN32
    const OtherUser* other = nullptr;
#endif
};

using Change = std::function<void(const Layout&)>;
using PathOf = std::function<QString(const Layout&)>;

}  // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(PathOf)

class TestPathRights : public QObject {
    Q_OBJECT

#ifndef _WIN32
    std::unique_ptr<OtherUser> other;
#else
    TestReaderRights* testRights = nullptr;
#endif
    std::unique_ptr<WindowUnderTest> wut;
    Layout layout;

    // The rights the window is given: the system's own with a say on elevation (Linux), or the
    // rules over the test's reader (Windows). The window is made anew with them.
    void giveRights(bool elevated) {
#ifdef _WIN32
        auto rights = std::make_unique<TestReaderRights>(elevated);
        testRights = rights.get();
        wut->platform.pathRights = std::move(rights);
#else
        wut->platform.pathRights =
            std::make_unique<ElevationSaid>(std::move(wut->platform.pathRights), elevated);
#endif
        wut->form = std::make_unique<TfrmMain>(wut->platform.services());
    }

    // Lets every other user change what is at the path.
    void openToOthers(const QString& path) {
#ifdef _WIN32
        testRights->openToOthers(path);
#else
        QVERIFY(changeMode(path, QFileInfo(path).isDir() ? 0777 : 0666));
#endif
    }

    // A copy of the program at `path`, for the file chooser to answer.
    QString anotherProgram(const QString& path) {
        const QString program = native(wut->platform.folder.filePath(path));
        if (!copyProgram(program)) return {};
        return program;
    }

    void notElevatedOnlyWarns() {
        arrange();
        giveRights(false);
        openToOthers(layout.ini);
        BoxAnswerer boxes;
        wut->form->FormCreate();
        const QStringList lines = wut->newLines();
        const QStringList rights = rightsLines(lines);
        QCOMPARE(rights.size(), 1);
        QVERIFY2(rights.front().startsWith(QStringLiteral("警告：权限不安全：") + layout.ini),
                 qPrintable(rights.front()));
        QVERIFY(started(lines, layout.portExe));
        QVERIFY(started(lines, layout.scheduleExe));
        QCOMPARE(boxes.texts, QStringList());
    }

    // Refused programs are not looked at again at each pass: their lines come once.
    void refusalIsToldOncePerPath() {
        arrange();
        giveRights(true);
        openToOthers(QFileInfo(layout.portExe).path());
        openToOthers(QFileInfo(layout.scheduleExe).path());
        BoxAnswerer boxes;
        wut->form->FormCreate();
        const QStringList first = wut->newLines();
        QCOMPARE(first.filter(QStringLiteral("，未启动")).size(), 2);
        QCOMPARE(boxes.texts.size(), 1);
        for (int pass = 0; pass < 3; ++pass) wut->form->TimerCheckTimer();
        for (int tick = 0; tick < 2; ++tick) wut->form->TimerScheduleTimer();
        const QStringList later = wut->newLines();
        QCOMPARE(later.filter(layout.portExe), QStringList());
        QCOMPARE(later.filter(layout.scheduleExe), QStringList());
        QCOMPARE(wut->form->exe2Pid(), 0u);
        QCOMPARE(wut->form->exe3Pid(), 0u);
        QCOMPARE(tarnwick::fontColor(wut->form->lblExeStatus), tarnwick::clRed);
        QCOMPARE(wut->form->lblSchStatus->text(), QStringLiteral("定时重启：权限不安全，未启动"));
        QCOMPARE(boxes.texts.size(), 1);
    }

    // The settings file's paths are not trusted, but a program the user chooses afterwards is
    // the user's own choice: it is checked by the same rules, and its box comes at once.
    void programChosenLaterIsCheckedOnItsOwn() {
        arrange();
        giveRights(true);
        openToOthers(layout.ini);
        const QString good = anotherProgram(QStringLiteral("chosen/bin/server"));
        const QString bad = anotherProgram(QStringLiteral("open/bin/server"));
        QVERIFY(!good.isEmpty() && !bad.isEmpty());
        openToOthers(QFileInfo(bad).path());
        BoxAnswerer boxes;
        wut->form->FormCreate();
        QVERIFY(!started(wut->newLines(), layout.portExe));
        QCOMPARE(boxes.texts.size(), 1);

        wut->platform.fileChooser.answers = {good, bad};
        wut->form->btnSelectExe->click();
        QVERIFY(started(wut->newLines(), good));
        const std::uint32_t goodPid = wut->form->exe2Pid();
        QVERIFY(goodPid != 0);
        QCOMPARE(boxes.texts.size(), 1);

        wut->form->btnSelectExe->click();
        const QStringList lines = wut->newLines();
        QVERIFY(!started(lines, bad));
        const QStringList rights = rightsLines(lines);
        QCOMPARE(rights.size(), 1);
        QVERIFY2(rights.front().startsWith(QStringLiteral("权限不安全：") + bad),
                 qPrintable(rights.front()));
        QVERIFY(lines.contains(QStringLiteral("权限不安全，未启动 EXE：") + bad));
        QTRY_COMPARE(boxes.texts.size(), 2);
        QVERIFY(boxes.texts.back().contains(rights.front()));
        // The earlier program goes on as the window's.
        QCOMPARE(wut->form->exe2Pid(), goodPid);

        // The path the settings file gave, chosen again in the window, is the user's too.
        wut->platform.fileChooser.answers = {layout.scheduleExe};
        wut->form->btnSchSelectExe->click();
        wut->form->btnSchApply->click();
        QVERIFY(started(wut->newLines(), layout.scheduleExe));
        QVERIFY(wut->form->TimerSchedule->isActive());
        QCOMPARE(boxes.texts.size(), 2);
    }

    // At the first start there is no settings file yet: whoever may add to the executable's
    // folder could have put one there first.
    void missingSettingsFileInAnOpenFolder() {
        arrange();
        QVERIFY(QFile::remove(layout.ini));
        giveRights(true);
        openToOthers(layout.folder);
        BoxAnswerer boxes;
        wut->form->FormCreate();
        const QStringList rights = rightsLines(wut->newLines());
        QCOMPARE(rights.size(), 1);
        QVERIFY2(rights.front().startsWith(QStringLiteral("权限不安全：") + layout.folder +
                                           QStringLiteral(" 可被其他用户更改")),
                 qPrintable(rights.front()));
        QCOMPARE(boxes.texts.size(), 1);
    }

    // All of it the administrator's.
    void arrange() {
        wut = std::make_unique<WindowUnderTest>();
        layout.folder = native(wut->platform.folder.path());
        layout.ini = native(wut->platform.iniPath());
        layout.portExe = native(wut->platform.folder.filePath(QStringLiteral("port/bin/server")));
        layout.scheduleExe =
            native(wut->platform.folder.filePath(QStringLiteral("schedule/bin/report")));
#ifndef _WIN32
        layout.other = other.get();
#endif
        QVERIFY(copyProgram(layout.portExe));
        QVERIFY(copyProgram(layout.scheduleExe));
        writeSettings(layout.portExe, layout.scheduleExe);
    }

    void writeSettings(const QString& port, const QString& schedule) {
        QFile file(layout.ini);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Port 0 never answers: the first pass starts the program.
        file.write((QStringLiteral("[ExePort]\nPath=") + port +
                    QStringLiteral("\nPort=0\n[ExeSchedule]\nPath=") + schedule +
                    QStringLiteral("\nHours=12\n"))
                       .toUtf8());
    }

    static bool started(const QStringList& lines, const QString& path) {
        return hasLineStartingWith(lines, startLine(path) + QStringLiteral("  (PID="));
    }

private slots:
#ifndef _WIN32
    void initTestCase() {
        if (::geteuid() != 0) QSKIP("needs root to make a second user and hand files to it");
        other = std::make_unique<OtherUser>();
        if (!other->made()) QSKIP("useradd could not make a second user");
    }

    void cleanupTestCase() { other.reset(); }
#endif

    void cleanup() {
        if (!wut) return;
        // What the window started goes with the test.
        for (const std::uint32_t pid : {wut->form->exe2Pid(), wut->form->exe3Pid()})
            if (pid != 0) wut->form->KillProcess(pid);
        wut.reset();
    }

#ifndef _WIN32
    // Each arrangement on real files, real rights and a real second user.
    void elevatedStartRefusesWhatAnotherUserCouldChange_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("portStarts");
        QTest::addColumn<bool>("scheduleStarts");
        // What the rights line names: the path checked, the file or folder at fault, the mend.
        QTest::addColumn<PathOf>("target");
        QTest::addColumn<PathOf>("object");
        QTest::addColumn<QString>("mend");
        // How a refused program's line says why.
        QTest::addColumn<QString>("why");
        const PathOf none;
        const PathOf ini = [](const Layout& l) { return l.ini; };
        const PathOf folder = [](const Layout& l) { return l.folder; };
        const PathOf portExe = [](const Layout& l) { return l.portExe; };
        const PathOf portFolder = [](const Layout& l) { return QFileInfo(l.portExe).path(); };
        const PathOf scheduleExe = [](const Layout& l) { return l.scheduleExe; };
        const PathOf scheduleTop = [](const Layout& l) {
            return l.folder + QStringLiteral("/schedule");
        };
        const PathOf theirs = [](const Layout& l) { return l.folder + QStringLiteral("/theirs"); };
        const QString chmod = QStringLiteral("chmod go-w ");
        const QString chown = QStringLiteral("chown root ");
        const QString own = QStringLiteral("权限不安全，");
        const QString bySettings = QStringLiteral("设置文件或程序所在文件夹权限不安全，");

        QTest::newRow("all the administrator's: both start")
            << Change([](const Layout&){}) << true << true << none << none << QString()
            << QString();
        QTest::newRow("settings file at 0666: neither starts")
            << Change([](const Layout& l) { QVERIFY(changeMode(l.ini, 0666)); }) << false << false
            << ini << ini << chmod << bySettings;
        QTest::newRow("settings file owned by the other user: neither starts")
            << Change(
                   [](const Layout& l) { QVERIFY(changeOwner(l.ini, l.other->uid, l.other->gid)); })
            << false << false << ini << ini << chown << bySettings;
        QTest::newRow("executable's folder the other user may write: neither starts")
            << Change([](const Layout& l) {
                   QVERIFY(changeOwner(l.folder, l.other->uid, l.other->gid));
               })
            << false << false << folder << folder << chown << own;
        QTest::newRow("program in a folder the other user may write: only it is refused")
            << Change([](const Layout& l) {
                   QVERIFY(changeOwner(QFileInfo(l.portExe).path(), l.other->uid, l.other->gid));
               })
            << false << true << portExe << portFolder << chown << own;
        QTest::newRow("program owned by the other user") << Change([](const Layout& l) {
            QVERIFY(changeOwner(l.portExe, l.other->uid, l.other->gid));
        }) << false << true << portExe << portExe << chown
                                                         << own;
        QTest::newRow("group-writable folder above the program, the other user's group")
            << Change([](const Layout& l) {
                   QVERIFY(changeOwner(l.folder + QStringLiteral("/schedule"), 0, l.other->gid));
                   QVERIFY(changeMode(l.folder + QStringLiteral("/schedule"), 0775));
               })
            << true << false << scheduleExe << scheduleTop << chmod << own;
        QTest::newRow("sticky folder like /tmp above the program: accepted")
            << Change(
                   [](const Layout& l) { QVERIFY(changeMode(QFileInfo(l.portExe).path(), 01777)); })
            << true << true << none << none << QString() << QString();
        QTest::newRow("program missing from a sticky folder: anybody could put it there")
            << Change([](const Layout& l) {
                   QVERIFY(changeMode(QFileInfo(l.portExe).path(), 01777));
                   QVERIFY(QFile::remove(l.portExe));
               })
            << false << true << portExe << portFolder << chmod << own;
        QTest::newRow("program reached through a link into the other user's folder")
            << Change([](const Layout& l) {
                   const QString theirs = l.folder + QStringLiteral("/theirs");
                   QVERIFY(QDir().mkpath(theirs));
                   QVERIFY(QFile::rename(l.scheduleExe, theirs + QStringLiteral("/report")));
                   QVERIFY(QFile::link(QStringLiteral("../../theirs/report"), l.scheduleExe));
                   QVERIFY(changeOwner(theirs, l.other->uid, l.other->gid));
               })
            << true << false << scheduleExe << theirs << chown << own;
    }

    void elevatedStartRefusesWhatAnotherUserCouldChange() {
        QFETCH(Change, change);
        QFETCH(bool, portStarts);
        QFETCH(bool, scheduleStarts);
        QFETCH(PathOf, target);
        QFETCH(PathOf, object);
        QFETCH(QString, mend);
        QFETCH(QString, why);
        arrange();
        change(layout);
        if (QTest::currentTestFailed()) return;
        BoxAnswerer boxes;
        wut->form->FormCreate();
        const QStringList lines = wut->newLines();

        QCOMPARE(started(lines, layout.portExe), portStarts);
        QCOMPARE(started(lines, layout.scheduleExe), scheduleStarts);
        const QStringList rights = rightsLines(lines);
        if (!target) {
            QCOMPARE(rights, QStringList());
            QCOMPARE(boxes.texts, QStringList());
            return;
        }
        // One line, naming the path, what is at fault and how to mend it; the same in the box.
        QCOMPARE(rights.size(), 1);
        const QString line = rights.front();
        const QString atFault = object(layout);
        QVERIFY2(line.startsWith(QStringLiteral("权限不安全：") + target(layout)),
                 qPrintable(line));
        QVERIFY2(line.contains(atFault + QStringLiteral(" 的所有者")) ||
                     line.contains(atFault + QStringLiteral(" 可被其他用户更改")),
                 qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("修复命令：") + mend + atFault), qPrintable(line));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.front().contains(line));
        QCOMPARE(boxes.icons.front(), QMessageBox::Warning);
        // A refused program says so once, at its watchdog's pass, and is not watched.
        if (!portStarts) {
            QVERIFY(lines.contains(why + QStringLiteral("未启动 EXE：") + layout.portExe));
            QCOMPARE(wut->form->lblExeStatus->text(),
                     QStringLiteral("EXE 状态：权限不安全，未启动"));
        }
        if (!scheduleStarts) {
            QVERIFY(
                lines.contains(why + QStringLiteral("未启动定时重启 EXE：") + layout.scheduleExe));
            QVERIFY(!wut->form->TimerSchedule->isActive());
        }
    }
#endif

#ifdef _WIN32
    void notElevatedOnlyWarns_fakeSecurityReader() { notElevatedOnlyWarns(); }
    void refusalIsToldOncePerPath_fakeSecurityReader() { refusalIsToldOncePerPath(); }
    void programChosenLaterIsCheckedOnItsOwn_fakeSecurityReader() {
        programChosenLaterIsCheckedOnItsOwn();
    }
    void missingSettingsFileInAnOpenFolder_fakeSecurityReader() {
        missingSettingsFileInAnOpenFolder();
    }

    // Wine's own answers, through the real reader and rules: what Wine shows of the test's
    // files must not refuse them.
    void wineRightsRefuseNothing() {
        arrange();
        qInfo("runs elevated under Wine: %s", wut->platform.pathRights->elevated() ? "yes" : "no");
        BoxAnswerer boxes;
        wut->form->FormCreate();
        const QStringList lines = wut->newLines();
        QCOMPARE(rightsLines(lines), QStringList());
        QVERIFY(started(lines, layout.portExe));
        QVERIFY(started(lines, layout.scheduleExe));
        QCOMPARE(boxes.texts, QStringList());
    }
#else
    // Rights that cannot be read refuse the program as well: here a link that leads to itself
    // round a loop, which the system gives up on (ELOOP).
    void unreadableRightsRefuse() {
        arrange();
        const QString bin = QFileInfo(layout.portExe).path();
        QVERIFY(QFile::remove(layout.portExe));
        QVERIFY(QFile::link(QStringLiteral("loop"), layout.portExe));
        QVERIFY(QFile::link(QStringLiteral("server"), bin + QStringLiteral("/loop")));
        BoxAnswerer boxes;
        wut->form->FormCreate();
        const QStringList lines = wut->newLines();
        const QStringList rights = rightsLines(lines);
        QCOMPARE(rights.size(), 1);
        // The link at fault is one of the two, whichever the walk met the 41st time.
        QVERIFY2(rights.front().startsWith(QStringLiteral("权限不安全：")) &&
                     rights.front().contains(QStringLiteral("无法读取 ") + bin + QLatin1Char('/')),
                 qPrintable(rights.front()));
        QVERIFY2(rights.front().endsWith(QStringLiteral(" 的权限，错误码：%1").arg(ELOOP)),
                 qPrintable(rights.front()));
        QVERIFY(lines.contains(QStringLiteral("权限不安全，未启动 EXE：") + layout.portExe));
        QVERIFY(started(lines, layout.scheduleExe));
        QCOMPARE(boxes.texts.size(), 1);
    }

    void notElevatedOnlyWarnsAndStartsBoth() { notElevatedOnlyWarns(); }
    void refusedProgramsAreToldOnce() { refusalIsToldOncePerPath(); }
    void programChosenLaterIsCheckedByTheSameRules() { programChosenLaterIsCheckedOnItsOwn(); }
    void missingSettingsFileInAFolderOthersMayWrite() { missingSettingsFileInAnOpenFolder(); }
#endif
};

TARNWICK_TEST_MAIN(TestPathRights)
#include "tst_pathrights.moc"
