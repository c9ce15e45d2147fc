/*
 * Drives IniFile against real files in temporary folders and compares the bytes on disk as well as
 * the values read back. A test typically puts starting bytes in place, reads or writes through
 * IniFile, then checks the file and sometimes the folder listing for left-overs. Tests that act as
 * another user or under a file size limit hold a guard object in an inner block, collect results
 * in local variables there, and check them after the block. The last test forks writers and kills
 * them while they write.
 */
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "FileBytes.h"
#include "Privileges.h"
#include "settings/IniFile.h"

using tarnwick::settings::IniFile;
using tarnwick::settings::IniValue;

namespace {

// IniFile takes paths, names and values as std::string; toStdString encodes the QString as UTF-8.
std::string u8(const QString& text) { return text.toStdString(); }

// Every entry of the folder, so that a left-over temporary file shows.
QStringList entriesOf(const QString& folder) {
    // Hidden is needed for names that begin with a dot, and System for FIFOs and for links whose
    // target is missing; without these flags such entries would be left out of the list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Each entry of the folder and what it is, so that a write that changes any shows.
QStringList shapesOf(const QString& folder) {
    QStringList shapes;
    for (const QString& name : entriesOf(folder)) {
        const QFileInfo entry(QDir(folder).filePath(name));
        // The link test comes first because isDir follows links: a link to a folder would
        // otherwise be listed as a folder, and a dangling link would be opened for reading. For a
        // plain file the shape is its content, so a changed byte shows too.
        const QString shape = entry.isSymLink() ? QStringLiteral("link to ") + entry.symLinkTarget()
                              : entry.isDir()   ? QStringLiteral("folder")
                                                : QString::fromLatin1(readBytes(entry.filePath()));
        shapes << name + QStringLiteral(": ") + shape;
    }
    return shapes;
}

// Builds the bytes of a UTF-16 file, byte-order mark first. The loop walks over UTF-16 units, so a
// character outside the BMP comes out as its two surrogates. For example U+7A0B becomes 0B 7A in
// little-endian order and 7A 0B in big-endian order.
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
        // Makes a second call harmless: the destructor calls this again after an explicit kill. It
        // also keeps zero and negative numbers from ::kill, which takes them for whole process
        // groups.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // Waiting for the child does more than clear its process entry: once waitpid has returned,
        // the child can no longer touch the file, so the caller may inspect it.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    // Zero once the child has been killed and waited for.
    pid_t pid_;
};

// Shared starting file for the tests that must show untouched text. It has a Path in two sections,
// blanks around one "=", an empty and a quoted value, both comment signs, and comments after the
// last entry. The file size limits below are counted from its size, and several tests replace
// exact pieces of it, so a change here has to be matched there.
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

// Each test makes its own QTemporaryDir, which is removed when the slot returns, so no test sees
// the files of another. A failing QVERIFY or QCOMPARE, like QSKIP, returns from the slot at once;
// that is why the umask and the folder's permissions are put back before the results are checked.
class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void missingFileSectionOrKeyGivesTheDefault() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Port", "8080"), std::string("8080"));
        // Asking for a default must not create the file as a side effect.
        QVERIFY(!QFile::exists(path));

