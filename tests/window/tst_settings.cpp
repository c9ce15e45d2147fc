/*
 * Checks how the main window loads, shows and saves its settings file: program path, port,
 * schedule path and hours. A test sets up a TestPlatform, often writes a file at its iniPath(),
 * builds a TfrmMain from the platform's services and drives it through FormCreate, LoadConfig,
 * SaveConfig and FormDestroy or by changing its boxes. What comes out is compared in the window
 * and in the file, as raw bytes or through a separate reader. The helpers ahead of the test class
 * control or watch the surroundings: they count file replacements, answer modal error boxes, keep
 * the file from being read and raise an out-of-memory error.
 */
#include <csignal>
#include <memory>
#include <new>
#include <optional>

#ifndef _WIN32
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "FileBytes.h"
#include "LogTexts.h"
#ifndef _WIN32
#include "Privileges.h"
#endif
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "core/TextEncoding.h"
#include "platform/AnsiCodePage.h"
#include "platform/ProcessControl.h"
#include "platform/SettingsFileStore.h"
#include "settings/IniFile.h"

namespace {

// Opens the file afresh on each call, so a check sees what is on the disk and not what a window
// still holds. The default "<missing>" tells an absent key from an empty one: "Path=" gives an
// empty string, no Path line gives "<missing>".
QString stored(const QString& iniPath, const char* section, const char* key) {
    return QString::fromStdString(
        tarnwick::settings::IniFile(iniPath.toStdString()).readString(section, key, "<missing>"));
}

// The settings file's text, read in the encoding its bytes have.
tarnwick::settings::DecodedText storedText(const QString& iniPath) {
    return tarnwick::settings::decodeText(readBytes(iniPath).toStdString(),
                                          tarnwick::platform::systemAnsiCodePage());
}

// Splits at the line feed only, so with CR LF line ends the "\r" stays at the end of each line and
// has to stand in the expected text.
QStringList nonEmptyLines(const std::string& text) {
    QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
    // Drops the blank lines and also the empty piece after the last line feed: "a\n" splits into
    // "a" and "".
    lines.removeAll(QString());
    return lines;
}

// Hidden and system entries are listed too, because the temporary file of a save starts with a dot
// and would otherwise go unnoticed when one is left behind. The names come sorted, which the
// comparisons with a fixed list rely on.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

#ifndef _WIN32
// Counts the times the settings file was replaced: one SaveConfig is one rename of a new content
// over the file. The renames are counted by their temporary names (".<name>.<pid>.<number>.tmp"),
// which differ, as the kernel merges queued events that name the same file.
class FileReplacements {
public:
    // Watching starts here, so only renames after construction count. Renaming a file within the
    // folder reports its old name as IN_MOVED_FROM, which is the temporary name. The descriptor
    // does not block, so that take() can end once the queue is empty.
    FileReplacements(const QString& folder, const QString& name)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), prefix_("." + name.toStdString() + ".") {
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_FROM);
    }
    // Closing the inotify descriptor also removes its watch.
    ~FileReplacements() { ::close(fd_); }
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    // The replacements since the last call.
    int take() {
        int count = 0;
        // The events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            // With nothing left in the queue the non-blocking read returns -1, the normal end of
            // the loop. The renames are queued by the time the program's call returns, so no
            // waiting is needed.
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel pads the name with null bytes that len includes. Building the view
                // from the pointer stops at the first null; a view of len bytes would contain the
                // padding and never end with ".tmp".
                const std::string_view name = event->len > 0 ? event->name : "";
                if (name.starts_with(prefix_) && name.ends_with(".tmp")) ++count;
                // Events vary in length: the next one starts after the fixed header and the padded
                // name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int fd_;
    std::string prefix_;
};
#else
// The same count from the changes Windows reports of the folder. They come in after the call
// that made them, so each count ends at a marker file of the test's own: the changes before it
// have all come in once it has.
class FileReplacements {
public:
    // Backup semantics are what lets CreateFileW open a folder, and the overlapped flag lets
    // watch() return at once. All three share modes are given so that the handle does not keep the
    // program from creating, renaming or deleting files there.
    FileReplacements(const QString& folder, const QString& name)
        : folder_(QDir::toNativeSeparators(folder).toStdWString()),
          prefix_(L"." + name.toStdWString() + L"."),
          directory_(CreateFileW(folder_.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                 nullptr)) {
        // The event is a manual-reset one, so it stays signalled until watch() resets it. The
        // first request is placed in the constructor, so changes are recorded before the test does
        // anything.
        overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        watch();
    }
    // The pending request writes into buffer_ and overlapped_ until it has ended. The cancel is
    // therefore followed by a wait (the TRUE argument) before the handles are closed and the
    // members go away.
    ~FileReplacements() {
        CancelIoEx(directory_, &overlapped_);
        DWORD ignored = 0;
        GetOverlappedResult(directory_, &overlapped_, &ignored, TRUE);
        CloseHandle(directory_);
        CloseHandle(overlapped_.hEvent);
    }
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    // The replacements since the last call; -1 when the changes could not all be told.
    int take() {
        // The number gives each call a marker name of its own, so a marker from an earlier call
        // cannot end this one.
        const std::wstring marker = L"marker." + std::to_wstring(++markers_);
        CloseHandle(CreateFileW((folder_ + L"\\" + marker).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        // The marker file has been closed by now and thereby deleted. The report of its deletion
        // may arrive only in the next call, which ignores it because it looks for an added file
        // with a new name.
        int count = 0;
        // One deadline of 20 seconds covers the whole loop: each wait gets only the time that is
        // left, so a stream of unrelated changes cannot prolong the call.
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (WaitForSingleObject(overlapped_.hEvent,
                                    static_cast<DWORD>(deadline.remainingTime())) != WAIT_OBJECT_0)
                return -1;
            DWORD got = 0;
            // Nothing reported: more changes came than the buffer holds.
            if (!GetOverlappedResult(directory_, &overlapped_, &got, FALSE) || got == 0) return -1;
            bool markerSeen = false;
            // The records are chained by byte offsets from one to the next, and an offset of 0
            // marks the last one.
            for (DWORD at = 0;;) {
                const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
                // FileName is not null-terminated and its length is given in bytes, hence the
                // division by the size of a wchar_t.
                const std::wstring_view changed(change->FileName,
                                                change->FileNameLength / sizeof(wchar_t));
                if (change->Action == FILE_ACTION_RENAMED_OLD_NAME &&
                    changed.starts_with(prefix_) && changed.ends_with(L".tmp"))
                    ++count;
                if (change->Action == FILE_ACTION_ADDED && changed == marker) markerSeen = true;
                if (change->NextEntryOffset == 0) break;
                at += change->NextEntryOffset;
            }
            // The next request is placed before the return as well, so the object is ready for the
            // following take(). Windows keeps changes made between two requests for the open
            // folder handle, so none of them is lost unless its buffer overflows.
            watch();
            if (markerSeen) return count;
        }
        return -1;
    }

private:
    // Places one request for changes. It must not be called while another is pending, as both
    // would use the same buffer and OVERLAPPED. The filter reports files created, deleted and
    // renamed but not writes to their content, and FALSE leaves subfolders out.
    void watch() {
        ResetEvent(overlapped_.hEvent);
        ReadDirectoryChangesW(directory_, buffer_, sizeof buffer_, FALSE,
                              FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &overlapped_, nullptr);
    }

    // Declared ahead of directory_, because members are initialised in this order and the folder's
    // handle is opened with folder_.
    std::wstring folder_;
    std::wstring prefix_;
    HANDLE directory_;
    OVERLAPPED overlapped_{};
    // ReadDirectoryChangesW requires a buffer aligned to a DWORD.
    alignas(DWORD) char buffer_[16384];
    int markers_ = 0;
};
#endif

// Runs out of memory as soon as a program is to be started.
class OutOfMemoryProcessControl final : public tarnwick::platform::ProcessControl {
public:
    // This check throws as well as start(), so the error is raised whichever of the two the window
    // calls first.
    bool isStartableFile(const std::string&) override { throw std::bad_alloc(); }
    std::optional<tarnwick::platform::StartedProcess> start(const std::string&) override {
        throw std::bad_alloc();
    }
    // The remaining methods report that nothing runs and hand out no handle, so they neither throw
    // nor touch a real process.
    bool isRunning(std::uint32_t) override { return false; }
    void closeHandle(std::uint32_t) override {}
    std::uint32_t openProcess(std::uint32_t) override { return 0; }
    bool terminate(std::uint32_t) override { return false; }
    std::uint32_t lastError() const override { return 0; }
};

// Turns a number of writing saves into the count expected from FileReplacements::take(). A save
// costs one replacement even when it adds several missing keys; a save with nothing to write costs
// none and is compared with 0 directly.
constexpr int kReplacementsPerSave = 1;

// Answers every error box that opens while it lives, and keeps the texts they showed.
class ErrorBoxAnswerer {
public:
    // An error box is modal and keeps the test inside the call that opened it until somebody
    // closes it. The timer still fires in the box's own event loop, so it can press OK from there.
    // The object must therefore exist before the action that brings up the box.
    ErrorBoxAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The cast gives null when no modal widget is open or when it is no message box; a box
            // not yet on the screen is left for the next tick, 10 ms later.
            if (!box || !box->isVisible()) return;
            // The text is taken first, since the click closes the box.
            texts.append(box->text());
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start();
    }
    // One entry for each answered box, in the order they opened, so the list also tells how many
    // there were.
    QStringList texts;

private:
    QTimer timer_;
};

