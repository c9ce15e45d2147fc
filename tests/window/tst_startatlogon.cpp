// Start at logon through the real window's start-up and the real system: XDG autostart entries
// in a configuration folder of the test's own on Linux, the current user's Run key of the
// throw-away Wine prefix on Windows.
#include <optional>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "FileBytes.h"
#include "LogTexts.h"
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"

namespace {

const QString kAddFailed = QStringLiteral("设置登录时自动启动失败，错误码：");
const QString kRemoveFailed = QStringLiteral("取消登录时自动启动失败，错误码：");
const QString kStartLine = QStringLiteral("程序已启动，端口监控间隔：60 秒");

// The user's logon entries as the system keeps them: name → the command, as stored.
using Entries = QMap<QString, QString>;

// The entry a copy of the program makes for itself: named after its settings file and folder.
QString entryName(const TestPlatform& platform) {
    const QFileInfo settings(platform.iniPath());
    return settings.completeBaseName() + QStringLiteral(" (") +
           QDir::toNativeSeparators(settings.absolutePath()) + QStringLiteral(")");
}

#ifdef _WIN32
const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

QString fromWide(const wchar_t* text) { return QString::fromWCharArray(text); }

// The program's entries among the values of the Run key (the prefix may hold others).
Entries logonEntries() {
    Entries entries;
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &run) != ERROR_SUCCESS)
        return entries;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD length = 16384;
        if (RegEnumValueW(run, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        if (!fromWide(name).startsWith(QStringLiteral("tarnwick ("))) continue;
        wchar_t data[4096] = {};
        DWORD size = sizeof data;
        const LSTATUS read =
            RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_REG_SZ, nullptr, data, &size);
        entries.insert(fromWide(name),
                       read == ERROR_SUCCESS ? fromWide(data) : QStringLiteral("<unreadable>"));
    }
    RegCloseKey(run);
    return entries;
}

// Points an entry elsewhere, as the user or another program might have.
bool setEntry(const QString& name, const QString& command) {
    const std::wstring value = name.toStdWString();
    const std::wstring data = command.toStdWString();
    return RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, value.c_str(), REG_SZ, data.c_str(),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

QString commandFor(const QString& program) {
    return QLatin1Char('"') + QDir::toNativeSeparators(program) + QLatin1Char('"');
}

// The command of this program's own entry: with the argument that marks a start at logon.
QString logonCommandFor(const QString& program) {
    return commandFor(program) + QStringLiteral(" --logon");
}
#else
QString autostartFolder() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
}

// A key's value in a desktop entry's text, with the escapes of a string value read.
QString valueOf(const QString& text, const QString& key) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(key + QLatin1Char('='))) continue;
        QString value;
        for (qsizetype i = key.size() + 1; i < line.size(); ++i) {
            if (line.at(i) != QLatin1Char('\\') || i + 1 == line.size()) {
                value += line.at(i);
                continue;
            }
            const QChar escaped = line.at(++i);
            const QString plain = QStringLiteral("\\ \n\t\r");
            const qsizetype which = QStringLiteral("\\sntr").indexOf(escaped);
            value += which < 0 ? escaped : plain.at(which);
        }
        return value;
    }
    return QStringLiteral("<missing>");
}

QStringList entryFiles(const QString& folder = autostartFolder()) {
    return QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden);
}

// Name → Exec of every entry in the autostart folder.
Entries logonEntries() {
    Entries entries;
    for (const QString& file : entryFiles()) {
        const QString text = QString::fromUtf8(readBytes(autostartFolder() + '/' + file));
        entries.insert(valueOf(text, QStringLiteral("Name")),
                       valueOf(text, QStringLiteral("Exec")));
    }
    return entries;
}

// The file of the entry with this name; empty when there is none.
QString entryFile(const QString& name) {
    for (const QString& file : entryFiles()) {
        const QString path = autostartFolder() + '/' + file;
        if (valueOf(QString::fromUtf8(readBytes(path)), QStringLiteral("Name")) == name)
            return path;
    }
    return {};
}

