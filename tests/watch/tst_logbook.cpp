#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>
#include <QTest>

#include "FakeClock.h"
#include "platform/LogFile.h"
#include "watch/LogBook.h"
#include "watch/LogFileSink.h"
#include "watch/LogViewSink.h"

using namespace tarnwick::watch;
using tarnwick::platform::LocalTime;

namespace {

const QString kPath = QStringLiteral("/srv/日志 v2/tarnwick.log");

// A scripted fake of the log file: each append answers the next code of its script (0 once the
// script is done) and is noted in the journal with the path and the line it was given. Each
// append lets one second pass on the clock, so that a line stamped after it shows so.
class FakeLogFile final : public tarnwick::platform::LogFile {
public:
    FakeLogFile(QStringList& journal, FakeClock& clock) : journal_(journal), clock_(clock) {}

    std::deque<std::uint32_t> codes;

    std::uint32_t append(const std::string& path, std::string_view line) override {
        const std::uint32_t code = codes.empty() ? 0 : codes.front();
        if (!codes.empty()) codes.pop_front();
        journal_ << QStringLiteral("file %1 | %2 -> %3")
                        .arg(QString::fromStdString(path),
                             QString::fromUtf8(line.data(), qsizetype(line.size())))
                        .arg(code);
        ++clock_.localNow.second;
        return code;
    }

private:
    QStringList& journal_;
    FakeClock& clock_;
};

// A further way out, as the system's log would be, that notes what it is handed.
class RecordingSink final : public LogSink {
public:
    explicit RecordingSink(QStringList& journal) : journal_(journal) {}
    std::optional<QString> take(const LogLine& line) override {
        journal_ << QStringLiteral("extra ") + line.text;
        return std::nullopt;
    }

private:
    QStringList& journal_;
};

// A log book over the view (into the journal), the fake file and, when asked, a further sink.
struct Rig {
    explicit Rig(bool extraSink = false) {
        std::vector<std::unique_ptr<LogSink>> sinks;
        sinks.push_back(std::make_unique<LogViewSink>(
            [this](const QString& entry) { journal << QStringLiteral("view ") + entry; }));
        sinks.push_back(std::make_unique<LogFileSink>(
            file,
            [this] {
                ++pathAsked;
                return kPath;
            },
            [](const LogFileFailure& failure) {
                return QStringLiteral("cannot write %1 code %2")
                    .arg(failure.path)
                    .arg(failure.code);
            }));
        if (extraSink) sinks.push_back(std::make_unique<RecordingSink>(journal));
        book = std::make_unique<LogBook>(clock, std::move(sinks));
    }

    QStringList journal;
    FakeClock clock;
    FakeLogFile file{journal, clock};
    int pathAsked = 0;
    std::unique_ptr<LogBook> book;
};

}  // namespace

class TestLogBook : public QObject {
    Q_OBJECT

private slots:
    // One line: the view's stamp with the clock's separator, the file's date and time, the same
    // message after two spaces in both, its line breaks made U+2028.
    void lineGoesToTheViewThenTheFile_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("viewStamp");
        QTest::addColumn<QString>("fileStamp");
        QTest::addColumn<QString>("entry");

