#include <QTest>

#include "log/TimeStamp.h"
#include "platform/StrftimeSeparator.h"

using tarnwick::log::formatTimeStamp;
using tarnwick::platform::LocalTime;
using tarnwick::platform::timeSeparatorOf;

class TestTimeStamp : public QObject {
    Q_OBJECT

private slots:
    void format_data() {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("morning hours get a leading zero") << 9 << 5 << 7 << ":"
                                                          << "09:05:07";
        QTest::newRow("last second of the day") << 23 << 59 << 59 << ":"
                                                << "23:59:59";
        QTest::newRow("midnight") << 0 << 0 << 0 << ":"
                                  << "00:00:00";
        QTest::newRow("afternoon on the 24-hour clock") << 15 << 30 << 0 << ":"
                                                        << "15:30:00";
        QTest::newRow("regional dot separator") << 8 << 1 << 2 << "."
                                                << "08.01.02";
        QTest::newRow("multi-byte separator") << 8 << 1 << 2 << "時"
                                              << "08時01時02";
    }
    void format() {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        const std::string stamp =
            formatTimeStamp(LocalTime{hour, minute, second}, separator.toStdString());
        QCOMPARE(QString::fromStdString(stamp), expected);
    }

    void separatorFromLocaleFormat_data() {
        QTest::addColumn<QString>("timeFormat");
        QTest::addColumn<QString>("separator");
        QTest::newRow("C and most locales") << "%H:%M:%S"
                                            << ":";
        QTest::newRow("%T shorthand") << "%T"
                                      << ":";
        QTest::newRow("%r shorthand, 12-hour clock") << "%r"
                                                     << ":";
        QTest::newRow("dots") << "%H.%M.%S"
                              << ".";
        QTest::newRow("12-hour clock with am/pm first") << "%p %I:%M:%S"
                                                        << ":";
        QTest::newRow("padding flag") << "%-H.%M"
                                      << ".";
        QTest::newRow("alternative digits modifier") << "%OH:%OM"
                                                     << ":";
        QTest::newRow("Chinese: units, not separators") << "%H时%M分%S秒"
                                                        << ":";
        QTest::newRow("Japanese: units, not separators") << "%H時%M分%S秒"
                                                         << ":";
        QTest::newRow("Korean: units with blanks") << "%H시 %M분 %S초"
                                                   << ":";
        QTest::newRow("hours and minutes with a unit after them") << "%H时%M分"
                                                                  << ":";
        QTest::newRow("separator between minutes and seconds differs") << "%H.%M:%S"
                                                                       << ":";
        QTest::newRow("hour without minutes falls back") << "%H"
                                                         << ":";
        QTest::newRow("no hour at all falls back") << "%M/%S"
                                                   << ":";
        QTest::newRow("empty format falls back") << ""
                                                 << ":";
    }
    void separatorFromLocaleFormat() {
        QFETCH(QString, timeFormat);
        QFETCH(QString, separator);
        QCOMPARE(QString::fromStdString(timeSeparatorOf(timeFormat.toStdString())), separator);
    }
};

QTEST_APPLESS_MAIN(TestTimeStamp)
#include "tst_timestamp.moc"
