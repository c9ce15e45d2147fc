// The one-instance guard's lock file on Linux, with real files, real processes and, as root, a
// real second user made by the test: who can take it, who can keep whom out, and what a link
// or another kind of file in its place does.
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "FileBytes.h"
#include "TestMain.h"
#include "platform/InstanceLock.h"

namespace platform = tarnwick::platform;
using State = platform::InstanceLock::State;

namespace {

std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// lock_holder, another program holding the file, as it reported; ends killed with SIGKILL.
class Holder {
public:
    explicit Holder(const QString& path, const QString& kind, const QStringList& prefix = {}) {
        QStringList command = prefix;
        command << QStringLiteral(LOCK_HOLDER) << path << kind;
        process_.start(command.takeFirst(), command);
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(10000))
            report_ = process_.readLine().trimmed();
    }
    ~Holder() { kill(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    QByteArray report() const { return report_; }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }

private:
    QProcess process_;
    QByteArray report_;
};

// A local user made for the test with useradd, removed with it; only root can make one.
class LocalUser {
public:
    LocalUser() : name_(QStringLiteral("tw-lock-%1").arg(::getpid())) {
        if (QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                               QStringLiteral("--user-group"), name_}) != 0)
            return;
        if (const passwd* entry = ::getpwnam(qPrintable(name_))) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
            made_ = true;
        }
    }
    ~LocalUser() {
        if (made_) QProcess::execute(QStringLiteral("userdel"), {name_});
    }
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;

    bool made() const { return made_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // A command run as this user alone.
    QStringList runAs() const {
        return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid_),
                QStringLiteral("--regid=%1").arg(gid_), QStringLiteral("--clear-groups")};
    }

private:
    QString name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
};

// While it lives, this process's files are opened as the user (its effective ids).
class ActingAs {
public:
    explicit ActingAs(const LocalUser& user)
        : ok_(::setegid(user.gid()) == 0 && ::seteuid(user.uid()) == 0) {}
    ~ActingAs() {
        if (::seteuid(0) != 0 || ::setegid(0) != 0) qFatal("cannot become root again");
    }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

private slots:
    void init() {
        folder_.emplace();
        QVERIFY(folder_->isValid());
        path_ = folder_->filePath(QStringLiteral("tarnwick.ini.lock"));
    }

    void cleanup() { folder_.reset(); }

    // Whatever holds the file (this lock through another open in this same process, another
    // program's write lock, a reader's read lock), this start finds it held, and takes it as
    // soon as the holder is gone, however it went: the system drops the lock with the holder.
    void heldElsewhereUntilTheHolderIsGone_data() {
        QTest::addColumn<QString>("holder");
        QTest::newRow("this lock, opened a second time in this process") << "this process";
        QTest::newRow("another program's write lock, ended by SIGKILL") << "write";
        QTest::newRow("a reader's read lock, ended by SIGKILL") << "read";
    }

    void heldElsewhereUntilTheHolderIsGone() {
        QFETCH(QString, holder);
        std::optional<platform::InstanceLock> first;
        std::optional<Holder> other;
        if (holder == QStringLiteral("this process")) {
            first.emplace(local(path_));
            QCOMPARE(first->state(), State::Held);
        } else {
            if (holder == QStringLiteral("read")) writeBytes(path_, "");
            other.emplace(path_, holder);
            QCOMPARE(other->report(), QByteArray("held"));
        }

        {
            const platform::InstanceLock second(local(path_));
            QCOMPARE(second.state(), State::HeldElsewhere);
        }
        first.reset();
        if (other) other->kill();

        const platform::InstanceLock afterwards(local(path_));
        QCOMPARE(afterwards.state(), State::Held);
    }

    // Held, it keeps every other lock out: another program can take neither kind.
    void keepsOtherProgramsOut() {
        const platform::InstanceLock lock(local(path_));
        QCOMPARE(lock.state(), State::Held);
        const Holder writer(path_, QStringLiteral("write"));
        QVERIFY2(writer.report() != "held", writer.report().constData());
        const Holder reader(path_, QStringLiteral("read"));
        QVERIFY2(reader.report() != "held", reader.report().constData());
    }

