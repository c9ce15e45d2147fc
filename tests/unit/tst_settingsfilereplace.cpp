// The crash-safe replace on its own, over a file system in memory: the outcomes a real file
// system gives only by accident (a new file that cannot take the old one's name after the old
// one is gone), and the names of temporary files. The real stores are tested in tst_inifile,
// tst_settings and, under Wine, tst_win_settings.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTest>

#include "platform/SettingsFileReplace.h"

using tarnwick::platform::ReplaceSystem;

namespace {

// Files in a map, in one folder "/d". `placement` is what putting the new file in place does.
class MemoryReplaceSystem final : public ReplaceSystem {
public:
    std::map<std::string, std::string> files;
    Placement placement = Placement::Placed;

    std::optional<std::string> resolveLinks(const std::string& path) override { return path; }
    Inspection inspect(const std::string& path) override {
        return {files.contains(path) ? Found::Writable : Found::Missing, {}};
    }
    std::unique_ptr<ExistingFile> openExisting(const std::string& path, Use) override {
        if (!files.contains(path)) return nullptr;
        return std::make_unique<MemoryExisting>(files[path]);
    }
    std::string folderOf(const std::string& path) override {
        return path.substr(0, path.rfind('/'));
    }
    std::string nameOf(const std::string& path) override {
        return path.substr(path.rfind('/') + 1);
    }
    std::string pathIn(const std::string& folder, const std::string& name) override {
        return folder + "/" + name;
    }
    std::vector<std::string> namesStartingWith(const std::string& folder,
                                               const std::string& prefix) override {
        std::vector<std::string> names;
        for (const auto& [path, content] : files) {
            if (folderOf(path) == folder && nameOf(path).starts_with(prefix))
                names.push_back(nameOf(path));
        }
        return names;
    }
    bool remove(const std::string& path) override { return files.erase(path) == 1; }
    std::uint64_t processId() override { return 7; }
    bool writerGone(std::uint64_t processId) override { return processId != 7; }
    std::unique_ptr<NewFile> createExclusive(const std::string& path, const OldFile*,
                                             Creation& creation) override {
        if (files.contains(path)) {
            creation = Creation::NameTaken;
            return nullptr;
        }
        creation = Creation::Created;
        return std::make_unique<MemoryNew>(files[path]);
    }
    Placement place(const std::string& temporary, const std::string& path, bool) override {
        if (placement == Placement::Placed) {
            files[path] = files[temporary];
            files.erase(temporary);
        }
        if (placement == Placement::Stranded) files.erase(path);
        return placement;
    }
    bool flushPlacement(const std::string&) override { return true; }

private:
    class MemoryNew final : public NewFile {
    public:
        explicit MemoryNew(std::string& bytes) : bytes_(bytes) {}
        Takeover takeOver(const OldFile&) override { return Takeover::Kept; }
        bool write(std::string_view content) override {
            bytes_ = content;
            return true;
        }
        bool flush() override { return true; }
        bool close() override { return true; }

    private:
        std::string& bytes_;
    };

    class MemoryExisting final : public ExistingFile {
    public:
        explicit MemoryExisting(std::string& bytes) : bytes_(bytes) {}
        std::optional<std::uint64_t> size() override { return bytes_.size(); }
        bool readAll(std::string& bytes) override {
            bytes += bytes_;
            return true;
        }
        bool reserve(std::uint64_t) override { return true; }
        bool rewrite(std::string_view content) override {
            bytes_ = content;
            return true;
        }
        bool flush() override { return true; }
        bool close() override { return true; }

    private:
        std::string& bytes_;
    };
};

}  // namespace

class TestSettingsFileReplace : public QObject {
    Q_OBJECT

private slots:
    // Where the old file is gone and the new one could not take its name, the new file holds the
    // only copy of the settings: the save fails and keeps it.
    void strandedNewFileIsKept_memoryFileSystem() {
        MemoryReplaceSystem system;
        system.files["/d/a.ini"] = "old";
        system.placement = ReplaceSystem::Placement::Stranded;
        QVERIFY(!tarnwick::platform::replaceSettingsFile(system, "/d/a.ini", "new"));
        QCOMPARE(system.files.size(), std::size_t{1});
        const std::string& kept = system.files.begin()->first;
        QVERIFY2(kept.starts_with("/d/.a.ini.7.") && kept.ends_with(".tmp"), kept.c_str());
        QCOMPARE(system.files.begin()->second, std::string("new"));
    }

    // A refused placement leaves the old file whole and rewrites it in place; a failed one
    // leaves it as it was. Neither leaves a new file behind.
    void refusedPlacementRewritesInPlaceAndFailedOneKeepsTheFile_memoryFileSystem() {
        MemoryReplaceSystem system;
        system.files["/d/a.ini"] = "old";
        system.placement = ReplaceSystem::Placement::Refused;
        QVERIFY(tarnwick::platform::replaceSettingsFile(system, "/d/a.ini", "new"));
        QCOMPARE(system.files, (std::map<std::string, std::string>{{"/d/a.ini", "new"}}));
        system.placement = ReplaceSystem::Placement::Failed;
        QVERIFY(!tarnwick::platform::replaceSettingsFile(system, "/d/a.ini", "newer"));
        QCOMPARE(system.files, (std::map<std::string, std::string>{{"/d/a.ini", "new"}}));
    }

    void writerOfTemporary_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qlonglong>("writer");  // -1: no temporary file of a.ini
        QTest::newRow("ours") << ".a.ini.1234.0.tmp" << 1234LL;
        QTest::newRow("largest process id") << ".a.ini.4294967295.9.tmp" << 4294967295LL;
        QTest::newRow("process id beyond 32 bits") << ".a.ini.4294967296.9.tmp" << -1LL;
        QTest::newRow("process id 0") << ".a.ini.0.1.tmp" << -1LL;
        QTest::newRow("another file's") << ".b.ini.1234.0.tmp" << -1LL;
        QTest::newRow("no number after the id") << ".a.ini.1234..tmp" << -1LL;
        QTest::newRow("no id") << ".a.ini..0.tmp" << -1LL;
        QTest::newRow("no dot between id and number") << ".a.ini.1234.tmp" << -1LL;
        QTest::newRow("letters in the number") << ".a.ini.1234.x.tmp" << -1LL;
        QTest::newRow("other suffix") << ".a.ini.1234.0.bak" << -1LL;
        QTest::newRow("the file itself") << "a.ini" << -1LL;
    }

    void writerOfTemporary() {
        QFETCH(QString, entry);
        QFETCH(qlonglong, writer);
        const auto found = tarnwick::platform::writerOfTemporary(entry.toStdString(), "a.ini");
        QCOMPARE(found ? static_cast<qlonglong>(*found) : -1LL, writer);
    }
};

QTEST_APPLESS_MAIN(TestSettingsFileReplace)
#include "tst_settingsfilereplace.moc"
