#include <QTest>

#include <csignal>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileBytes.h"
#include "Privileges.h"
#include "settings/IniFile.h"

using tarnwick::settings::IniFile;

namespace {

std::string u8(const QString& text) { return text.toStdString(); }

// Every entry of the folder, so that a left-over temporary file shows.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QByteArray utf16WithMark(const QString& text, bool littleEndian) {
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char low = static_cast<char>(c.unicode() & 0xFF);
        const char high = static_cast<char>(c.unicode() >> 8);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

// Ends a forked writer on every path out of a test.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    pid_t pid_;
};

const QByteArray kHandWritten =
    "; Tarnwick settings, edited by hand\n"
    "; second line of the file comment\n"
    "\n"
    "[ExePort]\n"
    "; the program to watch\n"
    "Path=C:\\程序\\app.exe\n"
    "Port = 8080\n"
    "Extra=kept as it is\n"
    "\n"
    "[Other]\n"
    "# hash comment\n"
    "Name=某个值\n"
    "Empty=\n"
    "Quoted=\"C:\\Program Files\\x.exe\"\n"
    "\n"
    "[ExeSchedule]\n"
    "Path=/opt/my app/run.sh\n"
    "Hours=12\n"
    "; closing comment\n"
    "\n"
    "; and one more\n";

}  // namespace

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void missingFileSectionOrKeyGivesTheDefault() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Port", "8080"), std::string("8080"));
        QVERIFY(!QFile::exists(path));

        writeBytes(path, "[ExePort]\nPath=x\n");
        QCOMPARE(ini.readString("ExePort", "Port", "8080"), std::string("8080"));
        QCOMPARE(ini.readString("ExeSchedule", "Path", "none"), std::string("none"));
        QCOMPARE(ini.readString("ExePort", "Path", "none"), std::string("x"));
    }

    void emptyValueStaysEmpty() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        IniFile ini(u8(path));
        QVERIFY(ini.writeString("ExePort", "Port", ""));
        QCOMPARE(readBytes(path), QByteArray("[ExePort]\nPort=\n"));
        QCOMPARE(ini.readString("ExePort", "Port", "8080"), std::string());
    }

    void firstWritesCreateTheFileInTheirOrder() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        IniFile ini(u8(path));
        QVERIFY(ini.writeString("ExePort", "Path", ""));
        QVERIFY(ini.writeString("ExePort", "Port", "8080"));
        QVERIFY(ini.writeString("ExeSchedule", "Path", ""));
        QVERIFY(ini.writeString("ExeSchedule", "Hours", "1"));
        QCOMPARE(readBytes(path),
                 QByteArray("[ExePort]\nPath=\nPort=8080\n\n\n[ExeSchedule]\nPath=\nHours=1\n"));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    void newKeysAndSectionsGoAfterTheExistingOnes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "[B]\nb1=1\n[A]\na1=1\n");
        IniFile ini(u8(path));
        QVERIFY(ini.writeString("B", "b0", "new"));
        QVERIFY(ini.writeString("C", "c", "new"));
        QVERIFY(ini.writeString("A", "a0", "new"));
        QCOMPARE(readBytes(path),
                 QByteArray("[B]\nb1=1\nb0=new\n\n\n[A]\na1=1\na0=new\n\n\n[C]\nc=new\n"));
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("Windows path with Chinese folder") << QStringLiteral("C:\\程序\\app.exe");
        QTest::newRow("path with blanks") << QStringLiteral("/opt/my app/run me.sh");
        QTest::newRow("Windows path with blanks")
            << QStringLiteral("C:\\Program Files\\My App\\app.exe");
        QTest::newRow("backslashes that look like escapes")
            << QStringLiteral("C:\\a\\n\\t\\x41\\0\\");
        QTest::newRow("Chinese only") << QStringLiteral("看门狗程序");
        QTest::newRow("character outside the BMP") << QStringLiteral("/opt/😀/a.sh");
        QTest::newRow("number") << QStringLiteral("8080");
        QTest::newRow("blanks at both ends") << QStringLiteral("  spaced out  ");
        QTest::newRow("tab at the end") << QStringLiteral("tab\t");
        QTest::newRow("blank only") << QStringLiteral(" ");
        QTest::newRow("double quotes around") << QStringLiteral("\"quoted\"");
        QTest::newRow("single quotes around") << QStringLiteral("'quoted'");
        QTest::newRow("quotes that do not match") << QStringLiteral("\"quoted'");
        QTest::newRow("double quotes inside") << QStringLiteral("a \"b\" c");
        QTest::newRow("one double quote") << QStringLiteral("\"");
        QTest::newRow("two double quotes") << QStringLiteral("\"\"");
        QTest::newRow("blank and quotes") << QStringLiteral(" \"x\"");
        QTest::newRow("equals signs") << QStringLiteral("a=b=c");
        QTest::newRow("starts like a comment") << QStringLiteral(";not a comment");
        QTest::newRow("starts with a hash") << QStringLiteral("#1");
        QTest::newRow("looks like a section") << QStringLiteral("[ExePort]");
        QTest::newRow("looks like a multi-line tag") << QStringLiteral("<<<END");
        QTest::newRow("longest that reads back whole") << QString(2047, QLatin1Char('p'));
    }

    void roundTrip() {
        QFETCH(QString, value);
        QTemporaryDir dir;
        // A folder and a file name with Chinese characters and blanks.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("设置 目录")));
        const QString path = dir.filePath(QStringLiteral("设置 目录/看门狗 程序.ini"));
        IniFile ini(u8(path));
        QVERIFY(ini.writeString("ExePort", "Path", "before"));
        QVERIFY(ini.writeString("ExePort", "Path", u8(value)));
        QVERIFY(ini.writeString("ExePort", "Port", "8080"));
        QCOMPARE(QString::fromStdString(IniFile(u8(path)).readString("ExePort", "Path", "")),
                 value);
        QCOMPARE(IniFile(u8(path)).readString("ExePort", "Port", ""), std::string("8080"));
    }

    void pathsAreWrittenAsTheyAre() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        QVERIFY(IniFile(u8(path)).writeString("ExePort", "Path", "C:\\程序\\app.exe"));
        QCOMPARE(readBytes(path), QStringLiteral("[ExePort]\nPath=C:\\程序\\app.exe\n").toUtf8());
    }

    void handWrittenFileKeepsAllButTheWrittenValue() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, kHandWritten);
        IniFile ini(u8(path));
        QVERIFY(ini.writeString("ExePort", "Port", "9090"));

        // SimpleIni writes "key=value" without blanks and separates sections by two empty
        // lines; every section, key, value and comment stays, in its place.
        QCOMPARE(QString::fromUtf8(readBytes(path)),
                 QStringLiteral("; Tarnwick settings, edited by hand\n"
                                "; second line of the file comment\n"
                                "\n"
                                "\n"
                                "[ExePort]\n"
                                "\n"
                                "; the program to watch\n"
                                "Path=C:\\程序\\app.exe\n"
                                "Port=9090\n"
                                "Extra=kept as it is\n"
                                "\n"
                                "\n"
                                "[Other]\n"
                                "\n"
                                "# hash comment\n"
                                "Name=某个值\n"
                                "Empty=\n"
                                "Quoted=\"C:\\Program Files\\x.exe\"\n"
                                "\n"
                                "\n"
                                "[ExeSchedule]\n"
                                "Path=/opt/my app/run.sh\n"
                                "Hours=12\n"
                                "\n"
                                "; closing comment\n"
                                "\n"
                                "; and one more\n"));

        const auto read = [&](const char* section, const char* key) {
            return QString::fromStdString(ini.readString(section, key, "<missing>"));
        };
        QCOMPARE(read("ExePort", "Path"), QStringLiteral("C:\\程序\\app.exe"));
        QCOMPARE(read("ExePort", "Port"), QStringLiteral("9090"));
        QCOMPARE(read("ExePort", "Extra"), QStringLiteral("kept as it is"));
        QCOMPARE(read("Other", "Name"), QStringLiteral("某个值"));
        QCOMPARE(read("Other", "Empty"), QString());
        QCOMPARE(read("Other", "Quoted"), QStringLiteral("C:\\Program Files\\x.exe"));
        QCOMPARE(read("ExeSchedule", "Path"), QStringLiteral("/opt/my app/run.sh"));
        QCOMPARE(read("ExeSchedule", "Hours"), QStringLiteral("12"));

        // Writing again changes nothing else: the layout is stable.
        const QByteArray once = readBytes(path);
        QVERIFY(ini.writeString("ExePort", "Port", "9090"));
        QCOMPARE(readBytes(path), once);
    }

    void handWrittenLayoutIsReadLeniently() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path,
                   "  [ ExePort ]  \r\n"
                   "  Path   =   C:\\a b\\c.exe   \r\n"
                   "Port=\"8080\"\r\n"
                   "Name='single quotes'\r\n"
                   "Inner=\"  blanks kept  \"\r\n"
                   "[ExeSchedule]\r\n"
                   "Hours=1\r\n"
                   "Hours=2\r\n");
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Path", ""), std::string("C:\\a b\\c.exe"));
        QCOMPARE(ini.readString("ExePort", "Port", ""), std::string("8080"));
        QCOMPARE(ini.readString("ExePort", "Name", ""), std::string("single quotes"));
        QCOMPARE(ini.readString("ExePort", "Inner", ""), std::string("  blanks kept  "));
        // Of a key given twice, the first counts, as with the Windows profile functions.
        QCOMPARE(ini.readString("ExeSchedule", "Hours", ""), std::string("1"));
        QVERIFY(ini.writeString("ExeSchedule", "Hours", "3"));
        QCOMPARE(ini.readString("ExeSchedule", "Hours", ""), std::string("3"));
        QCOMPARE(ini.readString("ExePort", "Path", ""), std::string("C:\\a b\\c.exe"));
    }

    void namesAreComparedWithoutCase() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "[exeport]\nPATH=a\n");
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Path", ""), std::string("a"));
        QCOMPARE(ini.readString("EXEPORT", "path", ""), std::string("a"));
        QVERIFY(ini.writeString("ExePort", "Path", "b"));
        // The names keep the spelling that the file has; no second section or key appears.
        QCOMPARE(readBytes(path), QByteArray("[exeport]\nPATH=b\n"));
    }

    void readIsCutTo2047Characters_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2048 ASCII characters")
            << QString(2048, QLatin1Char('a')) << QString(2047, QLatin1Char('a'));
        QTest::newRow("3000 ASCII characters")
            << QString(3000, QLatin1Char('a')) << QString(2047, QLatin1Char('a'));
        QTest::newRow("3000 Chinese characters, three bytes each")
            << QString(3000, QChar(0x7A0B)) << QString(2047, QChar(0x7A0B));
        QTest::newRow("Chinese path of 2047 characters kept whole")
            << QStringLiteral("C:\\") + QString(2044, QChar(0x7A0B))
            << QStringLiteral("C:\\") + QString(2044, QChar(0x7A0B));
        // A character outside the BMP counts as two, as in UTF-16; one that would be cut in
        // half is left out whole.
        QTest::newRow("odd start, then characters outside the BMP")
            << QStringLiteral("a") + QStringLiteral("😀").repeated(1100)
            << QStringLiteral("a") + QStringLiteral("😀").repeated(1023);
        QTest::newRow("character outside the BMP across the cut")
            << QString(2046, QLatin1Char('a')) + QStringLiteral("😀")
            << QString(2046, QLatin1Char('a'));
    }

    void readIsCutTo2047Characters() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        IniFile ini(u8(path));
        QVERIFY(ini.writeString("ExePort", "Path", u8(stored)));
        // The file holds the whole value; only the read is cut.
        QVERIFY(readBytes(path).contains(stored.toUtf8()));
        QCOMPARE(QString::fromStdString(ini.readString("ExePort", "Path", "")), expected);
        QCOMPARE(expected.size(), qMin<qsizetype>(expected.size(), 2047));
    }

    void utf8ByteOrderMarkIsReadAndKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, QStringLiteral("\xFEFF[ExePort]\nPath=C:\\程序\\app.exe\n").toUtf8());
        QVERIFY(readBytes(path).startsWith("\xEF\xBB\xBF[ExePort]"));
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Path", ""), u8(QStringLiteral("C:\\程序\\app.exe")));
        QVERIFY(ini.writeString("ExePort", "Port", "8080"));
        QCOMPARE(readBytes(path),
                 QStringLiteral("\xFEFF[ExePort]\nPath=C:\\程序\\app.exe\nPort=8080\n").toUtf8());
    }

    void utf16ByteOrderMarkIsReadAndRewrittenInUtf8_data() {
        QTest::addColumn<bool>("littleEndian");
        QTest::newRow("UTF-16LE") << true;
        QTest::newRow("UTF-16BE") << false;
    }

    void utf16ByteOrderMarkIsReadAndRewrittenInUtf8() {
        QFETCH(bool, littleEndian);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, utf16WithMark(QStringLiteral("; 注释\r\n[ExePort]\r\nPath=C:\\程序\\😀.exe"
                                                      "\r\nPort=8080\r\n"),
                                       littleEndian));
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Path", ""), u8(QStringLiteral("C:\\程序\\😀.exe")));
        QCOMPARE(ini.readString("ExePort", "Port", ""), std::string("8080"));
        QVERIFY(ini.writeString("ExePort", "Port", "9090"));
        QCOMPARE(readBytes(path),
                 QStringLiteral("\xFEFF; 注释\n\n\n[ExePort]\nPath=C:\\程序\\😀.exe\nPort=9090\n")
                     .toUtf8());
        QCOMPARE(ini.readString("ExePort", "Path", ""), u8(QStringLiteral("C:\\程序\\😀.exe")));
    }

    void valueWithALineBreakIsRefused_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("line feed") << QByteArray("a\n[ExeSchedule]\nHours=5");
        QTest::newRow("carriage return") << QByteArray("a\rb");
        QTest::newRow("NUL") << QByteArray("a\0b", 3);
    }

    void valueWithALineBreakIsRefused() {
        QFETCH(QByteArray, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "[ExePort]\nPath=old\n");
        QVERIFY(!IniFile(u8(path)).writeString("ExePort", "Path", value.toStdString()));
        QCOMPARE(readBytes(path), QByteArray("[ExePort]\nPath=old\n"));
    }

    void fileWithANulIsNotCutByAWrite() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        const QByteArray bytes("[ExePort]\nPath=old\n\0[Other]\nkey=1\n", 33);
        writeBytes(path, bytes);
        QVERIFY(!IniFile(u8(path)).writeString("ExePort", "Path", "new"));
        QCOMPARE(readBytes(path), bytes);
    }

    void folderThatDoesNotExistFails() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/settings.ini"));
        IniFile ini(u8(path));
        QVERIFY(!ini.writeString("ExePort", "Port", "8080"));
        QCOMPARE(ini.readString("ExePort", "Port", "default"), std::string("default"));
        QVERIFY(entriesOf(dir.path()).isEmpty());
    }

    void fileWhereTheFolderShouldBeFails() {
        QTemporaryDir dir;
        writeBytes(dir.filePath(QStringLiteral("folder")), "not a folder");
        IniFile ini(u8(dir.filePath(QStringLiteral("folder/settings.ini"))));
        QVERIFY(!ini.writeString("ExePort", "Port", "8080"));
        QCOMPARE(ini.readString("ExePort", "Port", "default"), std::string("default"));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("folder")});
    }

    void folderWhereTheFileShouldBeFails() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings.ini")));
        IniFile ini(u8(dir.filePath(QStringLiteral("settings.ini"))));
        QVERIFY(!ini.writeString("ExePort", "Port", "8080"));
        QCOMPARE(ini.readString("ExePort", "Port", "default"), std::string("default"));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    void readOnlyFolderFailsAndLeavesTheFile_actsAsNobody() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, kHandWritten);
        QVERIFY(::chmod(path.toLocal8Bit().constData(), 0644) == 0);
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0555) == 0);
        bool reachable = false;
        bool written = true;
        std::string readBack;
        {
            const ActAsNobody nobody;
            reachable = ::access(path.toLocal8Bit().constData(), R_OK) == 0;
            IniFile ini(u8(path));
            written = ini.writeString("ExePort", "Port", "9090");
            readBack = ini.readString("ExePort", "Path", "");
        }
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0700) == 0);
        if (!reachable) QSKIP("the temporary folder cannot be reached by the user nobody");
        QVERIFY(!written);
        QCOMPARE(readBack, u8(QStringLiteral("C:\\程序\\app.exe")));
        QCOMPARE(readBytes(path), kHandWritten);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    void readOnlyFileFailsInAWritableFolder_actsAsNobody() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, kHandWritten);
        QVERIFY(::chmod(path.toLocal8Bit().constData(), 0444) == 0);
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0777) == 0);
        bool reachable = false;
        bool written = true;
        {
            const ActAsNobody nobody;
            reachable = ::access(path.toLocal8Bit().constData(), R_OK) == 0;
            // A rename over it would succeed; the file's own permission must stop the write.
            written = IniFile(u8(path)).writeString("ExePort", "Port", "9090");
        }
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0700) == 0);
        if (!reachable) QSKIP("the temporary folder cannot be reached by the user nobody");
        QVERIFY(!written);
        QCOMPARE(readBytes(path), kHandWritten);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    void fullDiskFailsAndLeavesTheFile_fileSizeLimit() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, kHandWritten);
        bool small = false;
        bool large = true;
        {
            const FileSizeLimit limit(kHandWritten.size() + 200);
            small = IniFile(u8(path)).writeString("ExePort", "Port", "9090");
            large = IniFile(u8(path)).writeString("ExePort", "Path", std::string(4000, 'x'));
        }
        QVERIFY(small);
        QVERIFY(!large);
        QCOMPARE(IniFile(u8(path)).readString("ExePort", "Port", ""), std::string("9090"));
        QCOMPARE(IniFile(u8(path)).readString("ExePort", "Path", ""),
                 u8(QStringLiteral("C:\\程序\\app.exe")));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    void permissionsOfTheOldFileAreKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "[ExePort]\n");
        QVERIFY(::chmod(path.toLocal8Bit().constData(), 0640) == 0);
        QVERIFY(IniFile(u8(path)).writeString("ExePort", "Port", "1"));
        struct stat status {};
        QVERIFY(::stat(path.toLocal8Bit().constData(), &status) == 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0640));
    }

    void newFileGetsTheUsualPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        const mode_t old = ::umask(022);
        const bool written = IniFile(u8(path)).writeString("ExePort", "Port", "1");
        ::umask(old);
        QVERIFY(written);
        struct stat status {};
        QVERIFY(::stat(path.toLocal8Bit().constData(), &status) == 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0644));
    }

    void symbolicLinkStaysALink() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.ini"));
        const QString link = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(target, "[ExePort]\nPort=1\n");
        QVERIFY(QFile::link(target, link));
        QVERIFY(IniFile(u8(link)).writeString("ExePort", "Port", "2"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readBytes(target), QByteArray("[ExePort]\nPort=2\n"));
    }

    void killedWriterNeverLeavesABrokenFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "; kept\n[Keep]\nkeep=yes\n\n[Loop]\nvalue=start\n; kept at the end\n");
        const std::string shortValue = "short";
        const std::string longValue = std::string(1500, 'L') + "程序";

        int roundsWithTemporary = 0;
        for (int round = 0; round < 40; ++round) {
            int ready[2];
            QVERIFY(::pipe(ready) == 0);
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                ::close(ready[0]);
                IniFile ini(u8(path));
                for (unsigned long n = 0;; ++n) {
                    ini.writeString("Loop", "value", n % 2 ? longValue : shortValue);
                    if (n == 0 && ::write(ready[1], "x", 1) != 1) ::_exit(1);
                }
            }
            ChildProcess child(pid);
            ::close(ready[1]);
            char signal = 0;
            const bool started = ::read(ready[0], &signal, 1) == 1;
            ::close(ready[0]);
            QVERIFY(started);
            // The kill lands at a different moment of the loop in each round.
            ::usleep(static_cast<useconds_t>(round * 137 % 4000));
            child.kill();

            const IniFile ini(u8(path));
            const std::string value = ini.readString("Loop", "value", "<missing>");
            QVERIFY2(value == shortValue || value == longValue,
                     qPrintable(QStringLiteral("round %1: %2")
                                    .arg(round)
                                    .arg(QString::fromStdString(value.substr(0, 40)))));
            QCOMPARE(ini.readString("Keep", "keep", "<missing>"), std::string("yes"));
            const QByteArray bytes = readBytes(path);
            QVERIFY(bytes.startsWith("; kept\n"));
            QVERIFY(bytes.endsWith("; kept at the end\n"));
            if (entriesOf(dir.path()).size() > 1) ++roundsWithTemporary;
        }
        qInfo("%d of 40 kills left a temporary file behind", roundsWithTemporary);

        // The next write removes what killed writers left.
        QVERIFY(IniFile(u8(path)).writeString("Loop", "value", "final"));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }
};

QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