        const QString ls(QChar::LineSeparator);
        QTest::newRow("plain line") << ":"
                                    << "程序已启动"
                                    << "09:05:07"
                                    << "2026-12-15 09:05:07"
                                    << "程序已启动";
        QTest::newRow("regional separator") << "."
                                            << "x"
                                            << "09.05.07"
                                            << "2026-12-15 09:05:07"
                                            << "x";
        QTest::newRow("separator of more than one byte") << "时"
                                                         << "x"
                                                         << "09时05时07"
                                                         << "2026-12-15 09:05:07"
                                                         << "x";
        QTest::newRow("LF") << ":"
                            << "a\nb"
                            << "09:05:07"
                            << "2026-12-15 09:05:07"
                            << "a" + ls + "b";
        QTest::newRow("CR") << ":"
                            << "a\rb"
                            << "09:05:07"
                            << "2026-12-15 09:05:07"
                            << "a" + ls + "b";
        QTest::newRow("CR LF is one break") << ":"
                                            << "a\r\nb"
                                            << "09:05:07"
                                            << "2026-12-15 09:05:07"
                                            << "a" + ls + "b";
        QTest::newRow("LF CR is two") << ":"
                                      << "a\n\rb"
                                      << "09:05:07"
                                      << "2026-12-15 09:05:07"
                                      << "a" + ls + ls + "b";
        QTest::newRow("paragraph separator") << ":"
                                             << "a" + QString(QChar::ParagraphSeparator) + "b"
                                             << "09:05:07"
                                             << "2026-12-15 09:05:07"
                                             << "a" + ls + "b";
        QTest::newRow("every kind, and U+2028 kept")
            << ":"
            << "\r\na\rb\nc" + ls + "d\r"
            << "09:05:07"
            << "2026-12-15 09:05:07" << ls + "a" + ls + "b" + ls + "c" + ls + "d" + ls;
    }

    void lineGoesToTheViewThenTheFile() {
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QFETCH(QString, viewStamp);
        QFETCH(QString, fileStamp);
        QFETCH(QString, entry);

        Rig rig;
        rig.clock.localNow = LocalTime{9, 5, 7, 2026, 12, 15};
        rig.clock.separator = separator.toStdString();
        rig.book->add(text);
        QCOMPARE(rig.journal,
                 (QStringList{"view " + viewStamp + "  " + entry,
                              "file " + kPath + " | " + fileStamp + "  " + entry + " -> 0"}));
    }

    // A failure is told once, by a line of its own that goes to the view and is tried in the
    // file (its stamp read anew); it is told again only after a line was written in between,
    // the line that told it among them.
    void failureIsToldOnceUntilALineIsWritten_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<uint>>("codes");
        QTest::addColumn<QStringList>("journal");

        const QString file = "file " + kPath + " | 2026-12-15 ";
        const QString told = "cannot write " + kPath + " code ";
        QTest::newRow("written") << QStringList{"a", "b"} << QList<uint>{}
                                 << QStringList{"view 12:00:00  a", file + "12:00:00  a -> 0",
                                                "view 12:00:01  b", file + "12:00:01  b -> 0"};
        QTest::newRow("told once while the file fails")
            << QStringList{"a", "b"} << QList<uint>{5, 5, 5}
            << QStringList{"view 12:00:00  a",
                           file + "12:00:00  a -> 5",
                           "view 12:00:01  " + told + "5",
                           file + "12:00:01  " + told + "5 -> 5",
                           "view 12:00:02  b",
                           file + "12:00:02  b -> 5"};
        QTest::newRow("told again after a line was written")
            << QStringList{"a", "b", "c"} << QList<uint>{5, 5, 0, 13, 13}
            << QStringList{"view 12:00:00  a",
                           file + "12:00:00  a -> 5",
                           "view 12:00:01  " + told + "5",
                           file + "12:00:01  " + told + "5 -> 5",
                           "view 12:00:02  b",
                           file + "12:00:02  b -> 0",
                           "view 12:00:03  c",
                           file + "12:00:03  c -> 13",
                           "view 12:00:04  " + told + "13",
                           file + "12:00:04  " + told + "13 -> 13"};
        QTest::newRow("the telling line written counts as written")
            << QStringList{"a", "b"} << QList<uint>{5, 0, 7, 7}
            << QStringList{"view 12:00:00  a",
                           file + "12:00:00  a -> 5",
                           "view 12:00:01  " + told + "5",
                           file + "12:00:01  " + told + "5 -> 0",
                           "view 12:00:02  b",
                           file + "12:00:02  b -> 7",
                           "view 12:00:03  " + told + "7",
                           file + "12:00:03  " + told + "7 -> 7"};
    }

    void failureIsToldOnceUntilALineIsWritten() {
        QFETCH(QStringList, texts);
        QFETCH(QList<uint>, codes);
        QFETCH(QStringList, journal);

        Rig rig;
        rig.file.codes.assign(codes.begin(), codes.end());
        QCOMPARE(rig.pathAsked, 0);
        for (const QString& text : texts) rig.book->add(text);
        QCOMPARE(rig.journal, journal);
        QCOMPARE(rig.pathAsked, 1);
    }

    // A sink's answer goes out once every sink has had the line, so that a further way out
    // shows the line before what became of it.
    void answerFollowsTheLineInEverySink() {
        Rig rig(true);
        rig.file.codes = {5};
        rig.book->add(QStringLiteral("a"));
        const QString told = "cannot write " + kPath + " code 5";
        QCOMPARE(
            rig.journal,
            (QStringList{"view 12:00:00  a", "file " + kPath + " | 2026-12-15 12:00:00  a -> 5",
                         "extra a", "view 12:00:01  " + told,
                         "file " + kPath + " | 2026-12-15 12:00:01  " + told + " -> 0",
                         "extra " + told}));
    }
};

QTEST_APPLESS_MAIN(TestLogBook)
#include "tst_logbook.moc"
