// The separator that a strftime-style time format (the C library's LC_TIME) puts after the hours.
#include <QTest>

#include "platform/StrftimeSeparator.h"

using tarnwick::platform::timeSeparatorOf;

// Runs timeSeparatorOf over a table of time formats and compares the separator it returns. A
// format that yields no usable separator gives a colon, so many rows expect the same answer for
// different reasons.
class TestStrftimeSeparator : public QObject {
    Q_OBJECT

private slots:
    void separatorFromLocaleFormat_data() {
        QTest::addColumn<QString>("timeFormat");
        QTest::addColumn<QString>("separator");
        QTest::newRow("C and most locales") << "%H:%M:%S"
                                            << ":";
        // The shorthands contain no visible separator; %T stands for %H:%M:%S.
        QTest::newRow("%T shorthand") << "%T"
                                      << ":";
        QTest::newRow("%r shorthand, 12-hour clock") << "%r"
                                                     << ":";
        QTest::newRow("dots") << "%H.%M.%S"
                              << ".";
        QTest::newRow("12-hour clock with am/pm first") << "%p %I:%M:%S"
                                                        << ":";
        // The flag between the percent sign and the letter must not hide the hour, or the dot
        // would be lost to the fallback.
        QTest::newRow("padding flag") << "%-H.%M"
                                      << ".";
        QTest::newRow("alternative digits modifier") << "%OH:%OM"
                                                     << ":";
        // The text between hours and minutes is a word here, so it is not taken over. It is also
        // several bytes long in UTF-8.
        QTest::newRow("Chinese: units, not separators") << "%H时%M分%S秒"
                                                        << ":";
        QTest::newRow("Japanese: units, not separators") << "%H時%M分%S秒"
                                                         << ":";
        QTest::newRow("Korean: units with blanks") << "%H시 %M분 %S초"
                                                   << ":";
        QTest::newRow("hours and minutes with a unit after them") << "%H时%M分"
                                                                  << ":";
        // The dot after the hours is not enough: a colon follows the minutes, and a colon is the
        // answer.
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
        // Both conversions go through UTF-8, so the unit characters reach the function as bytes.
        QCOMPARE(QString::fromStdString(timeSeparatorOf(timeFormat.toStdString())), separator);
    }
};

QTEST_APPLESS_MAIN(TestStrftimeSeparator)
#include "tst_strftimeseparator.moc"