// Keeps the settings file from being read while it lives, as a share not yet connected or a
// file a scanner holds does: on Linux the test acts as a user the file's permissions do not let
// read it; on Windows a handle of the test holds it open without sharing it.
class UnreadableFile {
public:
    explicit UnreadableFile(const QString& path) : path_(path) {
#ifndef _WIN32
        // The folder is opened to other users because the failure has to come from the file's own
        // mode 0, not from a folder the user cannot enter. The modes are changed while the test
        // still has its own user's rights; after the switch to nobody it could no longer do so.
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        if (::chmod(folder.constData(), 0755) != 0 ||
            ::chmod(QFile::encodeName(path).constData(), 0) != 0)
            qFatal("cannot take the read permission away");
        nobody_.emplace();
#else
        // A share mode of 0 makes other attempts to open the file fail for as long as this handle
        // is open.
        holder_ =
            CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                        GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (holder_ == INVALID_HANDLE_VALUE) qFatal("cannot hold the file");
#endif
    }
    ~UnreadableFile() {
#ifndef _WIN32
        // The test must have its own user back before the chmod, which nobody would not be allowed
        // to do. The file ends up with mode 0644, whatever it had before, and the folder stays at
        // 0755.
        nobody_.reset();
        ::chmod(QFile::encodeName(path_).constData(), 0644);
#else
        CloseHandle(holder_);
#endif
    }
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

private:
    QString path_;
#ifndef _WIN32
    // Optional, so that the switch of user can begin after the modes are changed in the
    // constructor and end before they are restored in the destructor.
    std::optional<ActAsNobody> nobody_;
#else
    HANDLE holder_ = INVALID_HANDLE_VALUE;
#endif
};

// A settings file as an administrator keeps it, with comments, a blank line and a section of
// their own.
const QByteArray kHandKeptFile =
    "; 由管理员维护\n[ExePort]\nPath=/opt/watched\n; 端口\nPort=9000\n\n[ExeSchedule]\n"
    "Path=/opt/restarted\nHours=12\n[Notes]\nOwner=运维组\n";

// Only the start of the log line: the path, the interval and the unit follow it, as
// storedScheduleIsAppliedAndLogged() puts them together. Tests that expect no schedule look for
// lines with this start.
const QString kLoadedSchedule = QStringLiteral("已加载定时重启配置：");
const QString kNoSchedule = QStringLiteral("定时重启：未设置");
const QString kStartLine = QStringLiteral("程序已启动，端口监控间隔：60 秒");

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without that ending, which then runs once per row and fetches the
// columns by name, so names and types must agree in both.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void firstStartCreatesTheSixLinesInOrder() {
        TestPlatform platform;
        TfrmMain window(platform.services());
        // Building the window must leave the disk alone; the file may appear only with FormCreate,
        // which loads the settings and then saves them.
        QVERIFY(!QFile::exists(platform.iniPath()));
        window.FormCreate();

        const tarnwick::settings::DecodedText file = storedText(platform.iniPath());
#ifdef _WIN32
        // As the system's profile functions write a new file: UTF-16LE with a mark, CR LF.
        QCOMPARE(file.encoding, tarnwick::settings::TextEncoding::Utf16LittleEndian);
        QCOMPARE(nonEmptyLines(file.text),
                 (QStringList{"[ExePort]\r", "Path=\r", "Port=8080\r", "[ExeSchedule]\r", "Path=\r",
                              "Hours=1\r"}));
#else
        // Blank lines are dropped before the comparison, so this fixes the order and the content
        // of the six lines but not the space between them.
        QCOMPARE(file.encoding, tarnwick::settings::TextEncoding::Utf8);
        QCOMPARE(nonEmptyLines(file.text), (QStringList{"[ExePort]", "Path=", "Port=8080",
                                                        "[ExeSchedule]", "Path=", "Hours=1"}));
