#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// The crash-safe save of the settings file, written once for every system: a new file beside
// the old one, written, flushed and put in its place, with the in-place rewrite where the folder
// or the old file refuses that. ReplaceSystem is what it asks of the operating system; each
// system's file store implements it and keeps its own rules (owners, rights, attributes)
// inside. Paths are UTF-8.
class ReplaceSystem {
public:
    // What a new file takes over from the one it replaces; each system fills in its own marks
    // (Linux: mode, owner and group; Windows: the file attributes).
    struct OldFile {
        std::uint32_t attributes = 0;
        std::uint32_t owner = 0;
        std::uint32_t group = 0;
    };

    // The file a save finds at its path: none yet, a regular file this user may write to, or
    // anything that is no such file (a folder, a device, a file without write permission).
    enum class Found { Missing, Writable, Refused };
    struct Inspection {
        Found found = Found::Refused;
        OldFile old;
    };

    // Creating a new file with a name of its own.
    enum class Creation { Created, NameTaken, Refused, Failed };

    // Giving the new file what the old one had.
    enum class Takeover { Kept, OwnerLost, Failed };

    // Putting the new file in the old one's place.
    enum class Placement {
        Placed,
        Refused,   // the old file may not be replaced (it stays whole)
        Failed,    // the old file stays whole
        Stranded,  // the old file is gone and the new content is only in the new file
    };

    // A file this process has just created, closed when destroyed.
    class NewFile {
    public:
        virtual ~NewFile() = default;
        virtual Takeover takeOver(const OldFile& old) = 0;
        virtual bool write(std::string_view content) = 0;
        // Returns when what was written is on disk.
        virtual bool flush() = 0;
        // Closes now and tells whether the close succeeded (it may report a late write error).
        virtual bool close() = 0;
    };

    // How an existing file is opened: to compare its content (and flush it if it holds what the
    // save would write), or to rewrite it in place.
    enum class Use { Compare, Rewrite };

    // An existing regular file, closed when destroyed.
    class ExistingFile {
    public:
        virtual ~ExistingFile() = default;
        virtual std::optional<std::uint64_t> size() = 0;
        // Appends the whole file to `bytes`.
        virtual bool readAll(std::string& bytes) = 0;
        // Makes the file at least `size` bytes long without changing what it holds, so that a
        // full disk shows before the first byte changes.
        virtual bool reserve(std::uint64_t size) = 0;
        // Writes `content` from the start and cuts the file after it.
        virtual bool rewrite(std::string_view content) = 0;
        virtual bool flush() = 0;
        virtual bool close() = 0;
    };

    virtual ~ReplaceSystem() = default;

    // The path a chain of links ends in, so that a linked settings file stays linked; nothing
    // where it cannot be followed.
    virtual std::optional<std::string> resolveLinks(const std::string& path) = 0;
    virtual Inspection inspect(const std::string& path) = 0;
    // Nothing when it cannot be opened for that use or is no regular file.
    virtual std::unique_ptr<ExistingFile> openExisting(const std::string& path, Use use) = 0;

    virtual std::string folderOf(const std::string& path) = 0;
    virtual std::string nameOf(const std::string& path) = 0;
    virtual std::string pathIn(const std::string& folder, const std::string& name) = 0;
    // The names in the folder that start with `prefix` (and possibly a few more).
    virtual std::vector<std::string> namesStartingWith(const std::string& folder,
                                                       const std::string& prefix) = 0;
    virtual bool remove(const std::string& path) = 0;

    virtual std::uint64_t processId() = 0;
    // True only when no process with that id runs; a process of another user keeps its file.
    virtual bool writerGone(std::uint64_t processId) = 0;

    // A new file at `path`, never one that exists; `old` is the file it is to replace, if any.
    virtual std::unique_ptr<NewFile> createExclusive(const std::string& path, const OldFile* old,
                                                     Creation& creation) = 0;
    // Puts the closed new file at `temporary` in the place of `path`; `oldExists` tells whether
    // a file is there to be replaced.
    virtual Placement place(const std::string& temporary, const std::string& path,
                            bool oldExists) = 0;
    // Makes the placement itself survive a crash (the folder's entry for the file).
    virtual bool flushPlacement(const std::string& path) = 0;
};

// Replaces the content of the file at `path` with `content`, as writeSettingsFile promises
// (SettingsFileStore.h).
bool replaceSettingsFile(ReplaceSystem& system, const std::string& path, std::string_view content);

// The process id in the name of a temporary file that a save of `name` made, or nothing when the
// name is no such file's. Temporary files are named ".<name>.<pid>.<number>.tmp".
std::optional<std::uint64_t> writerOfTemporary(std::string_view entry, std::string_view name);

}  // namespace tarnwick::platform