// Points an entry elsewhere, as the user or another program might have.
bool setEntry(const QString& name, const QString& command) {
    const QString path = entryFile(name);
    if (path.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                            "\nExec=" + command.toUtf8() + "\n";
    return file.write(text) == text.size();
}

QString commandFor(const QString& program) { return QLatin1Char('"') + program + QLatin1Char('"'); }

// The command of this program's own entry: with the argument that marks a start at logon.
QString logonCommandFor(const QString& program) {
    return commandFor(program) + QStringLiteral(" \"--logon\"");
}

// The arguments of an Exec value made of quoted arguments between single blanks, by the entry
// format's rules: inside the quotes a backslash takes the next character as it is, and "%%" is
// "%". Empty for any other form.
QStringList argumentsOfExec(const QString& exec) {
    QStringList arguments;
    qsizetype i = 0;
    while (i < exec.size()) {
        if (exec.at(i) != '"' || (i > 0 && exec.at(i - 1) != ' ')) return {};
        QString argument;
        for (++i;; ++i) {
            if (i == exec.size()) return {};
            QChar c = exec.at(i);
            if (c == '"') break;
            if (c == '\\' && i + 1 < exec.size())
                c = exec.at(++i);
            else if (c == '%' && (i + 1 == exec.size() || exec.at(++i) != '%'))
                return {};
            argument += c;
        }
        arguments << argument;
        i += exec.mid(i + 1, 1) == QStringLiteral(" ") ? 2 : 1;
    }
    return arguments;
}
#endif

// The settings file holding only this StartAtLogon line; none without a value.
void writeChoice(const TestPlatform& platform, const std::optional<QByteArray>& value) {
    if (value) writeBytes(platform.iniPath(), "[Options]\nStartAtLogon=" + *value + "\n");
}

// One start of the program with the settings file as it is: the whole creation sequence.
QStringList start(TestPlatform& platform) {
    TfrmMain window(platform.services());
    window.FormCreate();
    return logTexts(window);
}

QStringList logonLines(const QStringList& messages) {
    return messages.filter(QStringLiteral("登录时自动启动"));
}

}  // namespace

Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestStartAtLogon : public QObject {
    Q_OBJECT

private slots:
    void init() {
#ifdef _WIN32
        QCOMPARE(logonEntries(), Entries());
#else
        // A configuration folder of each test's own, as the desktop session's would be.
        config_.emplace();
        QVERIFY(config_->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_->path()));
#endif
    }

    void cleanup() {
#ifdef _WIN32
        // The prefix lasts for the whole program: each test starts without entries.
        for (const QString& name : logonEntries().keys())
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.toStdWString().c_str());
#else
        config_.reset();
#endif
    }

    // Each start carries out the choice: "1" points this copy's entry at this program, "0"
    // removes it, and anything else leaves whatever is there. The key stays as it was written:
    // the start-up save neither changes nor adds it.
    void choiceCarriedOutAtEachStart_data() {
        QTest::addColumn<bool>("entryElsewhere");  // an entry of this name starts another program
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<QString>("after");  // "this program", "elsewhere" or "none"

        const std::optional<QByteArray> missing;
        QTest::newRow("1 adds an entry")
            << false << std::optional<QByteArray>("1") << "this program";
        QTest::newRow("1 points an entry elsewhere back at this program")
            << true << std::optional<QByteArray>("1") << "this program";
        QTest::newRow("0 removes the entry") << true << std::optional<QByteArray>("0") << "none";
        QTest::newRow("0 without an entry") << false << std::optional<QByteArray>("0") << "none";
        QTest::newRow("no key adds none") << false << missing << "none";
        QTest::newRow("no key leaves the entry") << true << missing << "elsewhere";
        QTest::newRow("empty value leaves the entry")
            << true << std::optional<QByteArray>("") << "elsewhere";
        QTest::newRow("yes leaves the entry")
            << true << std::optional<QByteArray>("yes") << "elsewhere";
        QTest::newRow("2 leaves the entry")
            << true << std::optional<QByteArray>("2") << "elsewhere";
        QTest::newRow("01 leaves the entry")
            << true << std::optional<QByteArray>("01") << "elsewhere";
    }

    void choiceCarriedOutAtEachStart() {
        QFETCH(bool, entryElsewhere);
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(QString, after);
        TestPlatform platform;
        const QString name = entryName(platform);
        const QString elsewhere = commandFor(QStringLiteral("/elsewhere/other program"));
        if (entryElsewhere) {
            // An earlier start made the entry; it has been pointed elsewhere since.
            writeChoice(platform, QByteArray("1"));
            QVERIFY(logonLines(start(platform)).isEmpty());
            QVERIFY(setEntry(name, elsewhere));
            QCOMPARE(logonEntries(), (Entries{{name, elsewhere}}));
        }
        QFile::remove(platform.iniPath());
        writeChoice(platform, value);

        const QStringList messages = start(platform);

        QCOMPARE(logonLines(messages), QStringList());
        QCOMPARE(messages.value(0), kStartLine);
        Entries expected;
        if (after == QStringLiteral("this program"))
            expected.insert(name, logonCommandFor(platform.executablePath));
        else if (after == QStringLiteral("elsewhere"))
            expected.insert(name, elsewhere);
        QCOMPARE(logonEntries(), expected);
        const QByteArray saved = readBytes(platform.iniPath());
        if (value) {
            QVERIFY2(saved.startsWith("[Options]\nStartAtLogon=" + *value + "\n"),
                     saved.constData());
            QCOMPARE(saved.count("StartAtLogon"), 1);
        } else {
            QVERIFY2(!saved.contains("StartAtLogon") && !saved.contains("Options"),
                     saved.constData());
        }
    }

    // Copies in two folders keep entries of their own; one copy's "0" leaves the other's.
    void copiesInTwoFoldersKeepEntriesOfTheirOwn() {
        TestPlatform first;
        TestPlatform second;
        writeChoice(first, QByteArray("1"));
        writeChoice(second, QByteArray("1"));
        QVERIFY(logonLines(start(first)).isEmpty());
        QVERIFY(logonLines(start(second)).isEmpty());
        QCOMPARE(logonEntries(),
                 (Entries{{entryName(first), logonCommandFor(first.executablePath)},
                          {entryName(second), logonCommandFor(second.executablePath)}}));
        // Started again, each keeps the one entry it has.
        QVERIFY(logonLines(start(first)).isEmpty());
        QCOMPARE(logonEntries().size(), 2);

        writeChoice(second, QByteArray("0"));
        QVERIFY(logonLines(start(second)).isEmpty());
        QCOMPARE(logonEntries(),
                 (Entries{{entryName(first), logonCommandFor(first.executablePath)}}));
    }

    // An entry as the older version wrote it, the program alone, is given the argument that
    // marks a start at logon at the next start with the choice on.
    void olderEntryGetsTheLogonArgument() {
        TestPlatform platform;
        const QString name = entryName(platform);
        writeChoice(platform, QByteArray("1"));
        QVERIFY(logonLines(start(platform)).isEmpty());
        QVERIFY(setEntry(name, commandFor(platform.executablePath)));
        QCOMPARE(logonEntries(), (Entries{{name, commandFor(platform.executablePath)}}));

        QVERIFY(logonLines(start(platform)).isEmpty());

        QCOMPARE(logonEntries(), (Entries{{name, logonCommandFor(platform.executablePath)}}));
    }