#endif
        QCOMPARE(window.edtExePath->text(), QString());
        QCOMPARE(window.edtPort->text(), QStringLiteral("8080"));
        QCOMPARE(window.edtSchExePath->text(), QString());
        // With no file the hours fall back to 1, and the box must select the list item "1" at
        // index 0 rather than merely show typed text.
        QCOMPARE(window.exe3Hours(), 1);
        QCOMPARE(window.cboSchHours->currentText(), QStringLiteral("1"));
        QCOMPARE(window.cboSchHours->currentIndex(), 0);
        QCOMPARE(window.lblSchStatus->text(), kNoSchedule);
        const QStringList log = logTexts(window);
        QVERIFY(!log.isEmpty());
        // The start line has to be the very first entry, and without a stored path no line about a
        // loaded schedule may follow.
        QCOMPARE(log.first(), kStartLine);
        for (const QString& line : log) QVERIFY(!line.startsWith(kLoadedSchedule));
    }

    void everyValueMakesTheRoundTrip_data() {
        QTest::addColumn<QString>("exePath");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("schedulePath");
        QTest::addColumn<QString>("hours");
        QTest::newRow("Windows paths with Chinese folders")
            << QStringLiteral("C:\\程序\\app.exe") << QStringLiteral("8080")
            << QStringLiteral("D:\\定时 任务\\重启.exe") << QStringLiteral("12");
        QTest::newRow("paths with blanks")
            << QStringLiteral("/opt/my app/run me") << QStringLiteral("1")
            << QStringLiteral("/opt/another app/x y.sh") << QStringLiteral("24");
        // Backslashes must be stored literally. A reader or writer that treated them as escapes
        // would turn "\\x41" into "A" and "\\n" into a line break, and would spoil the path that
        // ends in a backslash.
        QTest::newRow("backslashes that look like escapes")
            << QStringLiteral("C:\\new\\table\\x41\\") << QStringLiteral("65535")
            << QStringLiteral("\\\\server\\share\\a.exe") << QStringLiteral("1");
        // Neither loading nor saving may check or correct the port: "abc", "65536" and an empty
        // text have to come back as they were typed.
        QTest::newRow("port that is no number, kept as it is")
            << QStringLiteral("/x") << QStringLiteral("abc") << QString() << QStringLiteral("2");
        QTest::newRow("port out of range, kept as it is")
            << QStringLiteral("/x") << QStringLiteral("65536") << QString() << QStringLiteral("3");
        QTest::newRow("empty port and paths")
            << QString() << QString() << QString() << QStringLiteral("4");
        QTest::newRow("hours that are no list item")
            << QString() << QStringLiteral("8080") << QString() << QStringLiteral("5");
        QTest::newRow("most hours a timer holds")
            << QString() << QStringLiteral("8080") << QString() << QStringLiteral("596");
        // INI readers often trim blanks around a value and strip a pair of quotes. This row
        // requires that both survive, in the port as well as in the paths.
        QTest::newRow("paths with blanks at the ends and quotes")
            << QStringLiteral(" /opt/a b ") << QStringLiteral(" 8080")
            << QStringLiteral("\"C:\\x.exe\"") << QStringLiteral("6");
    }

    void everyValueMakesTheRoundTrip() {
        QFETCH(QString, exePath);
        QFETCH(QString, port);
        QFETCH(QString, schedulePath);
        QFETCH(QString, hours);
        TestPlatform platform;
        {
            // The first window lives in its own scope and is gone before the second one loads, so
            // the values in the second can have come only from the file.
            TfrmMain window(platform.services());
            window.edtExePath->setText(exePath);
            window.edtPort->setText(port);
            window.edtSchExePath->setText(schedulePath);
            window.cboSchHours->setEditText(hours);
            window.SaveConfig();
        }
        QCOMPARE(stored(platform.iniPath(), "ExePort", "Path"), exePath);
        QCOMPARE(stored(platform.iniPath(), "ExePort", "Port"), port);
        QCOMPARE(stored(platform.iniPath(), "ExeSchedule", "Path"), schedulePath);
        QCOMPARE(stored(platform.iniPath(), "ExeSchedule", "Hours"), hours);

        TfrmMain window(platform.services());
        window.LoadConfig();
        QCOMPARE(window.edtExePath->text(), exePath);
        QCOMPARE(window.edtPort->text(), port);
        QCOMPARE(window.edtSchExePath->text(), schedulePath);
        QCOMPARE(window.cboSchHours->currentText(), hours);
        // The hours are kept twice, as the text of the box and as a number, and both have to agree
        // after loading. The rows use plain decimal hours, so the text and the stored value can be
        // compared directly.
        QCOMPARE(window.exe3Hours(), hours.toInt());
    }

    // The mended fault: a stored number of hours from 1 to 596 is shown as it is, also when it is
    // no list item; anything else shows the list item "1".
    void storedHoursOnLoading_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("item");  // -1: no list item selected, the number typed in
        QTest::addColumn<int>("hours");
        QTest::addColumn<QString>("saved");
        // Writes a file with nothing but an [ExeSchedule] section and one line in it. There is no
        // Path, so no schedule is applied on loading and exe3Hours() shows the number as it was
        // read.
        const auto row = [](const char* name, const char* hoursLine, const char* shown, int item,
                            int hours, const char* saved) {
            QTest::newRow(name) << QByteArray("[ExeSchedule]\n") + hoursLine + "\n"
                                << QString::fromUtf8(shown) << item << hours
                                << QString::fromUtf8(saved);
        };
        row("list item 1", "Hours=1", "1", 0, 1, "1");
        row("list item 12", "Hours=12", "12", 6, 12, "12");
        row("list item 24", "Hours=24", "24", 7, 24, "24");
        // 0x0C is 0 * 16 + 12 = 12, which is a list item, so item 6 is selected just as for a
        // plain "12". The dollar form below works alike: $18 is 1 * 16 + 8 = 24.
        row("0x0C is 12", "Hours=0x0C", "12", 6, 12, "12");
        row("0X0c is 12", "Hours=0X0c", "12", 6, 12, "12");
        row("dollar hex", "Hours=$18", "24", 7, 24, "24");
        row("leading zeros", "Hours=006", "6", 4, 6, "6");
        row("leading blanks are the file's, not the number's", "Hours=   8", "8", 5, 8, "8");
        // A valid number missing from the list appears as typed text, with no item selected (-1),
        // instead of being moved to the nearest item.
        row("5 is no list item but kept", "Hours=5", "5", -1, 5, "5");
        row("48 kept", "Hours=48", "48", -1, 48, "48");
        row("hex 0x30 is 48, kept", "Hours=0x30", "48", -1, 48, "48");
        row("596 kept", "Hours=596", "596", -1, 596, "596");
        // A timer interval is an int of milliseconds, at most 2147483647. 596 hours are 596 *
        // 3600000 = 2145600000 and fit; 597 hours are 2149200000 and do not. The box falls back to
        // "1" while exe3Hours() still reports the number read, so the columns shown and hours
        // differ from here to -3.
        row("597 would overflow the timer", "Hours=597", "1", 0, 597, "1");
        row("largest integer", "Hours=2147483647", "1", 0, 2147483647, "1");
        row("0", "Hours=0", "1", 0, 0, "1");
        row("-3", "Hours=-3", "1", 0, -3, "1");
        // Text that is no complete number counts as the default 1 for the number as well as for
        // the box, unlike 0 or -3, which are read as numbers and only shown as "1".
        row("text that is no number", "Hours=abc", "1", 0, 1, "1");
        row("empty", "Hours=", "1", 0, 1, "1");
        row("just 0x takes no hexadecimal path", "Hours=0x", "1", 0, 1, "1");
        row("trailing garbage", "Hours=5h", "1", 0, 1, "1");
        row("key missing", "Other=5", "1", 0, 1, "1");
    }

    void storedHoursOnLoading() {
        QFETCH(QByteArray, file);
        QFETCH(QString, shown);
        QFETCH(int, item);
        QFETCH(int, hours);
        QFETCH(QString, saved);
        TestPlatform platform;
        writeBytes(platform.iniPath(), file);
        TfrmMain window(platform.services());
        window.LoadConfig();
        QCOMPARE(window.cboSchHours->currentText(), shown);
        QCOMPARE(window.cboSchHours->currentIndex(), item);
        QCOMPARE(window.exe3Hours(), hours);
        // The save writes the hours as the box shows them, in decimal, in place of the file's
        // spelling: "0x0C" becomes "12", "006" becomes "6" and "597" becomes "1".
        window.SaveConfig();
        QCOMPARE(stored(platform.iniPath(), "ExeSchedule", "Hours"), saved);
    }

    void storedScheduleIsAppliedAndLogged_data() {
        QTest::addColumn<QString>("hoursLine");
        QTest::addColumn<QString>("shown");
        QTest::newRow("list item") << QStringLiteral("Hours=12") << QStringLiteral("12");
        QTest::newRow("number that is no list item")
            << QStringLiteral("Hours=5") << QStringLiteral("5");
        QTest::newRow("zero shows 1") << QStringLiteral("Hours=0") << QStringLiteral("1");
    }

    void storedScheduleIsAppliedAndLogged() {
        QFETCH(QString, hoursLine);
        QFETCH(QString, shown);
        TestPlatform platform;
        // The path leads into a folder that does not exist, so applying the schedule cannot start
        // a real program. Its blank and Chinese characters also have to reach the log line
        // unharmed.
        const QString path = platform.folder.filePath(QStringLiteral("不存在 的/程序.exe"));
        writeBytes(platform.iniPath(), (QStringLiteral("[ExeSchedule]\nPath=") + path +
                                        QLatin1Char('\n') + hoursLine + QLatin1Char('\n'))
                                           .toUtf8());
        TfrmMain window(platform.services());
        window.lblSchStatus->setText(QStringLiteral("marker"));
        window.LoadConfig();
        QCOMPARE(window.cboSchHours->currentText(), shown);
        const QStringList log = logTexts(window);
        QVERIFY(!log.isEmpty());
        // The line comes last, after what ApplySchedule logged, with the hours as they are after
        // it.
        QCOMPARE(log.last(), kLoadedSchedule + path + QStringLiteral("，间隔 ") +
                                 QString::number(window.exe3Hours()) + QStringLiteral(" 小时"));
        QVERIFY(window.lblSchStatus->text() != kNoSchedule);
    }

    // Hours without a path are no schedule: the caption is reset and nothing is applied or logged.
    // The red colour set beforehand must still be there, because loading may change only the text.
    void noStoredScheduleSetsTheCaptionOnly() {
        TestPlatform platform;
        writeBytes(platform.iniPath(), "[ExeSchedule]\nPath=\nHours=5\n");
        TfrmMain window(platform.services());
        window.lblSchStatus->setText(QStringLiteral("marker"));
        tarnwick::setFontColor(window.lblSchStatus, tarnwick::clRed);
        window.LoadConfig();
        QCOMPARE(window.lblSchStatus->text(), kNoSchedule);
        QCOMPARE(tarnwick::fontColor(window.lblSchStatus), tarnwick::clRed);
        QVERIFY(logTexts(window).isEmpty());
    }

    // The default 8080 stands in for a missing key only. Here the key is present with an empty
    // value, and that value has to be shown.
    void emptyPortValueStaysEmpty() {
        TestPlatform platform;
        writeBytes(platform.iniPath(), "[ExePort]\nPort=\n");
        TfrmMain window(platform.services());
        window.LoadConfig();
        QCOMPARE(window.edtPort->text(), QString());
    }

    void handWrittenFileKeepsEverythingButOurValues() {
        TestPlatform platform;
        // The section and key names are in lower case here, so they have to be found regardless of
        // case, and their spelling must survive the save. The file also holds comments, an unknown
        // key and a section of someone else's, which have to stay in place.
        writeBytes(platform.iniPath(),
                   "; written by hand\n"
                   "[Notes]\n"
                   "Owner=运维组\n"
                   "[exeport]\n"
                   "; which program\n"
                   "path=C:\\程序\\app.exe\n"
                   "Unknown=kept\n"
                   "port=9000\n"
                   "; the end\n");
        TfrmMain window(platform.services());
        window.LoadConfig();
        QCOMPARE(window.edtExePath->text(), QStringLiteral("C:\\程序\\app.exe"));
        QCOMPARE(window.edtPort->text(), QStringLiteral("9000"));
        window.edtPort->setText(QStringLiteral("9001"));
        window.SaveConfig();
        // Only the port's line changes; the missing section is added at the end.
        QCOMPARE(QString::fromUtf8(readBytes(platform.iniPath())),
                 QStringLiteral("; written by hand\n"
                                "[Notes]\n"
                                "Owner=运维组\n"
                                "[exeport]\n"
                                "; which program\n"
                                "path=C:\\程序\\app.exe\n"
                                "Unknown=kept\n"
                                "port=9001\n"
                                "; the end\n"
                                "[ExeSchedule]\n"
                                "Path=\n"
                                "Hours=1\n"));
    }

    // An edit of the file by hand while the program runs is kept by its saves, the one at the
    // end of the program among them: a setting the window has not changed since the file was
    // read or saved is left to the file, a key removed by hand is written again, a setting
    // changed in the window is written over the edit; every other byte stays.
    void handEditBetweenTwoSaves_data() {
        QTest::addColumn<QByteArray>("edited");    // the file after the edit by hand
        QTest::addColumn<QString>("box");          // what the user changes after it, if anything
        QTest::addColumn<QStringList>("texts");    // set one after the other
        QTest::addColumn<QByteArray>("expected");  // the file once the program has ended
        const QByteArray original = kHandKeptFile;
        // Gives a changed copy of the hand-kept file and leaves the original alone. It stops the
        // test program when the text to replace is absent, since a row with no edit in it would
        // pass without testing anything.
        const auto with = [&original](const char* from, const char* to) {
            QByteArray bytes = original;
            if (!bytes.contains(from)) qFatal("no %s in the file", from);
            return bytes.replace(from, to);
        };
        const auto none = QStringList();
        // Each pattern holds the value and the line end. The value tells the two Path lines apart,
        // and the line end lets a replacement with "" remove the whole line.
        const char* exePath = "Path=/opt/watched\n";
        const char* port = "Port=9000\n";
        const char* schedulePath = "Path=/opt/restarted\n";
        const char* hours = "Hours=12\n";

        QTest::newRow("program path edited") << with(exePath, "Path=/opt/手改\n") << QString()
                                             << none << with(exePath, "Path=/opt/手改\n");
        QTest::newRow("port edited")
            << with(port, "Port=9100\n") << QString() << none << with(port, "Port=9100\n");
        QTest::newRow("schedule path edited")
            << with(schedulePath, "Path=/opt/手改定时\n") << QString() << none
            << with(schedulePath, "Path=/opt/手改定时\n");
        QTest::newRow("hours edited")
            << with(hours, "Hours=6\n") << QString() << none << with(hours, "Hours=6\n");
        // The box still shows the 12 it loaded when the button is pressed. Applying saves, but the
        // window has not changed the hours, so the 6 in the file must not be overwritten.
        QTest::newRow("hours edited, 应用并启动 pressed without touching the box")
            << with(hours, "Hours=6\n") << "apply" << none << with(hours, "Hours=6\n");

        QTest::newRow("program path edited and chosen in the window")
            << with(exePath, "Path=/opt/手改\n") << "exePath" << QStringList{"/opt/窗口"}
            << with(exePath, "Path=/opt/窗口\n");
        QTest::newRow("port edited and typed in the window")
            << with(port, "Port=9100\n") << "port" << QStringList{"9300"}
            << with(port, "Port=9300\n");
        QTest::newRow("schedule path edited and chosen in the window")
            << with(schedulePath, "Path=/opt/手改定时\n") << "schedulePath"
            << QStringList{"/opt/窗口定时"} << with(schedulePath, "Path=/opt/窗口定时\n");
        QTest::newRow("hours edited and set in the window")
            << with(hours, "Hours=6\n") << "hours" << QStringList{"8"} << with(hours, "Hours=8\n");

        // Between two saves a box changed and changed back is unchanged; the port box saves
        // each change, so there the window's value is written.
        QTest::newRow("program path edited, changed and changed back in the window")
            << with(exePath, "Path=/opt/手改\n") << "exePath"
            << QStringList{"/opt/其他", "/opt/watched"} << with(exePath, "Path=/opt/手改\n");
        // Each text is saved as it is set: the edited 9100 is overwritten with 9300 and that with
        // 9000, which gives the content from before the edit. A path changed and changed back
        // writes nothing, so the edit stays there.
        QTest::newRow("port edited, typed and typed back in the window")
            << with(port, "Port=9100\n") << "port" << QStringList{"9300", "9000"} << original;

        QTest::newRow("program path removed") << with(exePath, "") << QString() << none
                                              << with("Path=/opt/watched\n; 端口\nPort=9000\n",
                                                      "; 端口\nPort=9000\nPath=/opt/watched\n");
        // A key written again goes right after the last key line of its section, ahead of any
        // comment that follows. With Port gone the last key is Path, so Port=9000 lands above the
        // comment that used to precede it.
        QTest::newRow("port removed") << with(port, "") << QString() << none
                                      << with("Path=/opt/watched\n; 端口\nPort=9000\n",
                                              "Path=/opt/watched\nPort=9000\n; 端口\n");
        QTest::newRow("schedule path removed")
            << with(schedulePath, "") << QString() << none
            << with("Path=/opt/restarted\nHours=12\n", "Hours=12\nPath=/opt/restarted\n");
        QTest::newRow("hours removed") << with(hours, "") << QString() << none << original;
        QTest::newRow("port removed and typed in the window")
            << with(port, "") << "port" << QStringList{"9300"}
            << with("Path=/opt/watched\n; 端口\nPort=9000\n",
                    "Path=/opt/watched\nPort=9300\n; 端口\n");
        // A missing section is written again at the end of the file, here behind [Notes], with
        // both of its keys and the values the window holds.
        QTest::newRow("schedule section removed")
            << with("[ExeSchedule]\nPath=/opt/restarted\nHours=12\n", "") << QString() << none
            << with("[ExeSchedule]\nPath=/opt/restarted\nHours=12\n", "") +
                   "[ExeSchedule]\nPath=/opt/restarted\nHours=12\n";

        // The port edit, the added comment and the unknown key are kept while the path from the
        // window is written into the same file by the same save.
        QTest::newRow("comment and key added, port edited, program path chosen in the window")
            << with(port, "Port=9100\n; 新注释\nExtra=1\n") << "exePath" << QStringList{"/opt/窗口"}
            << with(port, "Port=9100\n; 新注释\nExtra=1\n").replace(exePath, "Path=/opt/窗口\n");
        // Another file put in its place is kept as an edited one is.
        const QByteArray other =
            "[ExeSchedule]\r\nHours=3\r\nPath=/srv/定时\r\n; 另一个文件\r\n[ExePort]\r\n"
            "Port=7000\r\nPath=/srv/程序\r\n";
        QTest::newRow("file replaced by another") << other << QString() << none << other;
        // The missing hours come from the window, which still holds 12 from the first file, and
        // not from the default 1. The new line stands after the section's last key and takes over
        // the file's CR LF line end.
        QTest::newRow("file replaced by another without the hours, port typed in the window")
            << QByteArray(other).replace("Hours=3\r\n", "") << "port" << QStringList{"7100"}
            << QByteArray(other)
                   .replace("Hours=3\r\n", "")
                   .replace("Path=/srv/定时\r\n", "Path=/srv/定时\r\nHours=12\r\n")
                   .replace("Port=7000", "Port=7100");
    }

    void handEditBetweenTwoSaves() {
        QFETCH(QByteArray, edited);
        QFETCH(QString, box);
        QFETCH(QStringList, texts);
        QFETCH(QByteArray, expected);
        TestPlatform platform;
        const QString ini = platform.iniPath();
        writeBytes(ini, kHandKeptFile);
        TfrmMain window(platform.services());
        window.FormCreate();
        // The file holds all four settings, so the save at the start has nothing to write. Had it
        // changed a byte, the edited texts below would no longer be edits of what the window
        // loaded.
        QCOMPARE(readBytes(ini), kHandKeptFile);

        writeBytes(ini, edited);
        for (const QString& text : texts) {
            if (box == QLatin1String("exePath")) window.edtExePath->setText(text);
            if (box == QLatin1String("port")) window.edtPort->setText(text);  // saves by itself
            if (box == QLatin1String("schedulePath")) window.edtSchExePath->setText(text);
            if (box == QLatin1String("hours")) window.cboSchHours->setEditText(text);
        }
        if (box == QLatin1String("apply")) {
            // Makes sure that the window has not picked up the edit by itself: it still shows 12
            // when the schedule is applied, while the file may already say 6.
            QCOMPARE(window.cboSchHours->currentText(), QStringLiteral("12"));
            window.btnSchApply->click();  // applies the schedule and saves
        }
        // Saves for the last time. Every row passes through here, so rows without a change in the
        // window test this save alone.
        window.FormDestroy();
        QCOMPARE(QString::fromUtf8(readBytes(ini)), QString::fromUtf8(expected));
    }

    // A setting the window wrote is the file's until the window changes it again: an edit by
    // hand after it stays too.
    void handEditAfterTheWindowsOwnSaveIsKept() {
        TestPlatform platform;
        const QString ini = platform.iniPath();
        writeBytes(ini, kHandKeptFile);
        TfrmMain window(platform.services());
        window.FormCreate();
        // This change is saved at once by the port box, whereas the path below waits for the
        // SaveConfig call.
        window.edtPort->setText(QStringLiteral("9300"));
        window.edtExePath->setText(QStringLiteral("/opt/窗口"));
        window.SaveConfig();
        QCOMPARE(stored(ini, "ExePort", "Port"), QStringLiteral("9300"));
        QCOMPARE(stored(ini, "ExePort", "Path"), QStringLiteral("/opt/窗口"));

        QByteArray edited = readBytes(ini);
        edited.replace("Port=9300", "Port=9400").replace("Path=/opt/窗口", "Path=/opt/手改");
        writeBytes(ini, edited);
        // The window still shows 9300, the value it saved last, while the file now says 9400. As
        // nothing changed in the window since that save, the file's value wins, and the same goes
        // for the path.
        window.FormDestroy();
        QCOMPARE(readBytes(ini), edited);
    }

    void longPathIsCutTo2047Characters() {
        TestPlatform platform;
        // The text has 3 + 3000 = 3003 characters, and the first 2047 are kept: "C:\\" and 2044
        // Chinese ones. The limit counts characters and not bytes, since each Chinese one takes
        // three bytes in UTF-8.
        const QString longPath = QStringLiteral("C:\\") + QString(3000, QChar(0x7A0B));
        writeBytes(platform.iniPath(),
                   (QStringLiteral("[ExePort]\nPath=") + longPath + QLatin1Char('\n')).toUtf8());
        TfrmMain window(platform.services());
        window.LoadConfig();
        QCOMPARE(window.edtExePath->text(), longPath.left(2047));
    }

    void hoursBoxTextIsSavedAsANumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("saved");
        QTest::newRow("list item") << QStringLiteral("8") << QStringLiteral("8");
        QTest::newRow("typed number") << QStringLiteral("7") << QStringLiteral("7");
        QTest::newRow("no number") << QStringLiteral("abc") << QStringLiteral("1");
        QTest::newRow("empty") << QString() << QStringLiteral("1");
        // Saving writes 0 and -3 as they were typed, without the check for 1 to 596 that loading
        // makes, where both are shown as "1".
        QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("0");
        QTest::newRow("negative") << QStringLiteral("-3") << QStringLiteral("-3");
        // $10 is 1 * 16 + 0 = 16. The save writes the number it understood and not the text of the
        // box, which is also why "0012" becomes "12".
        QTest::newRow("hexadecimal, written in decimal")
            << QStringLiteral("$10") << QStringLiteral("16");
        QTest::newRow("leading zeros dropped") << QStringLiteral("0012") << QStringLiteral("12");
        QTest::newRow("trailing blank is no number")
            << QStringLiteral("12 ") << QStringLiteral("1");
    }

    void hoursBoxTextIsSavedAsANumber() {
        QFETCH(QString, text);
        QFETCH(QString, saved);
        TestPlatform platform;
        TfrmMain window(platform.services());
        window.cboSchHours->setEditText(text);
        window.SaveConfig();
        QCOMPARE(stored(platform.iniPath(), "ExeSchedule", "Hours"), saved);
    }

