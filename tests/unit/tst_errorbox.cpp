/*
 * Checks how an error box's message is finished with a full stop and how its title is cut out of
 * the executable's path. Qt Test fills a table by calling the _data slot first, then runs the slot
 * of the same name once for each row. Both helpers are called directly with strings, so no
 * application object is made.
 */
#include <QTest>

#include "app/ErrorBox.h"

class TestErrorBox : public QObject {
    Q_OBJECT

private slots:
    void text_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain message gets a full stop") << "abc"
                                                        << "abc.";
        QTest::newRow("message ending in a full stop") << "abc."
                                                       << "abc.";
        QTest::newRow("message ending in a Chinese character") << "无法写入"
                                                               << "无法写入.";
        QTest::newRow("empty message stays empty") << ""
                                                   << "";
        // The last character is judged by its code: blank is 0x20 and comma 0x2C, both below the
        // full stop's 0x2E, so nothing is added; the slash, 0x2F, does get one.
        QTest::newRow("ending in a blank, which comes before the full stop") << "abc "
                                                                             << "abc ";
        QTest::newRow("ending in a comma, which comes before the full stop") << "a,"
                                                                             << "a,";
        QTest::newRow("ending in a slash, which comes after it") << "C:/"
                                                                 << "C:/.";
        QTest::newRow("ending in a digit") << "Unable to write to /x/1"
                                           << "Unable to write to /x/1.";
    }
    void text() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(tarnwick::errorBoxText(message), expected);
    }

    void title_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("expected");
        // The first letter keeps its case and the rest goes to lower case: TARNWICK.EXE loses
        // .EXE, then T stays and ARNWICK becomes arnwick.
        QTest::newRow("upper-case Windows name") << "C:/Tools/TARNWICK.EXE"
                                                 << "Tarnwick";
        QTest::newRow("no extension, first letter kept small") << "/opt/bin/tarnwick"
                                                               << "tarnwick";
        QTest::newRow("cut before the first dot") << "/x/tw.v2.bin"
                                                  << "tw";
        QTest::newRow("mixed case after the first letter") << "/x/TarnWick"
                                                           << "Tarnwick";
        QTest::newRow("Chinese name") << "/x/守护程序.exe"
                                      << "守护程序";
        QTest::newRow("single letter") << "/x/T.exe"
                                       << "T";
        // The first dot is at the very start, so cutting there leaves an empty title.
        QTest::newRow("name that starts with a dot") << "/x/.hidden"
                                                     << "";
    }
    void title() {
        QFETCH(QString, executable);
        QFETCH(QString, expected);
        QCOMPARE(tarnwick::applicationTitle(executable), expected);
    }
};

QTEST_APPLESS_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