    // Made read and write for its owner alone whatever the umask leaves, since anyone who may
    // read it could hold a read lock; a file of its owner found with other rights is set so.
    void ownerAloneMayOpenIt_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("foundWith");  // the rights of a file already there; -1: none
        QTest::newRow("umask 000") << 0000 << -1;
        QTest::newRow("umask 022") << 0022 << -1;
        QTest::newRow("umask 277 takes the owner's write") << 0277 << -1;
        QTest::newRow("umask 777 takes everything") << 0777 << -1;
        QTest::newRow("found readable and writable by all") << 0022 << 0666;
        QTest::newRow("found readable by the owner alone") << 0022 << 0400;
    }

    void ownerAloneMayOpenIt() {
        QFETCH(int, umask);
        QFETCH(int, foundWith);
        if (foundWith >= 0) {
            writeBytes(path_, "");
            QCOMPARE(::chmod(QFile::encodeName(path_).constData(), foundWith), 0);
        }
        const mode_t previous = ::umask(static_cast<mode_t>(umask));
        const platform::InstanceLock lock(local(path_));
        ::umask(previous);
        // Root may open a file its rights do not let it; others may not, and it is told apart.
        if (foundWith == 0400 && ::geteuid() != 0) {
            QCOMPARE(lock.state(), State::Denied);
            return;
        }
        QCOMPARE(lock.state(), State::Held);
        QCOMPARE(modeOf(path_), static_cast<mode_t>(0600));
    }

    // Another user can neither take the lock file of this one (it may not open it for writing:
    // told as denied, not as held) nor hold a read lock on it to keep this one out, whether
    // this one holds it now or held it before.
    void anotherUserCannotTakeItNorKeepItsOwnerOut() {
        if (::geteuid() != 0) QSKIP("a second user needs root to make it");
        const LocalUser other;
        QVERIFY(other.made());
        QCOMPARE(::chmod(QFile::encodeName(folder_->path()).constData(), 0755), 0);
        std::optional<platform::InstanceLock> lock(std::in_place, local(path_));
        QCOMPARE(lock->state(), State::Held);

        for (const bool held : {true, false}) {
            if (!held) lock.reset();
            {
                const ActingAs acting(other);
                QVERIFY(acting.ok());
                const platform::InstanceLock theirs(local(path_));
                QCOMPARE(theirs.state(), State::Denied);
                QCOMPARE(theirs.error(), static_cast<std::uint32_t>(EACCES));
            }
            const Holder reader(path_, QStringLiteral("read"), other.runAs());
            QCOMPARE(reader.report(), QByteArray("Permission denied"));
        }
        const platform::InstanceLock again(local(path_));
        QCOMPARE(again.state(), State::Held);
    }

    // A folder where this user may make no file: the start cannot tell (it is no other user's
    // guard that keeps it out), and says so at once.
    void folderThatMayNotBeWrittenCannotTell() {
        if (::geteuid() != 0) QSKIP("a second user needs root to make it");
        const LocalUser other;
        QVERIFY(other.made());
        QCOMPARE(::chmod(QFile::encodeName(folder_->path()).constData(), 0755), 0);
        const ActingAs acting(other);
        QVERIFY(acting.ok());
        const platform::InstanceLock lock(local(path_));
        QCOMPARE(lock.state(), State::Failed);
        QCOMPARE(lock.error(), static_cast<std::uint32_t>(EACCES));
        QVERIFY(!QFile::exists(path_));
    }

    // A link in the file's place is not followed (its target is neither made nor locked), and
    // a FIFO, a folder or a socket is no lock file: the start cannot tell, at once.
    void otherKindsOfFileInItsPlace_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("link to a file") << "link" << ELOOP;
        QTest::newRow("link to nothing") << "dangling link" << ELOOP;
        QTest::newRow("FIFO nobody reads") << "fifo" << ENXIO;
        QTest::newRow("folder") << "folder" << EISDIR;
    }

    void otherKindsOfFileInItsPlace() {
        QFETCH(QString, kind);
        QFETCH(int, error);
        const QString target = folder_->filePath(QStringLiteral("target"));
        const QByteArray path = QFile::encodeName(path_);
        if (kind == QStringLiteral("link")) writeBytes(target, "the target\n");
        if (kind.endsWith(QStringLiteral("link")))
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
        if (kind == QStringLiteral("fifo")) QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        if (kind == QStringLiteral("folder")) QVERIFY(QDir().mkdir(path_));
        QElapsedTimer took;
        took.start();

        const platform::InstanceLock lock(local(path_));

        QCOMPARE(lock.state(), State::Failed);
        QCOMPARE(lock.error(), static_cast<std::uint32_t>(error));
        QVERIFY(took.elapsed() < 1000);
        if (kind == QStringLiteral("dangling link")) QVERIFY(!QFile::exists(target));
        if (kind == QStringLiteral("link")) {
            QCOMPARE(readBytes(target), QByteArray("the target\n"));
            const Holder writer(target, QStringLiteral("write"));
            QCOMPARE(writer.report(), QByteArray("held"));
        }
    }

private:
    std::optional<QTemporaryDir> folder_;
    QString path_;
};

TARNWICK_TEST_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