#ifndef _WIN32
    // Wine runs a Windows program as the Linux user (root here) and keeps no access rights of
    // its own, so no folder can be made unwritable to it; a full disk cannot be made either, and
    // Windows has no FIFO in its file system.
    void unwritableFolderStopsTheSaveWithThePath_actsAsNobody() {
        TestPlatform platform;
        const QByteArray original = "[ExePort]\nPath=\nPort=9000\n[ExeSchedule]\nHours=12\n";
        writeBytes(platform.iniPath(), original);
        const QByteArray folder = QFile::encodeName(platform.folder.path());
        QVERIFY(::chmod(QFile::encodeName(platform.iniPath()).constData(), 0644) == 0);
        // Mode 0555 lets the user nobody enter and list the folder but create nothing in it, so
        // the temporary file of a save cannot be made. The file itself stays readable, so loading
        // still succeeds.
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
        const QString expected = QStringLiteral("Unable to write to ") + platform.iniPath();

        TfrmMain window(platform.services());
        QString startError;
        QString saveError;
        ErrorBoxAnswerer boxes;
        // Stays false when a folder further up is closed to the user nobody. The test is then
        // skipped, but only after the user and the folder's mode have been restored.
        bool reachable = false;
        {
            const ActAsNobody nobody;
            reachable = ::access(QFile::encodeName(platform.iniPath()).constData(), R_OK) == 0;
            try {
                window.FormCreate();
            } catch (const EIniFileException& error) {
                startError = QString::fromUtf8(error.what());
            }
            // Every change of the port box brings the error once more, in the error box.
            QTest::keyClick(window.edtPort, Qt::Key_1);
            QTest::keyClick(window.edtPort, Qt::Key_2);
            try {
                // Called directly, the save lets its exception out to the caller. The same failure
                // after a key press has no caller to catch it and ends in the error box.
                window.SaveConfig();
            } catch (const EIniFileException& error) {
                saveError = QString::fromUtf8(error.what());
            }
        }
        // Restored ahead of the other checks, as a failing check returns from the test at once and
        // would leave the folder unwritable.
        QVERIFY(::chmod(folder.constData(), 0700) == 0);
        if (!reachable) QSKIP("the temporary folder cannot be reached by the user nobody");

        QCOMPARE(startError, expected);
        QCOMPARE(saveError, expected);
        // Two key presses, two boxes. The box adds a full stop to the message, which the exception
        // itself does not have.
        QCOMPARE(boxes.texts, QStringList(2, expected + QLatin1Char('.')));
        // The loaded values stay; the start line and the first passes are skipped.
        QCOMPARE(window.cboSchHours->currentText(), QStringLiteral("12"));
        QCOMPARE(window.edtPort->text(), QStringLiteral("900012"));
        QVERIFY(!logTexts(window).contains(kStartLine));
        QCOMPARE(readBytes(platform.iniPath()), original);
        // The settings file is the only entry, so the failed saves left no temporary file behind.
        QCOMPARE(entriesOf(platform.folder.path()), QStringList{QStringLiteral("tarnwick.ini")});
    }

    void failedValueEndsTheSaveAndLaterValuesAreNotWritten_fileSizeLimit() {
        TestPlatform platform;
        // These lines take 10 + 9 + 10 + 14 + 9 + 9 = 61 bytes, so the limit below is 161 bytes.
        // That is enough for the path "new" but not for a port of 4000 digits.
        const QByteArray original =
            "[ExePort]\nPath=old\nPort=9000\n[ExeSchedule]\nPath=old\nHours=12\n";
        writeBytes(platform.iniPath(), original);
        TfrmMain window(platform.services());
        window.edtExePath->setText(QStringLiteral("new"));
        // The later check for 9000 depends on this change not being saved at once: the window has
        // loaded nothing yet, and the first attempt to write the long port has to happen under the
        // limit.
        window.edtPort->setText(QString(4000, QLatin1Char('9')));
        window.edtSchExePath->setText(QStringLiteral("new"));
        window.cboSchHours->setEditText(QStringLiteral("3"));
        QString error;
        {
            // The port no longer fits, as on a full disk.
            const FileSizeLimit limit(original.size() + 100);
            try {
                window.SaveConfig();
            } catch (const EIniFileException& raised) {
                error = QString::fromUtf8(raised.what());
            }
        }
        QCOMPARE(error, QStringLiteral("Unable to write to ") + platform.iniPath());
        // The values are saved in the order path, port, schedule path, hours. The one before the
        // failure has reached the file, the failing one keeps its old value, and the two after it
        // are not attempted, although they would have fitted.
        QCOMPARE(stored(platform.iniPath(), "ExePort", "Path"), QStringLiteral("new"));
        QCOMPARE(stored(platform.iniPath(), "ExePort", "Port"), QStringLiteral("9000"));
        QCOMPARE(stored(platform.iniPath(), "ExeSchedule", "Path"), QStringLiteral("old"));
        QCOMPARE(stored(platform.iniPath(), "ExeSchedule", "Hours"), QStringLiteral("12"));
        QCOMPARE(entriesOf(platform.folder.path()), QStringList{QStringLiteral("tarnwick.ini")});
    }

    // A FIFO at the settings path must not hang the start: the defaults are loaded and the
    // start-up save fails with the usual error.
    void fifoAtTheSettingsPathIsUnreadableAndUnwritable() {
        TestPlatform platform;
        QVERIFY(::mkfifo(QFile::encodeName(platform.iniPath()).constData(), 0666) == 0);
        TfrmMain window(platform.services());
        QString error;
        // A blocking open of the FIFO never returns; this ends the test instead.
        ::alarm(60);
        // The alarm has no handler here, so its signal would end the whole test program; it is
        // called off as soon as FormCreate has returned or thrown.
        try {
            window.FormCreate();
        } catch (const EIniFileException& raised) {
            error = QString::fromUtf8(raised.what());
        }
        ::alarm(0);
        QCOMPARE(error, QStringLiteral("Unable to write to ") + platform.iniPath());
        QCOMPARE(window.edtPort->text(), QStringLiteral("8080"));
        QCOMPARE(window.edtExePath->text(), QString());
        QCOMPARE(window.cboSchHours->currentText(), QStringLiteral("1"));
        QCOMPARE(window.lblSchStatus->text(), kNoSchedule);
        struct stat status {};
        // The path must still name the FIFO: the failed save may not have put a regular file in
        // its place.
        QVERIFY(::stat(QFile::encodeName(platform.iniPath()).constData(), &status) == 0);
        QVERIFY(S_ISFIFO(status.st_mode));
    }