#ifdef _WIN32
    // Explorer reads a Run value as a command line: the quoted path is one program, blanks and
    // all, and the one argument after it marks the start at logon.
    void runValueHoldsTheQuotedPathAndTheLogonArgument_wine() {
        TestPlatform platform;
        writeChoice(platform, QByteArray("1"));
        QVERIFY(logonLines(start(platform)).isEmpty());
        const std::wstring name = entryName(platform).toStdWString();
        DWORD type = 0;
        wchar_t data[4096] = {};
        DWORD size = sizeof data;
        QCOMPARE(
            RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_ANY, &type, data, &size),
            ERROR_SUCCESS);
        QCOMPARE(type, static_cast<DWORD>(REG_SZ));
        int count = 0;
        wchar_t** arguments = CommandLineToArgvW(data, &count);
        QVERIFY(arguments);
        QCOMPARE(count, 2);
        QCOMPARE(fromWide(arguments[0]), QDir::toNativeSeparators(platform.executablePath));
        QCOMPARE(fromWide(arguments[1]), QStringLiteral("--logon"));
        LocalFree(arguments);
    }

    // Under a key that the system keeps in memory only, the Run key cannot be made to last, and
    // the registry says so with its code: one line, before the start line, and no box.
    void failureIsOneLineWithTheCode_wine() {
        HKEY current = nullptr;
        const wchar_t* const kCurrentVersion = L"Software\\Microsoft\\Windows\\CurrentVersion";
        QCOMPARE(RegDeleteTreeW(HKEY_CURRENT_USER, kCurrentVersion), ERROR_SUCCESS);
        QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, kCurrentVersion, 0, nullptr,
                                 REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &current, nullptr),
                 ERROR_SUCCESS);
        RegCloseKey(current);
        TestPlatform platform;
        writeChoice(platform, QByteArray("1"));

        const QStringList messages = start(platform);

        QCOMPARE(logonLines(messages),
                 QStringList{kAddFailed + QString::number(ERROR_CHILD_MUST_BE_VOLATILE)});
        QCOMPARE(messages.value(0), logonLines(messages).value(0));
        QCOMPARE(messages.value(1), kStartLine);
        QCOMPARE(logonEntries(), Entries());
    }