        writeBytes(path, "[ExePort]\nPath=x\n");
        // The same object has already answered once while there was no file, so the checks from
        // here on pass only if it notices content that appears later.
        QCOMPARE(ini.readString("ExePort", "Port", "8080"), std::string("8080"));
        QCOMPARE(ini.readString("ExeSchedule", "Path", "none"), std::string("none"));
        QCOMPARE(ini.readString("ExePort", "Path", "none"), std::string("x"));
    }

    // A key with nothing after its "=" is present, so reading gives the empty string and not the
    // default 8080.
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
        // Sections and keys stand in the order in which they were first written, without blank
        // lines between the sections.
        QCOMPARE(readBytes(path),
                 QByteArray("[ExePort]\nPath=\nPort=8080\n[ExeSchedule]\nPath=\nHours=1\n"));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    void newKeysAndSectionsGoAfterTheExistingOnes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "[B]\nb1=1\n[A]\na1=1\n");
        IniFile ini(u8(path));
        // The names are chosen so that sorting would show: b0 sorts before b1 and A before B, yet
        // b0 and a0 must land at the end of their own sections, and B must stay in front of A.
        QVERIFY(ini.writeString("B", "b0", "new"));
        QVERIFY(ini.writeString("C", "c", "new"));
        QVERIFY(ini.writeString("A", "a0", "new"));
        QCOMPARE(readBytes(path), QByteArray("[B]\nb1=1\nb0=new\n[A]\na1=1\na0=new\n[C]\nc=new\n"));
    }

    // Values that a settings parser could easily alter: by trimming, by taking off quotes, by
    // resolving escapes, or by taking the value for a comment, a section or an entry of its own.
    void roundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("Windows path with Chinese folder") << QStringLiteral("C:\\程序\\app.exe");
        QTest::newRow("path with blanks") << QStringLiteral("/opt/my app/run me.sh");
        QTest::newRow("Windows path with blanks")
            << QStringLiteral("C:\\Program Files\\My App\\app.exe");
        // The doubled backslashes are C++ spelling. The value itself has single ones and also ends
        // in one, so the row fails if \n or \x41 is resolved, or if the last backslash joins the
        // next line on.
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
        // One character is both the first and the last here, so a test of the two ends alone would
        // take it for a pair.
        QTest::newRow("one double quote") << QStringLiteral("\"");
        // Stored bare, this would read back as an empty value, because the two quotes form a pair.
        // It needs another pair around it.
        QTest::newRow("two double quotes") << QStringLiteral("\"\"");
        QTest::newRow("blank and quotes") << QStringLiteral(" \"x\"");
        QTest::newRow("equals signs") << QStringLiteral("a=b=c");
        QTest::newRow("starts like a comment") << QStringLiteral(";not a comment");
        QTest::newRow("starts with a hash") << QStringLiteral("#1");
        QTest::newRow("looks like a section") << QStringLiteral("[ExePort]");
        QTest::newRow("looks like a multi-line tag") << QStringLiteral("<<<END");
        // One character more would be cut by the read; see readIsCutTo2047Characters.
        QTest::newRow("longest that reads back whole") << QString(2047, QLatin1Char('p'));
    }

    void roundTrip() {
        QFETCH(QString, value);
        QTemporaryDir dir;
        // A folder and a file name with Chinese characters and blanks.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("设置 目录")));
        const QString path = dir.filePath(QStringLiteral("设置 目录/看门狗 程序.ini"));
        IniFile ini(u8(path));
        // The value first replaces a shorter one, and then another key is added below it. So the
        // test covers replacing as well as inserting, and it shows that the value under test does
        // not swallow the line that follows it.
        QVERIFY(ini.writeString("ExePort", "Path", "before"));
        QVERIFY(ini.writeString("ExePort", "Path", u8(value)));
        QVERIFY(ini.writeString("ExePort", "Port", "8080"));
        // A new IniFile is made for each of these reads, so the answer has to come from the disk
        // and not from anything the writing object still holds.
        QCOMPARE(QString::fromStdString(IniFile(u8(path)).readString("ExePort", "Path", "")),
                 value);
        QCOMPARE(IniFile(u8(path)).readString("ExePort", "Port", ""), std::string("8080"));
    }

    // A value goes in double quotes only where reading would change it otherwise.
    void writtenForm_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        const auto row = [](const char* name, const QString& value, const QString& line) {
            QTest::newRow(name) << value << line;
        };
        row("path as it is", QStringLiteral("C:\\程序\\app.exe"),
            QStringLiteral("Path=C:\\程序\\app.exe"));
        row("quotes inside as they are", QStringLiteral("a \"b\" 'c' d"),
            QStringLiteral("Path=a \"b\" 'c' d"));
        // A single quote mark cannot be a pair, so it needs no protection.
        row("a lone quote as it is", QStringLiteral("'"), QStringLiteral("Path='"));
        row("blanks at the ends in double quotes", QStringLiteral(" x "),
            QStringLiteral("Path=\" x \""));
        // Reading takes off one pair and no more: the stored ""x"" gives back "x" with its own
        // quotes.
        row("double quotes around in double quotes", QStringLiteral("\"x\""),
            QStringLiteral("Path=\"\"x\"\""));
        row("single quotes around in double quotes", QStringLiteral("'8080'"),
            QStringLiteral("Path=\"'8080'\""));
        // A quote mark at both ends is enough for the wrapping even when the two marks differ. The
        // outer pair comes off on reading and leaves 'x" as it was.
        row("quotes of two kinds around in double quotes", QStringLiteral("'x\""),
            QStringLiteral("Path=\"'x\"\""));
    }

    void writtenForm() {
        QFETCH(QString, value);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        IniFile ini(u8(path));
        QVERIFY(ini.writeString("ExePort", "Path", u8(value)));
        // The whole file is compared, so an extra blank, blank line or byte-order mark in a newly
        // created file would fail the test as well.
        QCOMPARE(QString::fromUtf8(readBytes(path)), QStringLiteral("[ExePort]\n") + line + '\n');
        QCOMPARE(QString::fromStdString(ini.readString("ExePort", "Path", "")), value);
    }

    void handWrittenFileKeepsAllButTheWrittenValue() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, kHandWritten);
        IniFile ini(u8(path));
        QVERIFY(ini.writeString("ExePort", "Port", "9090"));

        // Only the value changes; the blanks around "=" stay.
        QByteArray expected = kHandWritten;
        // The text occurs once in the sample, so exactly one line of the expected file differs,
        // and it has the same length as before.
        expected.replace("Port = 8080\n", "Port = 9090\n");
        QCOMPARE(readBytes(path), expected);

        // The default differs from every value in the file. That tells a key that is missing apart
        // from one that is empty, such as Empty in [Other].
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

    // Reading puts up with blanks around section names, keys and values and with CRLF line ends.
    // Blanks outside quotes are dropped, while those inside a matching pair belong to the value,
    // as in Inner.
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
        // A matched pair of single quotes is taken off too.
        QCOMPARE(ini.readString("ExePort", "Name", ""), std::string("single quotes"));
        QCOMPARE(ini.readString("ExePort", "Inner", ""), std::string("  blanks kept  "));
        // Of a key given twice, the first counts, as with the Windows profile functions.
        QCOMPARE(ini.readString("ExeSchedule", "Hours", ""), std::string("1"));
        // The write has to change the same one of the two Hours lines that the read picks. Were
        // the second changed, the next read would still give 1.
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

    // The limit counts UTF-16 units, neither bytes nor whole characters. The rows lie just above
    // it, far above it, exactly on it, and where a surrogate pair would cross it.
    void readIsCutTo2047Characters_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2048 ASCII characters")
            << QString(2048, QLatin1Char('a')) << QString(2047, QLatin1Char('a'));
        QTest::newRow("3000 ASCII characters")
            << QString(3000, QLatin1Char('a')) << QString(2047, QLatin1Char('a'));
        // 2047 of these characters take 6141 bytes in UTF-8, so a limit counted in bytes would
        // give a much shorter text.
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
        // After 2046 letters there is room for one more unit, but the character needs two, so the
        // result stays at 2046. In the row above, 1 + 2 x 1023 = 2047 fills the limit exactly.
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
        // Checks the table rather than IniFile: no expected text may be longer than 2047 units, so
        // a wrongly counted row shows up here.
        QCOMPARE(expected.size(), qMin<qsizetype>(expected.size(), 2047));
    }

    void utf8ByteOrderMarkIsReadAndKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        // U+FEFF turns into the bytes EF BB BF in toUtf8. The escape ends at the "[" because that
        // is no hexadecimal digit; a letter from A to F straight after it would be taken into the
        // number.
        writeBytes(path, QStringLiteral("\xFEFF[ExePort]\nPath=C:\\程序\\app.exe\n").toUtf8());
        // Makes sure that the file really starts with the mark; without it the checks below would
        // prove nothing about marks.
        QVERIFY(readBytes(path).startsWith("\xEF\xBB\xBF[ExePort]"));
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Path", ""), u8(QStringLiteral("C:\\程序\\app.exe")));
        // Adding a key changes the length of the file, so the mark must be carried over once,
        // neither lost nor doubled.
        QVERIFY(ini.writeString("ExePort", "Port", "8080"));
        QCOMPARE(readBytes(path),
                 QStringLiteral("\xFEFF[ExePort]\nPath=C:\\程序\\app.exe\nPort=8080\n").toUtf8());
    }

    void utf16FileIsReadAndRewrittenInUtf16_data() {
        QTest::addColumn<bool>("littleEndian");
        QTest::newRow("UTF-16LE") << true;
        QTest::newRow("UTF-16BE") << false;
    }

    void utf16FileIsReadAndRewrittenInUtf16() {
        QFETCH(bool, littleEndian);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        // The path holds a character that takes two UTF-16 units, so both decoding and encoding
        // have to handle surrogate pairs.
        const QString before =
            QStringLiteral("; 注释\r\n[ExePort]\r\nPath=C:\\程序\\😀.exe\r\nPort=8080\r\n");
        writeBytes(path, utf16WithMark(before, littleEndian));
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Path", ""), u8(QStringLiteral("C:\\程序\\😀.exe")));
        QCOMPARE(ini.readString("ExePort", "Port", ""), std::string("8080"));
        QVERIFY(ini.writeString("ExePort", "Port", "9090"));
        QVERIFY(ini.writeString("ExeSchedule", "Path", u8(QStringLiteral("D:\\定时.exe"))));
        // The untouched lines, the comment included, must come back in the same byte order and
        // under the same mark, and the added section takes over the file's CRLF line ends. The
        // replacement works on a copy, since QString::replace changes the string it is called on.
        QCOMPARE(
            readBytes(path),
            utf16WithMark(QString(before).replace(QStringLiteral("8080"), QStringLiteral("9090")) +
                              QStringLiteral("[ExeSchedule]\r\nPath=D:\\定时.exe\r\n"),
                          littleEndian));
        QCOMPARE(ini.readString("ExePort", "Path", ""), u8(QStringLiteral("C:\\程序\\😀.exe")));
    }

    // Bytes that are no UTF-8 cannot go into a UTF-16 file; the file stays as it was.
    void valueThatIsNoUtf8IsRefusedByAUtf16File() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        const QByteArray bytes = utf16WithMark(QStringLiteral("[ExePort]\nPort=1\n"), true);
        writeBytes(path, bytes);
        // The bytes FF FE would be a byte-order mark at the start of a file, but as a value they
        // are simply bad UTF-8, with no UTF-16 form to store.
        QVERIFY(!IniFile(u8(path)).writeString("ExePort", "Path", "\xFF\xFE"));
        QCOMPARE(readBytes(path), bytes);
    }

    // A write changes only the line it owns, or adds one; every other byte stays.
    void writeChangesOnlyItsOwnLine_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("readBefore");  // what the key read before the write
        QTest::addColumn<QByteArray>("after");       // the file after writing "new"
        // The two file contents are passed as QByteArray so that a row can give an explicit length
        // and hold NUL bytes. The names and the value read before are plain C strings, which end
        // at the first NUL.
        const auto row = [](const char* name, QByteArray before, const char* section,
                            const char* key, const char* readBefore, QByteArray after) {
            QTest::newRow(name) << before << QByteArray(section) << QByteArray(key)
                                << QByteArray(readBefore) << after;
        };
        row("line that is no section, entry or comment is kept", "[A]\nsome words\nk=1\n", "A", "k",
            "1", "[A]\nsome words\nk=new\n");
        // The later [a] matches the name without case and even has the key, yet it is not
        // searched: j reads as missing, and the new j goes into the first block.
        row("repeated section: the first counts, none is merged",
            "[A]\nk=1\n[B]\nb=1\n[a]\nk=2\nj=3\n", "A", "j", "<missing>",
            "[A]\nk=1\nj=new\n[B]\nb=1\n[a]\nk=2\nj=3\n");
        row("repeated key: the first counts, the second stays", "[A]\nk=1\nK=2\n", "A", "k", "1",
            "[A]\nk=new\nK=2\n");
        row("comment after a section header is kept", "[A] ; the first\nk=1\n", "A", "k", "1",
            "[A] ; the first\nk=new\n");
        // The broken header is an ordinary line, so Port=1 under it belongs to no section. The key
        // reads as missing, and a proper [ExePort] is added at the end.
        row("[ without its ] opens no section", "[ExePort\nPort=1\n", "ExePort", "Port",
            "<missing>", "[ExePort\nPort=1\n[ExePort]\nPort=new\n");
        // Since the broken line starts no new section, k is still looked up, and replaced, in [A].
        row("[ without its ] ends no section", "[A]\n[B ; open\nk=1\n", "A", "k", "1",
            "[A]\n[B ; open\nk=new\n");
        row("comment holding a lone CR", "; one\rtwo\n[A]\nk=1\n", "A", "k", "1",
            "; one\rtwo\n[A]\nk=new\n");
        // A mark counts only at the very start of the file. The same two bytes further down are
        // kept as they are and do not turn the file into UTF-16.
        row("FF FE inside the file is no byte-order mark",
            "; notes\n\xFF\xFEkey=1\n[ExePort]\nPort=1\n", "ExePort", "Port", "1",
            "; notes\n\xFF\xFEkey=1\n[ExePort]\nPort=new\n");
        row("key before the first section is in no section", "Port=1\n[ExePort]\n", "ExePort",
            "Port", "<missing>", "Port=1\n[ExePort]\nPort=new\n");
        row("names without case, spelling kept", "[exeport]\nPORT=1\n", "ExePort", "Port", "1",
            "[exeport]\nPORT=new\n");
        // The blanks between "=" and the value stay, but the one after the value goes with the old
        // value: "Port =  1 " becomes "Port =  new".
        row("blanks around the name, the header and the = kept", "  [ ExePort ] \n Port =  1 \n",
            "ExePort", "Port", "1", "  [ ExePort ] \n Port =  new\n");
        // The quotes are part of how the old value was stored, so they are replaced with it; "new"
        // needs none of its own.
        row("quoted value read without its quotes", "[A]\nk=\" 1 \"\n", "A", "k", " 1 ",
            "[A]\nk=new\n");
        row("single quotes taken off", "[A]\nk='8080'\n", "A", "k", "8080", "[A]\nk=new\n");
        // Blanks outside the quotes are dropped first, then the pair is taken off, and what was
        // inside is left alone. Hence ' 1 ' between blanks reads as 1 with a blank on either side.
        row("blanks inside single quotes kept", "[A]\nk= ' 1 ' \n", "A", "k", " 1 ",
            "[A]\nk= new\n");
        row("quote without its pair stays", "[A]\nk=\"1\n", "A", "k", "\"1", "[A]\nk=new\n");
        row("quotes of two kinds stay", "[A]\nk='1\"\n", "A", "k", "'1\"", "[A]\nk=new\n");
        row("a lone quote stays", "[A]\nk='\n", "A", "k", "'", "[A]\nk=new\n");
        // A new line ends in the way the file's lines already do. A bare LF here would leave a
        // file with mixed line ends.
        row("CRLF line ends kept and used", "[A]\r\nk=1\r\n", "A", "j", "<missing>",
            "[A]\r\nk=1\r\nj=new\r\n");
        row("lone CR line ends kept and used", "[A]\rk=1\r", "A", "j", "<missing>",
            "[A]\rk=1\rj=new\r");
        // With mixed line ends, a replaced line keeps its own: the CRLF after k stays although the
        // last line ends in LF.
        row("replaced value keeps its line end", "[A]\r\nk=1\r\n[B]\n", "A", "k", "1",
            "[A]\r\nk=new\r\n[B]\n");
        // The unfinished last line is ended first; otherwise the new entry would run on from it
        // and give k=1j=new.
        row("last line without a line end", "[A]\nk=1", "A", "j", "<missing>", "[A]\nk=1\nj=new\n");
        // A comment just above a header usually speaks of the section below it, so the new key
        // goes in front of the blank line and not directly before [B].
        row("new key after the last entry, before blank lines and comments",
            "[A]\nk=1\n\n; about B\n[B]\n", "A", "j", "<missing>",
            "[A]\nk=1\nj=new\n\n; about B\n[B]\n");
        // With no entry to follow, the header itself is the place to insert after, ahead of the
        // comment.
        row("section without entries: after its header", "[A]\n; nothing yet\n", "A", "k",
            "<missing>", "[A]\nk=new\n; nothing yet\n");
        row("a lone [ ends no section", "[A]\nk=1\n[\nj=1\n", "A", "j", "1",
            "[A]\nk=1\n[\nj=new\n");
        // The file holds nothing but a comment without a line end, so both that line end and the
        // header have to be added before the key.
        row("missing section added at the end", "; only a comment", "A", "k", "<missing>",
            "; only a comment\n[A]\nk=new\n");
        // The default in this test is <missing>, so an empty answer shows that the key was found.
        row("empty value", "[A]\nk=\n", "A", "k", "", "[A]\nk=new\n");
        row("= in the value", "[A]\nk=a=b\n", "A", "k", "a=b", "[A]\nk=new\n");
        // The line still counts as an entry when the place for the new key is chosen: k goes after
        // it, not directly after the header.
        row("entry without a key is no match", "[A]\n=1\n", "A", "k", "<missing>",
            "[A]\n=1\nk=new\n");
        // The explicit length carries the NUL, at which a plain C string would end. 11 and 13
        // bytes stop just short of the literals' last line end, so this file ends in k=1 without
        // one, and the replaced line must not gain one.
        row("NUL in another line", QByteArray("[A]\nx=\0\nk=1\n", 11), "A", "k", "1",
            QByteArray("[A]\nx=\0\nk=new\n", 13));
        // Reading stops at the NUL and gives ab, but the write replaces the rest of the line as
        // well, so cd does not remain behind the new value.
        row("NUL ends the value", QByteArray("[A]\nk=ab\0cd\n", 12), "A", "k", "ab",
            "[A]\nk=new\n");
        // The quotes are looked for in what the NUL leaves.
        row("NUL inside quotes leaves the opening one", QByteArray("[A]\nk=\"ab\0c\"\n", 13), "A",
            "k", "\"ab", "[A]\nk=new\n");
        // FF is one bad sequence, and E7 A8 is another, the start of a three-byte character
        // without its last byte. That makes two U+FFFD, each EF BF BD in UTF-8.
        row("no UTF-8 under a UTF-8 mark reads as U+FFFD, one for each bad sequence",
            "\xEF\xBB\xBF[A]\nk=a\xFF\xE7\xA8\n", "A", "k", "a\xEF\xBF\xBD\xEF\xBF\xBD",
            "\xEF\xBB\xBF[A]\nk=new\n");
        // The replacement shown in the row above is a matter of reading. Lines that the write does
        // not own go back byte for byte, bad sequences included.
        row("no UTF-8 under a UTF-8 mark is kept in the other lines",
            "\xEF\xBB\xBF; \xC0\xAF\n[A]\nx=\xFF\nk=1\n", "A", "k", "1",
            "\xEF\xBB\xBF; \xC0\xAF\n[A]\nx=\xFF\nk=new\n");
    }

    void writeChangesOnlyItsOwnLine() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, readBefore);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, before);
        IniFile ini(u8(path));
        // The default must be the same <missing> that the table uses for a key that is not found.
        QCOMPARE(ini.readString(section.toStdString(), key.toStdString(), "<missing>"),
                 readBefore.toStdString());
        QVERIFY(ini.writeString(section.toStdString(), key.toStdString(), "new"));
        QCOMPARE(readBytes(path), after);
        QCOMPARE(ini.readString(section.toStdString(), key.toStdString(), "<missing>"),
                 std::string("new"));
        // The next save of the same value leaves the file as it is.
        QVERIFY(ini.writeString(section.toStdString(), key.toStdString(), "new"));
        QCOMPARE(readBytes(path), after);
    }

    void severalValuesInOneRewrite() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "; mine\n[ExeSchedule]\nHours=3\n");
        IniFile ini(u8(path));
        // The list names ExePort first, while the file has only [ExeSchedule]. So Hours is
        // replaced in place, Path is added after it, and the new [ExePort] follows at the end with
        // its keys in the order of the list.
        const IniValue values[] = {{"ExePort", "Path", ""},
                                   {"ExePort", "Port", "8080"},
                                   {"ExeSchedule", "Path", "/x"},
                                   {"ExeSchedule", "Hours", "1"}};
        QVERIFY(ini.writeStrings(values));
        QCOMPARE(readBytes(path), QByteArray("; mine\n[ExeSchedule]\nHours=1\nPath=/x\n"
                                             "[ExePort]\nPath=\nPort=8080\n"));
        // A value that cannot be stored stops them all.
        const IniValue refused[] = {{"ExePort", "Port", "1"}, {"ExePort", "Path", "a\nb"}};
        QVERIFY(!ini.writeStrings(refused));
        QCOMPARE(ini.readString("ExePort", "Port", ""), std::string("8080"));
    }

    // A value flagged onlyWhereMissing is written only where the file lacks its key; the others
    // beside it are written as always.
    void valueOnlyWhereMissingLeavesTheFilesOwn_data() {
        // Null and empty differ here: a null QByteArray means that the test creates no file at
        // all, whereas an empty one would create a file of no bytes.
        QTest::addColumn<QByteArray>("file");  // null: no file
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("key there: its value stays")
            << QByteArray("[ExePort]\nPort=9000\n")
            << QByteArray("[ExePort]\nPort=9000\nPath=/new\n");
        // Being there is what counts, not having a value: an empty Port is left empty and does not
        // get 8080.
        QTest::newRow("key there with nothing after its =")
            << QByteArray("[ExePort]\nPort=\n") << QByteArray("[ExePort]\nPort=\nPath=/new\n");
        QTest::newRow("key there in other letter case")
            << QByteArray("[exeport]\nport=9000\n")
            << QByteArray("[exeport]\nport=9000\nPath=/new\n");
        // Path is replaced where it stands and Port is added behind it, so the file's order is the
        // reverse of the list's.
        QTest::newRow("key missing: written") << QByteArray("[ExePort]\nPath=/old\n")
                                              << QByteArray("[ExePort]\nPath=/new\nPort=8080\n");
        // A key of the same name in another section does not count as there, so the flagged value
        // is written.
        QTest::newRow("key only in another section")
            << QByteArray("[Other]\nPort=9000\n")
            << QByteArray("[Other]\nPort=9000\n[ExePort]\nPort=8080\nPath=/new\n");
        QTest::newRow("no file") << QByteArray() << QByteArray("[ExePort]\nPort=8080\nPath=/new\n");
    }

    void valueOnlyWhereMissingLeavesTheFilesOwn() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        if (!file.isNull()) writeBytes(path, file);
        IniFile ini(u8(path));
        // The fourth member is the onlyWhereMissing flag: set for Port, clear for Path. Path is
        // written in every row, which shows that skipping Port does not hold up the rest of the
        // list.
        const IniValue values[] = {{"ExePort", "Port", "8080", true},
                                   {"ExePort", "Path", "/new", false}};
        // Success is expected in the rows where Port is left alone too: a skipped value is no
        // failure.
        QVERIFY(ini.writeStrings(values));
        QCOMPARE(readBytes(path), written);
    }

    void valueWithALineBreakIsRefused_data() {
        QTest::addColumn<QByteArray>("value");
        // Written as it is, this value would end its own line and add an [ExeSchedule] section
        // with Hours=5, changing a setting that nobody asked to change.
        QTest::newRow("line feed") << QByteArray("a\n[ExeSchedule]\nHours=5");
        QTest::newRow("carriage return") << QByteArray("a\rb");
        // The length of 3 is needed to get the NUL and the b into the value. A NUL ends a value on
        // reading, so the b would be lost if this were stored.
        QTest::newRow("NUL") << QByteArray("a\0b", 3);
    }

    void valueWithALineBreakIsRefused() {
        QFETCH(QByteArray, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "[ExePort]\nPath=old\n");
        // The old value must survive the refusal; nothing may be stored in part, such as the text
        // up to the line break.
        QVERIFY(!IniFile(u8(path)).writeString("ExePort", "Path", value.toStdString()));
        QCOMPARE(readBytes(path), QByteArray("[ExePort]\nPath=old\n"));
    }

    void fileWithANulKeepsEveryByte() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        // The NUL is the 20th byte. The length of 33 reaches past it to the end of key=1 and
        // leaves out the literal's last line end, so the test also covers a file whose last line
        // is unfinished.
        const QByteArray bytes("[ExePort]\nPath=old\n\0[Other]\nkey=1\n", 33);
        writeBytes(path, bytes);
        QVERIFY(IniFile(u8(path)).writeString("ExePort", "Path", "new"));
        // The replacement is made on a copy, as QByteArray::replace changes the array it is called
        // on. All that stands behind the NUL has to be in the result.
        QCOMPARE(readBytes(path), QByteArray(bytes).replace("Path=old", "Path=new"));
    }

    // A path that cannot hold the file: reading gives the default, writing fails, and the folder
    // keeps what it had.
    void unusablePathFails_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");  // the settings path in the test's folder
        const auto row = [](const char* name, const char* kind, const char* file) {
            QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(file);
        };
        // The kind "nothing" matches none of the set-up steps in the test, so the folder stays
        // empty.
        row("folder that does not exist", "nothing", "missing/settings.ini");
        row("file where the folder should be", "file", "folder/settings.ini");
        row("folder where the file should be", "folder", "settings.ini");
        row("dangling link into a missing folder", "dangling link", "settings.ini");
        row("link loop", "link loop", "settings.ini");
    }

    void unusablePathFails() {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QTemporaryDir dir;
        const QByteArray settings = QFile::encodeName(dir.filePath(QStringLiteral("settings.ini")));
        if (kind == QStringLiteral("file"))
            writeBytes(dir.filePath(QStringLiteral("folder")), "not a folder");
        if (kind == QStringLiteral("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings.ini")));
        // A relative link is resolved from the folder that holds it. That folder has no "missing"
        // in it, so the target can be neither opened nor created.
        if (kind == QStringLiteral("dangling link"))
            QVERIFY(::symlink("missing/target.ini", settings.constData()) == 0);
        // The link names itself, so following it never arrives at a file and the system gives up
        // with an error.
        if (kind == QStringLiteral("link loop"))
            QVERIFY(::symlink("settings.ini", settings.constData()) == 0);
        // Taken after the set-up and before IniFile is used, so the comparison at the end shows a
        // left-over temporary file, a newly made folder or a link that was replaced.
        const QStringList before = shapesOf(dir.path());
        IniFile ini(u8(dir.filePath(file)));
        QCOMPARE(ini.readString("ExePort", "Port", "default"), std::string("default"));
        QVERIFY(!ini.writeString("ExePort", "Port", "8080"));
        QCOMPARE(shapesOf(dir.path()), before);
    }

    // The user may read the file but not write it: the write fails and changes nothing.
    void fileThatMayNotBeWrittenFails_actsAsNobody_data() {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        // Others may only read a 0644 file, and the 0555 folder takes no new file, so neither a
        // temporary file with a rename nor writing in place can work.
        QTest::newRow("read-only folder") << 0644 << 0555;
        // A rename over it would succeed; the file's own permission must stop the write.
        QTest::newRow("read-only file in a writable folder") << 0444 << 0777;
    }

    void fileThatMayNotBeWrittenFails_actsAsNobody() {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, kHandWritten);
        QVERIFY(::chmod(path.toLocal8Bit().constData(), static_cast<mode_t>(fileMode)) == 0);
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), static_cast<mode_t>(folderMode)) ==
                0);
        bool reachable = false;
        // Starts as true, the value that fails the test, so the check below passes only if the
        // write really ran and reported failure.
        bool written = true;
        std::string readBack;
        {
            const ActAsNobody nobody;
            // A folder above the temporary one may be closed to this user. A write would then fail
            // for the wrong reason, so the result is noted here and leads to a skip below.
            reachable = ::access(path.toLocal8Bit().constData(), R_OK) == 0;
            IniFile ini(u8(path));
            written = ini.writeString("ExePort", "Port", "9090");
            readBack = ini.readString("ExePort", "Path", "");
        }
        // QTemporaryDir can only delete the file if its folder is writable for the owner again.
        // This has to come before the skip and the checks, as they may leave the function.
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0700) == 0);
        if (!reachable) QSKIP("the temporary folder cannot be reached by the user nobody");
        QVERIFY(!written);
        QCOMPARE(readBack, u8(QStringLiteral("C:\\程序\\app.exe")));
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
            // Writing 9090 for 8080 leaves the size as it is and fits within the 200 spare bytes;
            // the value of 4000 characters does not. The small write shows that the limit alone
            // does not stop writing.
            const FileSizeLimit limit(kHandWritten.size() + 200);
            small = IniFile(u8(path)).writeString("ExePort", "Port", "9090");
            large = IniFile(u8(path)).writeString("ExePort", "Path", std::string(4000, 'x'));
        }
        QVERIFY(small);
        QVERIFY(!large);
        // The failed write must leave the file as the successful one made it, with the new port
        // and the old path, and must clear away its own temporary file.
        QCOMPARE(IniFile(u8(path)).readString("ExePort", "Port", ""), std::string("9090"));
        QCOMPARE(IniFile(u8(path)).readString("ExePort", "Path", ""),
                 u8(QStringLiteral("C:\\程序\\app.exe")));
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    // Only the owner may write a new file, whatever the umask (a root Tarnwick under umask 000
    // would otherwise leave a settings file that anyone may change); the umask may take more.
    void permissionsAfterAWrite_data() {
        QTest::addColumn<int>("oldMode");  // 0: no file yet
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("expected");
        // With 022 a newly created file could not end up as 0640 by itself, so the mode has to be
        // carried over from the old file.
        QTest::newRow("the old file's are kept") << 0640 << 022 << 0640;
        QTest::newRow("a new file gets the usual ones") << 0 << 022 << 0644;
        // With nothing masked, a file created as 0666 would be open to all; 0644 shows that the
        // write bits for group and others are never asked for.
        QTest::newRow("a new file under umask 000 is still the owner's to write") << 0 << 0 << 0644;
        // An old file that its group may write stays so. The limit to the owner holds for new
        // files and is not forced on existing ones.
        QTest::newRow("the old file's are kept under umask 000") << 0664 << 0 << 0664;
        // The mask takes its bits from the usual mode: 0644 without 077 leaves 0600.
        QTest::newRow("a stricter umask is kept") << 0 << 077 << 0600;
    }

    void permissionsAfterAWrite() {
        QFETCH(int, oldMode);
        QFETCH(int, umask);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        if (oldMode != 0) {
            writeBytes(path, "[ExePort]\n");
            QVERIFY(::chmod(path.toLocal8Bit().constData(), static_cast<mode_t>(oldMode)) == 0);
        }
        // The umask belongs to the whole process, so it is put back straight after the write,
        // before a failing check can leave the function. The local variable has the same name,
        // hence the :: in front of the call.
        const mode_t old = ::umask(static_cast<mode_t>(umask));
        const bool written = IniFile(u8(path)).writeString("ExePort", "Port", "1");
        ::umask(old);
        QVERIFY(written);
        struct stat status {};
        QVERIFY(::stat(path.toLocal8Bit().constData(), &status) == 0);
        // The mask drops the file type from st_mode and leaves the permission bits with setuid,
        // setgid and sticky.
        QCOMPARE(status.st_mode & 07777, static_cast<mode_t>(expected));
    }

    // The links stay links; the file they lead to is written.
    void linkIsWrittenThroughToItsTarget_data() {
        QTest::addColumn<bool>("chain");         // settings.ini -> middle.ini -> real/target.ini
        QTest::addColumn<QByteArray>("before");  // the target's bytes; null: missing
        QTest::newRow("link to a file") << false << QByteArray("[ExePort]\nPort=1\n");
        QTest::newRow("dangling chain of two links, the last one relative to its own folder")
            << true << QByteArray();
    }

    void linkIsWrittenThroughToItsTarget() {
        QFETCH(bool, chain);
        QFETCH(QByteArray, before);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
        const QString target = dir.filePath(QStringLiteral("real/target.ini"));
        const QString link = dir.filePath(QStringLiteral("settings.ini"));
        const QString middle = dir.filePath(QStringLiteral("middle.ini"));
        // Without starting bytes the target stays missing and the chain dangles, but its folder
        // "real" exists, so the write can create the file there.
        if (!before.isNull()) writeBytes(target, before);
        if (chain) {
            // Both link texts are relative, so they are resolved from the folder that holds the
            // links, not from the process's working folder.
            QVERIFY(::symlink("real/target.ini", QFile::encodeName(middle).constData()) == 0);
            QVERIFY(::symlink("middle.ini", QFile::encodeName(link).constData()) == 0);
        } else {
            QVERIFY(::symlink("real/target.ini", QFile::encodeName(link).constData()) == 0);
        }
        IniFile ini(u8(link));
        QCOMPARE(ini.readString("ExePort", "Port", "8080"),
                 std::string(before.isNull() ? "8080" : "1"));
        QVERIFY(ini.writeString("ExePort", "Port", "9090"));
        // Renaming a new file over the link itself would turn it into a regular file and leave the
        // target behind with its old content.
        QVERIFY(QFileInfo(link).isSymLink());
        if (chain) QVERIFY(QFileInfo(middle).isSymLink());
        // Both rows end with the same bytes: in one the 1 is replaced, in the other the file is
        // created with its section.
        QCOMPARE(readBytes(target), QByteArray("[ExePort]\nPort=9090\n"));
        QCOMPARE(ini.readString("ExePort", "Port", ""), std::string("9090"));
    }

    // A FIFO or a device at the settings path is neither read nor written, and never waited on.
    void onlyRegularFilesAreOpened_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("symbolic link to a FIFO") << QStringLiteral("link to fifo");
        QTest::newRow("symbolic link to a device") << QStringLiteral("link to /dev/zero");
    }

    void onlyRegularFilesAreOpened() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // Made for every row, but the device row does not use it. The first row moves it to the
        // settings path, the second points a link at it.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0666) == 0);
        if (kind == QStringLiteral("fifo")) QVERIFY(QFile::rename(fifo, path));
        if (kind == QStringLiteral("link to fifo")) QVERIFY(QFile::link(fifo, path));
        if (kind == QStringLiteral("link to /dev/zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        // A blocking open of a FIFO without a writer never returns; this ends the test instead.
        ::alarm(60);
        IniFile ini(u8(path));
        QCOMPARE(ini.readString("ExePort", "Port", "8080"), std::string("8080"));
        // Refusing the write is not enough if the FIFO or link has been swapped for a new file, so
        // the type of the entry is checked next.
        QVERIFY(!ini.writeString("ExePort", "Port", "9090"));
        ::alarm(0);
        // stat follows links, so for the link rows this looks at what the link leads to. A regular
        // file here would mean that the write had put one in place of the FIFO, the device or the
        // link.
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
        QVERIFY(!S_ISREG(status.st_mode));
    }

    // The folder refuses the temporary file; the file itself may be written, so it is rewritten
    // in place.
    void writableFileInAReadOnlyFolderIsWrittenInPlace_actsAsNobody() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, kHandWritten);
        const QByteArray file = QFile::encodeName(path);
        // The two modes together force the path under test: 0666 lets any user write the file,
        // while 0555 keeps new names out of the folder.
        QVERIFY(::chmod(file.constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
        struct stat before {};
        QVERIFY(::stat(file.constData(), &before) == 0);
        bool reachable = false;
        bool shorter = false;
        bool longer = false;
        {
            const ActAsNobody nobody;
            reachable = ::access(file.constData(), R_OK) == 0;
            IniFile ini(u8(path));
            // One write in place shrinks the file and the other makes it grow. The first cuts a
            // path of 17 bytes to 1, so the file must also be shortened, or 16 bytes of the old
            // end would remain after the new text.
            shorter = ini.writeString("ExePort", "Path", "x");
            longer = ini.writeString("ExeSchedule", "Path", std::string(3000, 'p'));
        }
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
        if (!reachable) QSKIP("the temporary folder cannot be reached by the user nobody");
        QVERIFY(shorter);
        QVERIFY(longer);
        // Built up by the same two changes in memory, so that text left over from the shrinking
        // write or lost in the growing one shows.
        QByteArray expected = kHandWritten;
        expected.replace("Path=C:\\程序\\app.exe", "Path=x")
            .replace("Path=/opt/my app/run.sh", "Path=" + QByteArray(3000, 'p'));
        QCOMPARE(readBytes(path), expected);
        struct stat after {};
        QVERIFY(::stat(file.constData(), &after) == 0);
        // The same inode means the same file: a temporary file renamed over it would have brought
        // a number of its own.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    // A group member saving a group-writable file cannot give a new file the owner's name, so
    // the file is rewritten in place and stays the owner's.
    void fileOfAnotherOwnerIsWrittenInPlace_actsAsNobody() {
        if (::geteuid() != 0) QSKIP("giving a file to another owner needs root");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, "[ExePort]\nPort=1\n");
        const QByteArray file = QFile::encodeName(path);
        // The number of an owner who is neither root nor the acting user; chown takes numbers, so
        // no such account has to exist.
        constexpr uid_t kOtherOwner = 4242;
        constexpr gid_t kNogroup = 65534;
        QVERIFY(::chown(file.constData(), kOtherOwner, kNogroup) == 0);
        // With 0664, a user who is not the owner can write through the file's group and in no
        // other way.
        QVERIFY(::chmod(file.constData(), 0664) == 0);
        // The folder would allow a temporary file and a rename, so it cannot be what leads to
        // writing in place here; the file's owner is.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        struct stat before {};
        QVERIFY(::stat(file.constData(), &before) == 0);
        bool reachable = false;
        bool written = false;
        {
            const ActAsNobody nobody;
            // Asks for W_OK where the other tests ask for R_OK: anyone can read a 0664 file, so
            // only the right to write shows that the acting user gets in through the group.
            reachable = ::access(file.constData(), W_OK) == 0;
            written = IniFile(u8(path)).writeString("ExePort", "Port", "2");
        }
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
        if (!reachable) QSKIP("the temporary folder cannot be reached by the user nobody");
        QVERIFY(written);
        QCOMPARE(readBytes(path), QByteArray("[ExePort]\nPort=2\n"));
        struct stat after {};
        QVERIFY(::stat(file.constData(), &after) == 0);
        // Owner, group, mode and inode are all compared, as a replaced file could match in some of
        // them and still belong to the wrong user.
        QCOMPARE(after.st_uid, kOtherOwner);
        QCOMPARE(after.st_gid, kNogroup);
        QCOMPARE(after.st_mode & 07777, mode_t(0664));
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("settings.ini")});
    }

    // Rewriting in place on a full disk must not leave a truncated file: the room is taken
    // before the first byte changes.
    void inPlaceWriteOnAFullDiskLeavesTheFile_actsAsNobody_fileSizeLimit() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeBytes(path, kHandWritten);
        const QByteArray file = QFile::encodeName(path);
        QVERIFY(::chmod(file.constData(), 0666) == 0);
        // Closing the folder rules out the temporary file, so the write has to take the way in
        // place, where there is no untouched old file to fall back on.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
        bool reachable = false;
        bool written = true;
        {
            const ActAsNobody nobody;
            reachable = ::access(file.constData(), R_OK) == 0;
            // The new content needs about 4000 bytes more and the limit allows 100, so the file
            // cannot grow to the size it would need.
            const FileSizeLimit limit(kHandWritten.size() + 100);
            written = IniFile(u8(path)).writeString("ExePort", "Path", std::string(4000, 'x'));
        }
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
        if (!reachable) QSKIP("the temporary folder cannot be reached by the user nobody");
        QVERIFY(!written);
        // The write must fail before it alters or shortens the file: the content is the full
        // sample, neither cut off nor with new text at its start.
        QCOMPARE(readBytes(path), kHandWritten);
    }

    void killedWriterNeverLeavesABrokenFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        // Text stands on both sides of the value that is rewritten, so a file cut short or written
        // in part loses something that the checks look for.
        writeBytes(path, "; kept\n[Keep]\nkeep=yes\n\n[Loop]\nvalue=start\n; kept at the end\n");
        const std::string shortValue = "short";
        // Its 1500 letters and two Chinese characters stay below the 2047 that a read returns, so
        // the value can be compared whole. The great difference in length from "short" makes a mix
        // of old and new content visible.
        const std::string longValue = std::string(1500, 'L') + "程序";

        int roundsWithTemporary = 0;
        // The pause before the kill grows by 137 microseconds a round and wraps at 4000: round 29
        // waits 3973, round 30 waits 110.
        for (int round = 0; round < 40; ++round) {
            // The child reports through this pipe once its first write is done. Without that, an
            // early kill could find the value still at "start", which the check below does not
            // accept.
            int ready[2];
            QVERIFY(::pipe(ready) == 0);
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                ::close(ready[0]);
                IniFile ini(u8(path));
                // There is no way out of this loop but the kill or _exit. The child must not
                // return from the slot, or it would go on running tests and delete the temporary
                // folder the parent is still using.
                for (unsigned long n = 0;; ++n) {
                    ini.writeString("Loop", "value", n % 2 ? longValue : shortValue);
                    if (n == 0 && ::write(ready[1], "x", 1) != 1) ::_exit(1);
                }
            }
            // Made before the checks that follow, so the child is ended even if one of them leaves
            // the function.
            ChildProcess child(pid);
            ::close(ready[1]);
            char signal = 0;
            // The parent has closed its own writing end by now, so if the child dies early, read
            // returns 0 and the test fails instead of waiting for ever.
            const bool started = ::read(ready[0], &signal, 1) == 1;
            ::close(ready[0]);
            QVERIFY(started);
            // The kill lands at a different moment of the loop in each round.
            ::usleep(static_cast<useconds_t>(round * 137 % 4000));
            // Returns only when the child is gone, so the file no longer changes while it is
            // examined.
            child.kill();

            const IniFile ini(u8(path));
            const std::string value = ini.readString("Loop", "value", "<missing>");
            // Any write cut off by the kill must leave either the old value or the new one in
            // full. The message shows just the first 40 characters, as the long value would fill
            // the log.
            QVERIFY2(value == shortValue || value == longValue,
                     qPrintable(QStringLiteral("round %1: %2")
                                    .arg(round)
                                    .arg(QString::fromStdString(value.substr(0, 40)))));
            QCOMPARE(ini.readString("Keep", "keep", "<missing>"), std::string("yes"));
            const QByteArray bytes = readBytes(path);
            QVERIFY(bytes.startsWith("; kept\n"));
            QVERIFY(bytes.endsWith("; kept at the end\n"));
            // More than the settings file in the folder means that the kill came between creating
            // the temporary file and renaming it. This is counted and not checked, since it
            // depends on timing.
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
