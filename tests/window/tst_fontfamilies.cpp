// The layout's Windows families ("Tahoma", "微软雅黑") are missing here: Qt's font database
// knows them as names of the installed Chinese font, and the window looks exactly as it did when
// they were font substitutes (which made Qt ask fontconfig for a fallback list of each missing
// family and script at start).
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>

#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"

namespace {

const QStringList kNamed{QStringLiteral("Tahoma"), QStringLiteral("微软雅黑")};
const QStringList kChinese{QStringLiteral("WenQuanYi Micro Hei"),
                           QStringLiteral("Noto Sans CJK SC")};

QString installedChineseFont() {
    const QStringList installed = QFontDatabase::families();
    for (const QString& font : kChinese) {
        if (installed.contains(font)) return font;
    }
    return {};
}

QString resolvedFamily(const QString& family) { return QFontInfo(QFont(family)).family(); }

// The installed Chinese font's file, for an application font of the tests.
QString chineseFontFile() {
#ifdef Q_OS_WIN
    // Offscreen Qt on Windows reads its fonts from this one folder, which the tests name.
    const QDir folder(qEnvironmentVariable("QT_QPA_FONTDIR"));
    const QStringList files =
        folder.entryList({QStringLiteral("*.ttc"), QStringLiteral("*.ttf")}, QDir::Files);
    return files.isEmpty() ? QString() : folder.filePath(files.first());
#else
    QProcess match;
    match.start(QStringLiteral("fc-match"),
                {QStringLiteral("-f"), QStringLiteral("%{file}"), installedChineseFont()});
    if (!match.waitForFinished(30000)) return {};
    return QString::fromLocal8Bit(match.readAllStandardOutput());
#endif
}

// Adding and removing an application font makes Qt rebuild its font database.
void rebuildFontDatabase() {
    const QString file = chineseFontFile();
    QVERIFY2(!file.isEmpty(), "the Chinese font's file was not found");
    QVERIFY2(QFontDatabase::addApplicationFont(file) >= 0, qPrintable(file));
    QVERIFY(QFontDatabase::removeAllApplicationFonts());
}

QImage grabWindow() {
    TestPlatform platform;
    TfrmMain window(platform.services());
    window.mmoLog->clear();
    window.mmoLog->appendPlainText(
        QStringLiteral("12:00:00 EXE 已启动：C:\\Program Files\\服务.exe"));
    window.mmoLog->appendPlainText(QStringLiteral("12:00:01 端口 8080 无响应，αβγ ✓ 한글 ١٢٣"));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return {};
    return window.grab().toImage();
}

}  // namespace

class TestFontFamilies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        for (const QString& family : kNamed) {
            if (QFontDatabase::families().contains(family))
                QSKIP("the Windows families are installed here");
        }
        if (installedChineseFont().isEmpty()) QSKIP("no Chinese font is installed here");
        // Offscreen Qt on Windows (under Wine) knows the one Chinese font only, and every family
        // falls back to it: the names could not be told from that fallback.
        if (resolvedFamily(QStringLiteral("Tarnwick No Such Family")) == installedChineseFont())
            QSKIP("every family falls back to the Chinese font here");
    }

    void missingFamiliesNameTheChineseFont() {
        for (const QString& family : kNamed) {
            QCOMPARE(resolvedFamily(family), installedChineseFont());
            QVERIFY(QFont::substitutes(family).isEmpty());
        }
    }

    void namesOutliveARebuiltDatabase() {
        rebuildFontDatabase();
        if (QTest::currentTestFailed()) return;
        for (const QString& family : kNamed)
            QCOMPARE(resolvedFamily(family), installedChineseFont());
    }

    void windowLooksAsWithSubstitutes() {
        const QImage named = grabWindow();
        QVERIFY(!named.isNull());

        // The database forgets the names when rebuilt; the families become substitutes instead.
        QVERIFY(disconnect(qApp, &QGuiApplication::fontDatabaseChanged, nullptr, nullptr));
        rebuildFontDatabase();
        if (QTest::currentTestFailed()) return;
        for (const QString& family : kNamed) {
            QVERIFY(resolvedFamily(family) != installedChineseFont());
            QFont::insertSubstitutions(family, kChinese);
            QCOMPARE(resolvedFamily(family), installedChineseFont());
        }
        const QImage substituted = grabWindow();
        QCOMPARE(substituted.size(), named.size());
        QCOMPARE(substituted, named);
    }
};

TARNWICK_TEST_MAIN(TestFontFamilies)
#include "tst_fontfamilies.moc"
