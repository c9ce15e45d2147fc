/*
 * Checks that a time of day is written as hours, minutes and seconds of two digits with the given
 * separator between them. Each row of format_data holds the three numbers, the separator and the
 * expected text, which format compares with the stamp.
 */
#include <QTest>

#include "core/TimeStamp.h"

using tarnwick::log::formatTimeStamp;
using tarnwick::platform::LocalTime;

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
        // "時" takes three bytes in UTF-8, so this row fails if the separator is cut to a single
        // char.
        QTest::newRow("multi-byte separator") << 8 << 1 << 2 << "時"
                                              << "08時01時02";
    }
    void format() {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        // The separator is handed over as UTF-8 bytes and the stamp is read back as UTF-8, so both
        // conversions have to agree.
        const std::string stamp =
            formatTimeStamp(LocalTime{hour, minute, second}, separator.toStdString());
        QCOMPARE(QString::fromStdString(stamp), expected);
    }
};

QTEST_APPLESS_MAIN(TestTimeStamp)
#include "tst_timestamp.moc"
