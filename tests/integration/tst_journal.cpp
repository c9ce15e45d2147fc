// The real platform writer against a real systemd-journald of the test's own: in a mount
// namespace with tmpfs on /run/systemd and /run/log, where journald makes its own sockets and
// keeps its files, so the machine's journal sees nothing of it.
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kJournald = QStringLiteral("/lib/systemd/systemd-journald");

// Runs `script` in a mount namespace of its own with fresh /run/systemd and /run/log; $W is the
// writer, start_journald starts journald and waits for its socket, leaving its pid in $jpid.
QString inNamespace(const QString& script) {
    const QString prelude = QStringLiteral(
        "set -e\n"
        "mount -t tmpfs tmpfs /run/systemd\n"
        "mount -t tmpfs tmpfs /run/log\n"
        "start_journald() {\n"
        "  %1 & jpid=$!\n"
        "  trap 'kill -CONT $jpid; kill $jpid' EXIT\n"
        "  for i in $(seq 100); do [ -S /run/systemd/journal/socket ] && return 0; sleep 0.05; "
        "done\n"
        "  echo 'journald did not start' >&2; exit 1\n"
        "}\n"
        "W=%2\n");
    QProcess shell;
    shell.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 prelude.arg(kJournald, QStringLiteral(JOURNAL_WRITER)) + script});
    // A writer that blocked on a stalled journal would never come back: the bound shows it.
    if (!shell.waitForFinished(20000)) {
        shell.kill();
        shell.waitForFinished();
        return QStringLiteral("TIMED OUT");
    }
    if (shell.exitCode() != 0) qWarning("%s", shell.readAllStandardError().constData());
    return QString::fromUtf8(shell.readAllStandardOutput());
}

}  // namespace

class TestJournal : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (::geteuid() != 0) QSKIP("a mount namespace of its own needs root");
        if (!QFile::exists(kJournald)) QSKIP("systemd-journald is not installed");
    }

    // Each entry comes back whole: the Chinese text, the priority of its level, the kind's
    // MESSAGE_ID and number, the identifier and the fields of the program's own, a value with
    // a line break too; a field the journal would refuse is left out, not the entry.
    void entriesComeBackWithTheirFields() {
        const QString output = inNamespace(QStringLiteral(
            "start_journald\n"
            "$W sample\n"
            "for i in $(seq 100); do\n"
            "  n=$(journalctl -D /run/log/journal -o json SYSLOG_IDENTIFIER=tarnwick | wc -l)\n"
            "  [ \"$n\" -ge 3 ] && break; sleep 0.05\n"
            "done\n"
            "journalctl -D /run/log/journal -o json SYSLOG_IDENTIFIER=tarnwick\n"));
        QStringList lines = output.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.mid(0, 3), (QStringList{"taken 0", "taken 0", "taken 0"}));
        lines = lines.mid(3);
        QCOMPARE(lines.size(), 3);

        struct Expected {
            const char* message;
            const char* priority;
            const char* messageId;
            const char* event;
        };
        const Expected expected[] = {
            {"开始监视：设置文件 /srv/tarnwick.ini", "6", "21df957dea1944efb9b8a30d13219609",
             "1000"},
            {"检测到 SQL Server 服务未运行", "4", "309a00515f5b446e87bd12c90f08ef52", "1100"},
            {"SQL Server 服务无法启动，错误码：13", "3", "24ff04a320e4410b80a1017134f3281f",
             "1102"},
        };
        for (int i = 0; i < 3; ++i) {
            const QJsonObject entry = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            QCOMPARE(entry["MESSAGE"].toString(), QString::fromUtf8(expected[i].message));
            QCOMPARE(entry["PRIORITY"].toString(), QString::fromUtf8(expected[i].priority));
            QCOMPARE(entry["MESSAGE_ID"].toString(), QString::fromUtf8(expected[i].messageId));
            QCOMPARE(entry["TARNWICK_EVENT"].toString(), QString::fromUtf8(expected[i].event));
            QCOMPARE(entry["SYSLOG_IDENTIFIER"].toString(), QStringLiteral("tarnwick"));
            QCOMPARE(entry["_TRANSPORT"].toString(), QStringLiteral("journal"));
        }
        const auto field = [&](int i, const char* name) {
            return QJsonDocument::fromJson(lines[i].toUtf8()).object()[name].toString();
        };
        QCOMPARE(field(0, "TARNWICK_SETTINGS"), QStringLiteral("/srv/tarnwick.ini"));
        QCOMPARE(field(0, "TARNWICK_WATCH"), QStringLiteral("program"));
        QCOMPARE(field(1, "TARNWICK_NOTE"), QStringLiteral("two\nlines"));
        QCOMPARE(field(2, "TARNWICK_CODE"), QStringLiteral("13"));
        QVERIFY(!lines[2].contains(QStringLiteral("dropped")));
    }

    // No journal (no socket), and a journal stalled with its queue full: every write comes back
    // at once, lost with the system's code (ENOENT, EAGAIN), and writes go through again once
    // the journal runs.
    void aMissingOrStalledJournalNeverHoldsUp() {
        const QString output =
            inNamespace(QStringLiteral("$W burst 1000\n"
                                       "start_journald\n"
                                       "kill -STOP $jpid\n"
                                       "timeout 10 $W burst 5000\n"
                                       "kill -CONT $jpid\n"
                                       "$W burst 10\n"
                                       "kill $jpid\n"));
        QVERIFY2(output != QStringLiteral("TIMED OUT"), "a write blocked");
        const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        const QRegularExpression shape(
            QStringLiteral("^taken (\\d+) lost (\\d+) error (\\d+) ms (\\d+)$"));
        const auto part = [&](int line, int n) {
            const auto match = shape.match(lines[line]);
            if (!match.hasMatch()) qWarning("%s", qPrintable(lines[line]));
            return match.captured(n).toInt();
        };
        // No journal: all lost with ENOENT, in well under a second for a thousand.
        QCOMPARE(part(0, 1), 0);
        QCOMPARE(part(0, 2), 1000);
        QCOMPARE(part(0, 3), ENOENT);
        QVERIFY2(part(0, 4) < 1000, qPrintable(lines[0]));
        // Stalled: the queue takes some, the rest are lost with EAGAIN, none waits.
        QVERIFY(part(1, 2) > 0);
        QCOMPARE(part(1, 1) + part(1, 2), 5000);
        QCOMPARE(part(1, 3), EAGAIN);
        QVERIFY2(part(1, 4) < 2000, qPrintable(lines[1]));
        // Running again: taken.
        QCOMPARE(part(2, 1), 10);
        QCOMPARE(part(2, 3), 0);
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