#else
    // The entry is a valid desktop entry whose Exec starts exactly this program with the logon
    // argument, whatever its path holds; GLib (GNOME's and Xfce's sessions) starts it for real.
    void entryStartsExactlyThisProgram_data() {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("blanks, quotes, dollar, backtick, Chinese")
            << QStringLiteral("a b\"c'd`e$HOME  看门狗");
    }

    void entryStartsExactlyThisProgram() {
        QFETCH(QString, folderName);
        TestPlatform platform;
        const QString folder = platform.folder.filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        platform.executablePath = folder + QStringLiteral("/tarnwick");
        const QString marker = platform.folder.filePath(QStringLiteral("started"));
        // The program the entry names: it writes the path it was started by.
        writeBytes(platform.executablePath, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" +
                                                QFile::encodeName(marker) + "'\n");
        QVERIFY(QFile::setPermissions(platform.executablePath,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        writeChoice(platform, QByteArray("1"));

        QVERIFY(logonLines(start(platform)).isEmpty());

        const QStringList files = entryFiles();
        QCOMPARE(files.size(), 1);
        // A file name any desktop takes as a desktop file id.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9-]+\\.desktop$"))
                     .match(files.at(0))
                     .hasMatch(),
                 qPrintable(files.at(0)));
        const QString entry = autostartFolder() + '/' + files.at(0);
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY(validate.waitForFinished(30000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        const Entries entries = logonEntries();
        QCOMPARE(entries.keys(), QStringList{entryName(platform)});
        QCOMPARE(argumentsOfExec(entries.first()),
                 (QStringList{platform.executablePath, QStringLiteral("--logon")}));

        QProcess launch;
        launch.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
        QVERIFY(launch.waitForFinished(30000));
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readBytes(marker)),
                                  platform.executablePath + QStringLiteral("\n--logon\n"), 10000);
    }

    // A path with "%" or a backslash makes no entry, as the desktops would skip it without a
    // word: one line says why and names the path, and no failure line follows.
    void pathTheDesktopsDropMakesNoEntry_data() {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("percent sign") << QStringLiteral("50% off");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }

    void pathTheDesktopsDropMakesNoEntry() {
        QFETCH(QString, folderName);
        TestPlatform platform;
        const QString folder = platform.folder.filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        platform.executablePath = folder + QStringLiteral("/tarnwick");
        writeChoice(platform, QByteArray("1"));

        const QStringList messages = start(platform);

        QCOMPARE(logonLines(messages),
                 QStringList{QStringLiteral("无法设置登录时自动启动：桌面不会启动路径中含有“%”或"
                                            "“\\”的程序，请把程序移到不含这两个字符的路径：") +
                             platform.executablePath});
        QCOMPARE(messages.value(1), kStartLine);
        QCOMPARE(entryFiles(), QStringList());
        QVERIFY(QDir(autostartFolder())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    }

    // Without XDG_CONFIG_HOME, or with a relative one (which the base directory rules ignore),
    // the entry goes to ~/.config/autostart, made when missing.
    void defaultFolderIsDotConfigInHome_data() {
        QTest::addColumn<QByteArray>("configHome");  // empty: unset
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("relative") << QByteArray("relative/config");
    }

    void defaultFolderIsDotConfigInHome() {
        QFETCH(QByteArray, configHome);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome);
        TestPlatform platform;
        writeChoice(platform, QByteArray("1"));
        const QStringList messages = start(platform);
        qputenv("HOME", oldHome);

        QCOMPARE(logonLines(messages), QStringList());
        QCOMPARE(entryFiles(home.filePath(QStringLiteral(".config/autostart"))).size(), 1);
    }

    // A failure is one line with the system's code, before the start line, and no box.
    void failureIsOneLineWithTheCode_data() {
        QTest::addColumn<QString>("obstacle");  // "file at autostart" or "folder at the entry"
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("autostart is a file: the entry cannot be made")
            << "file at autostart" << QByteArray("1") << kAddFailed + QString::number(ENOTDIR);
        QTest::newRow("a folder in the entry's place: it cannot be replaced")
            << "folder at the entry" << QByteArray("1") << kAddFailed + QString::number(EISDIR);
        QTest::newRow("a folder in the entry's place: it cannot be removed")
            << "folder at the entry" << QByteArray("0") << kRemoveFailed + QString::number(EISDIR);
    }

    void failureIsOneLineWithTheCode() {
        QFETCH(QString, obstacle);
        QFETCH(QByteArray, value);
        QFETCH(QString, line);
        TestPlatform platform;
        if (obstacle == QStringLiteral("file at autostart")) {
            writeBytes(autostartFolder(), "not a folder\n");
        } else {
            writeChoice(platform, QByteArray("1"));
            QVERIFY(logonLines(start(platform)).isEmpty());
            const QString entry = entryFile(entryName(platform));
            QVERIFY(QFile::remove(entry));
            QVERIFY(QDir().mkpath(entry + QStringLiteral("/inside")));
        }
        writeChoice(platform, value);

        const QStringList messages = start(platform);

        QCOMPARE(logonLines(messages), QStringList{line});
        QCOMPARE(messages.value(0), line);
        QCOMPARE(messages.value(1), kStartLine);
    }
#endif

private:
#ifndef _WIN32
    std::optional<QTemporaryDir> config_;
#endif
};

TARNWICK_TEST_MAIN(TestStartAtLogon)
#include "tst_startatlogon.moc"