#endif

    // The mended fault: a file that exists but cannot be read at the start shows the defaults,
    // and no later save writes them over the values it holds; what the user changes is saved.
    void unreadableFileKeepsItsValuesAndTakesTheUsersChanges_data() {
        QTest::addColumn<QString>("box");         // the box the user changes once the file is back
        QTest::addColumn<QStringList>("texts");   // set one after the other, each saved
        QTest::addColumn<QStringList>("values");  // the four values in the file at the end
        const QStringList kept = {"/opt/watched", "9000", "/opt/restarted", "12"};
        QTest::newRow("nothing changed, then the end of the program")
            << QString() << QStringList() << kept;
        QTest::newRow("port typed") << "port" << QStringList{"80801"}
                                    << QStringList{"/opt/watched", "80801", "/opt/restarted", "12"};
        QTest::newRow("program path chosen")
            << "exePath" << QStringList{"/opt/新程序"}
            << QStringList{"/opt/新程序", "9000", "/opt/restarted", "12"};
        QTest::newRow("schedule path chosen")
            << "schedulePath" << QStringList{"/opt/定时"}
            << QStringList{"/opt/watched", "9000", "/opt/定时", "12"};
        QTest::newRow("hours set") << "hours" << QStringList{"6"}
                                   << QStringList{"/opt/watched", "9000", "/opt/restarted", "6"};
        // 8080 is what the box showed as the default while the file was unreadable. After 9100 has
        // been saved, 8080 is a change by the user like any other and has to be written.
        QTest::newRow("port saved, then set back to the default it showed")
            << "port" << QStringList{"9100", "8080"}
            << QStringList{"/opt/watched", "8080", "/opt/restarted", "12"};
    }

    void unreadableFileKeepsItsValuesAndTakesTheUsersChanges() {
        QFETCH(QString, box);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, values);
        TestPlatform platform;
        const QString ini = platform.iniPath();
        const QByteArray original =
            "[ExePort]\nPath=/opt/watched\nPort=9000\n[ExeSchedule]\nPath=/opt/restarted\n"
            "Hours=12\n";
        writeBytes(ini, original);
        TfrmMain window(platform.services());
        QString startError;
        QString laterError;
        bool unreadable = false;
        {
            const UnreadableFile held(ini);
            // Asks the program's own reader whether the hold works. If the file could still be
            // read, the rest of the test would say nothing about an unreadable one.
            unreadable = !tarnwick::platform::readSettingsFile(ini.toStdString()).has_value();
            try {
                window.FormCreate();
            } catch (const EIniFileException& error) {
                startError = QString::fromUtf8(error.what());
            }
            try {
                window.SaveConfig();
            } catch (const EIniFileException& error) {
                laterError = QString::fromUtf8(error.what());
            }
        }
        QVERIFY(unreadable);
        // As before: the defaults are shown and a save that finds the file unreadable fails.
        const QString expected = QStringLiteral("Unable to write to ") + ini;
        QCOMPARE(startError, expected);
        QCOMPARE(laterError, expected);
        // The boxes hold defaults that differ from the file's values, so a later save that simply
        // wrote what they show would destroy the stored settings.
        QCOMPARE(window.edtExePath->text(), QString());
        QCOMPARE(window.edtPort->text(), QStringLiteral("8080"));
        QCOMPARE(window.cboSchHours->currentText(), QStringLiteral("1"));
        QCOMPARE(readBytes(ini), original);

        // The file can be read again: saves write what the user changed, and only that.
        window.SaveConfig();
        // The window still shows an empty path, 8080 and 1 here. The save succeeds, yet it must
        // not take these defaults for the user's choice.
        QCOMPARE(readBytes(ini), original);
        for (const QString& text : texts) {
            if (box == QLatin1String("port")) {
                window.edtPort->setText(text);  // saves by itself
                continue;
            }
            if (box == QLatin1String("exePath")) window.edtExePath->setText(text);
            if (box == QLatin1String("schedulePath")) window.edtSchExePath->setText(text);
            if (box == QLatin1String("hours")) window.cboSchHours->setEditText(text);
            window.SaveConfig();
        }
        // The save at the end of the program is one more chance for the defaults to get into the
        // file, so the four values are compared only after it.
        window.FormDestroy();
        QCOMPARE(
            (QStringList{stored(ini, "ExePort", "Path"), stored(ini, "ExePort", "Port"),
                         stored(ini, "ExeSchedule", "Path"), stored(ini, "ExeSchedule", "Hours")}),
            values);
    }

    void typingInThePortBoxSavesOncePerChange() {
        TestPlatform platform;
        writeBytes(platform.iniPath(), "[ExePort]\nPort=9000\n");
        // Created ahead of the window, so that the save made by FormCreate is counted, and after
        // the file was prepared.
        FileReplacements replacements(platform.folder.path(), QStringLiteral("tarnwick.ini"));
        TfrmMain window(platform.services());

        // Loading changes the port box but saves nothing; the start-up save is the one save.
        window.FormCreate();
        QCOMPARE(window.edtPort->text(), QStringLiteral("9000"));
        // The file held only the port, so this save adds the program path and the whole schedule
        // section, still in one replacement.
        QCOMPARE(replacements.take(), 1 * kReplacementsPerSave);

        // Moves the cursor behind the last digit without changing the text. The digits typed later
        // have to be appended for the expected values to come out.
        QTest::keyClick(window.edtPort, Qt::Key_End);
        QCOMPARE(replacements.take(), 0);
        QTest::keyClick(window.edtPort, Qt::Key_1);
        QCOMPARE(replacements.take(), 1 * kReplacementsPerSave);
        QCOMPARE(stored(platform.iniPath(), "ExePort", "Port"), QStringLiteral("90001"));

        // Each key is a change of its own: 90001 becomes 900012 and then 9000123, which makes two
        // saves. The backspace takes it back to 900012 with a third.
        QTest::keyClicks(window.edtPort, QStringLiteral("23"));
        QCOMPARE(replacements.take(), 2 * kReplacementsPerSave);
        QTest::keyClick(window.edtPort, Qt::Key_Backspace);
        QCOMPARE(replacements.take(), 1 * kReplacementsPerSave);
        QCOMPARE(stored(platform.iniPath(), "ExePort", "Port"), QStringLiteral("900012"));

        // Setting the same text is no change.
        window.edtPort->setText(window.edtPort->text());
        QCOMPARE(replacements.take(), 0);

        // The hours box saves nothing by itself.
        window.cboSchHours->setFocus();
        QTest::keyClicks(window.cboSchHours, QStringLiteral("6"));
        // Choosing a list item by code must be as silent as typing into the box.
        window.cboSchHours->setCurrentIndex(3);
        QCOMPARE(replacements.take(), 0);
    }

    // A save with nothing new, as at every start after the first, leaves the file as it is; the
    // first change is written as always.
    void unchangedSettingsAreNotWrittenAgain() {
        TestPlatform platform;
        {
            TfrmMain first(platform.services());
            first.FormCreate();
            first.FormDestroy();
        }
        const QByteArray written = readBytes(platform.iniPath());
        // Taken along with the bytes, because a file rewritten in place with the same content
        // would show up neither in the bytes nor as a replacement, only in its time.
        const QDateTime modified = QFileInfo(platform.iniPath()).lastModified();
        FileReplacements replacements(platform.folder.path(), QStringLiteral("tarnwick.ini"));

        TfrmMain window(platform.services());
        window.FormCreate();
        QCOMPARE(replacements.take(), 0);
        window.SaveConfig();
        QCOMPARE(replacements.take(), 0);
        QCOMPARE(readBytes(platform.iniPath()), written);
        QCOMPARE(QFileInfo(platform.iniPath()).lastModified(), modified);

        // Shows that the zero counts above do not come from a watcher that sees nothing or from a
        // window that never saves: a real change gives exactly one replacement.
        window.edtSchExePath->setText(QStringLiteral("/opt/新程序"));
        window.SaveConfig();
        QCOMPARE(replacements.take(), 1 * kReplacementsPerSave);
        QCOMPARE(stored(platform.iniPath(), "ExeSchedule", "Path"), QStringLiteral("/opt/新程序"));
        window.FormDestroy();
        QCOMPARE(replacements.take(), 0);
    }

    // Holding the same content does not make a file that may not be written a success.
    void unchangedReadOnlyFileStillFailsTheSave_actsAsNobodyOnLinux() {
        TestPlatform platform;
        {
            // Creates a complete file with the defaults, so the second window's save at the start
            // has no new value to write and only the file's permissions can make it fail.
            TfrmMain first(platform.services());
            first.FormCreate();
        }
        const QByteArray written = readBytes(platform.iniPath());
        QVERIFY(QFile::setPermissions(platform.iniPath(),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        TfrmMain window(platform.services());
        QString error;
        // Starts as true because the check for the user nobody exists only on Linux; on Windows
        // the test is not skipped.
        bool reachable = true;
        {
#ifndef _WIN32
            // Root may write to any file; nobody may not, and needs a way to the file.
            QVERIFY(::chmod(QFile::encodeName(platform.folder.path()).constData(), 0755) == 0);
            const ActAsNobody nobody;
            reachable = ::access(QFile::encodeName(platform.iniPath()).constData(), R_OK) == 0;
#endif
            try {
                window.FormCreate();
            } catch (const EIniFileException& raised) {
                error = QString::fromUtf8(raised.what());
            }
        }
        // Done before the checks, as one that fails would return and leave the file read-only.
        QFile::setPermissions(platform.iniPath(), QFile::ReadOwner | QFile::WriteOwner);
        if (!reachable) QSKIP("the temporary folder cannot be reached by the user nobody");
        QCOMPARE(error, QStringLiteral("Unable to write to ") + platform.iniPath());
        QCOMPARE(readBytes(platform.iniPath()), written);
    }

    // Loading a stored schedule starts its program, and running out of memory there (a failure
    // no real file can be made to cause) ends loading with an error. Loading is over all the
    // same, so the port box goes on saving its changes.
    void portBoxSavesAfterLoadingRaised_fakeProcessControl() {
        TestPlatform platform;
        writeBytes(platform.iniPath(),
                   "[ExePort]\nPort=9000\n[ExeSchedule]\nPath=/nonexistent/tarnwick-test\n"
                   "Hours=2\n");
        // Has to replace the process control before services() is called for the window, which
        // gets its access to the system from there.
        platform.processes = std::make_unique<OutOfMemoryProcessControl>();
        TfrmMain window(platform.services());

        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, window.FormCreate());
        // The flag must be cleared on the way out by the exception too. Left set, it would make
        // the port box treat typing as part of loading and stop saving.
        QVERIFY(!window.loading());
        // The port was already loaded when applying the schedule failed, so the key presses below
        // extend 9000 to 90001.
        QCOMPARE(window.edtPort->text(), QStringLiteral("9000"));
        window.edtPort->setFocus();
        QTest::keyClick(window.edtPort, Qt::Key_End);
        QTest::keyClick(window.edtPort, Qt::Key_1);
        QCOMPARE(stored(platform.iniPath(), "ExePort", "Port"), QStringLiteral("90001"));
    }

    void settingsFileIsNamedAfterTheExecutable_data() {
        // The rule behind the rows: whatever follows the last dot of the file name is replaced by
        // "ini", and without a dot ".ini" is added. Dots in folder names do not count.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("settings");
        QTest::newRow("no extension") << "/opt/tarnwick/tarnwick"
                                      << "/opt/tarnwick/tarnwick.ini";
        QTest::newRow("extension replaced") << "/opt/tarnwick/tarnwick.bin"
                                            << "/opt/tarnwick/tarnwick.ini";
        QTest::newRow("Windows name") << "C:/Tools/TARNWICK.EXE"
                                      << "C:/Tools/TARNWICK.ini";
        QTest::newRow("only the last extension") << "/opt/my.app.x86"
                                                 << "/opt/my.app.ini";
        QTest::newRow("dot in a folder name") << "/opt/tw.d/tarnwick"
                                              << "/opt/tw.d/tarnwick.ini";
        QTest::newRow("name ending in a dot") << "/opt/tarnwick."
                                              << "/opt/tarnwick.ini";
        // The only dot is the first character, so the rest of the name counts as the extension and
        // just ".ini" is left.
        QTest::newRow("name starting with a dot") << "/opt/.tarnwick"
                                                  << "/opt/.ini";
        QTest::newRow("Chinese names with blanks") << "/opt/程序 目录/看门狗 程序.exe"
                                                   << "/opt/程序 目录/看门狗 程序.ini";
#ifdef _WIN32
        // The program's own path comes with backslashes on Windows.
        QTest::newRow("backslashes") << "C:\\Tools\\Tarnwick.exe"
                                     << "C:\\Tools\\Tarnwick.ini";
        QTest::newRow("backslashes, dot in a folder name") << "C:\\Tools\\tw.d\\tarnwick"
                                                           << "C:\\Tools\\tw.d\\tarnwick.ini";
        QTest::newRow("both separators, dot in a folder name") << "C:\\tw.d/bin.x\\tarnwick"
                                                               << "C:\\tw.d/bin.x\\tarnwick.ini";
#else
        // On Linux a backslash is an ordinary character, so the file name is "tw.d\\tarnwick" and
        // its extension "d\\tarnwick". Replacing that gives "tw.ini", whereas the same text on
        // Windows would contain a folder.
        QTest::newRow("a backslash belongs to a Linux name") << "/opt/tw.d\\tarnwick"
                                                             << "/opt/tw.ini";
#endif
    }

    void settingsFileIsNamedAfterTheExecutable() {
        QFETCH(QString, executable);
        QFETCH(QString, settings);
        TestPlatform platform;
        platform.executablePath = executable;
        // The name is worked out from the executable's path alone. The window neither loads nor
        // saves here, so these paths need not exist.
        const TfrmMain window(platform.services());
        QCOMPARE(window.GetIniFileName(), settings);
    }

    // The program gives the window its path in the system's form (backslashes on Windows); a
    // failed save names the settings file in the same form, in the error box.
    void failedSaveNamesTheFileInTheSystemsForm() {
        TestPlatform platform;
        // This folder is never created, which makes a save fail on both systems without any change
        // of access rights.
        const QString folder = platform.folder.filePath(QStringLiteral("not made"));
        platform.executablePath =
            QDir::toNativeSeparators(folder + QStringLiteral("/Tarnwick.exe"));
        const QString expected = QStringLiteral("Unable to write to ") +
                                 QDir::toNativeSeparators(folder + QStringLiteral("/Tarnwick.ini"));
        TfrmMain window(platform.services());
        window.LoadConfig();
        // The file is missing, which is no error for the load above. The box answerer has to be in
        // place before the key press, whose failed save opens a modal box that nobody else would
        // close.
        ErrorBoxAnswerer boxes;
        // A change of the port box saves, and the folder is not there.
        QTest::keyClick(window.edtPort, Qt::Key_1);
        QCOMPARE(boxes.texts, QStringList{expected + QLatin1Char('.')});
#ifdef _WIN32
        QVERIFY(!expected.contains(QLatin1Char('/')));
#endif
    }

    void renamedExecutableHasItsOwnFile() {
        TestPlatform platform;
        const QString copy = platform.folder.filePath(QStringLiteral("tarnwick-copy"));
        TestPlatform copied;
        // The second platform takes an executable path in the folder of the first one, so both
        // settings files lie side by side and could be mixed up if the names did not differ.
        copied.executablePath = copy;
        {
            TfrmMain original(platform.services());
            original.edtPort->setText(QStringLiteral("1111"));
            original.SaveConfig();
            TfrmMain renamed(copied.services());
            renamed.edtPort->setText(QStringLiteral("2222"));
            renamed.SaveConfig();
        }
        // Sorted by name, "tarnwick-copy.ini" comes first because "-" sorts before ".".
        QCOMPARE(
            entriesOf(platform.folder.path()),
            (QStringList{QStringLiteral("tarnwick-copy.ini"), QStringLiteral("tarnwick.ini")}));
        // New windows do the loading, so each value must come from the file that belongs to its
        // executable. Had both shared one file, the later save would have left 2222 in both.
        TfrmMain original(platform.services());
        original.LoadConfig();
        QCOMPARE(original.edtPort->text(), QStringLiteral("1111"));
        TfrmMain renamed(copied.services());
        renamed.LoadConfig();
        QCOMPARE(renamed.edtPort->text(), QStringLiteral("2222"));
    }
};

// The moc output is included after this line because the class with Q_OBJECT is defined in a
// source file and not in a header; without it the class would lack its meta-object, through which
// Qt Test finds the slots.
TARNWICK_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
