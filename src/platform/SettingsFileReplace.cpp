#include "platform/SettingsFileReplace.h"

#include <atomic>

namespace tarnwick::platform {

namespace {

using Found = ReplaceSystem::Found;
using OldFile = ReplaceSystem::OldFile;

constexpr std::string_view kTemporarySuffix = ".tmp";

// Built by appending: GCC 12 at -O3 takes `"." + std::string` for an overlapping copy.
std::string temporaryPrefix(std::string_view name) {
    std::string prefix;
    prefix.reserve(name.size() + 2);
    prefix += '.';
    prefix += name;
    prefix += '.';
    return prefix;
}

// A writer killed between creating its temporary file and putting it in place leaves the file
// behind; the next save removes those whose writer is gone.
void removeAbandonedTemporaries(ReplaceSystem& system, const std::string& folder,
                                const std::string& name) {
    for (const std::string& entry : system.namesStartingWith(folder, temporaryPrefix(name))) {
        const std::optional<std::uint64_t> writer = writerOfTemporary(entry, name);
        if (writer && system.writerGone(*writer)) system.remove(system.pathIn(folder, entry));
    }
}

// A new file beside the file, under a name no other file has.
std::unique_ptr<ReplaceSystem::NewFile> createTemporary(ReplaceSystem& system,
                                                        const std::string& folder,
                                                        const std::string& name, const OldFile* old,
                                                        std::string& temporaryPath,
                                                        ReplaceSystem::Creation& creation) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath =
            system.pathIn(folder, temporaryPrefix(name) + std::to_string(system.processId()) + "." +
                                      std::to_string(counter++) + std::string(kTemporarySuffix));
        auto file = system.createExclusive(temporaryPath, old, creation);
        if (file || creation != ReplaceSystem::Creation::NameTaken) return file;
    }
    return nullptr;
}

// Whether the file holds exactly `content` already. If it does, it is flushed instead of
// replaced, and `flushed` tells whether that succeeded: the save must be on disk when it
// returns, also where someone else wrote those bytes.
bool holdsContent(ReplaceSystem& system, const std::string& path, std::string_view content,
                  bool& flushed) {
    const auto file = system.openExisting(path, ReplaceSystem::Use::Compare);
    if (!file || file->size() != content.size()) return false;
    std::string bytes;
    bytes.reserve(content.size());
    if (!file->readAll(bytes) || bytes != content) return false;
    flushed = file->flush();
    return true;
}

// Rewrites the file where it is, as the system's own profile functions do. The room for the
// new content is reserved before the first byte changes, so a full disk leaves the old content
// whole instead of a truncated file.
bool writeInPlace(ReplaceSystem& system, const std::string& path, std::string_view content) {
    const auto file = system.openExisting(path, ReplaceSystem::Use::Rewrite);
    if (!file || !file->reserve(content.size())) return false;
    const bool written = file->rewrite(content) && file->flush();
    return file->close() && written;
}

// The crash-safe replace: a new file beside the old one, flushed and put in its place. Falls
// back to writeInPlace where the folder refuses the new file, the new file could not keep the
// old one's owner, or the old file may be written but not replaced.
bool replace(ReplaceSystem& system, const std::string& path, const OldFile* old,
             std::string_view content) {
    const std::string folder = system.folderOf(path);
    const std::string name = system.nameOf(path);
    removeAbandonedTemporaries(system, folder, name);
    std::string temporaryPath;
    auto creation = ReplaceSystem::Creation::Failed;
    auto temporary = createTemporary(system, folder, name, old, temporaryPath, creation);
    if (!temporary) {
        // Only a refusal, never a full disk: rewriting in place on a full disk risks the file.
        return old && creation == ReplaceSystem::Creation::Refused &&
               writeInPlace(system, path, content);
    }
    const auto takeover = old ? temporary->takeOver(*old) : ReplaceSystem::Takeover::Kept;
    if (takeover == ReplaceSystem::Takeover::OwnerLost) {
        temporary->close();
        system.remove(temporaryPath);
        return writeInPlace(system, path, content);
    }
    bool written = takeover == ReplaceSystem::Takeover::Kept && temporary->write(content) &&
                   temporary->flush();
    written = temporary->close() && written;
    if (!written) {
        system.remove(temporaryPath);
        return false;
    }
    switch (system.place(temporaryPath, path, old != nullptr)) {
        case ReplaceSystem::Placement::Placed:
            // The new content is in place now; a placement that could not be flushed is still
            // reported, as it might not survive a crash.
            return system.flushPlacement(path);
        case ReplaceSystem::Placement::Refused:
            system.remove(temporaryPath);
            return old && writeInPlace(system, path, content);
        case ReplaceSystem::Placement::Failed:
            system.remove(temporaryPath);
            return false;
        case ReplaceSystem::Placement::Stranded:
            // The new file holds the only copy of the settings: it stays for the user to find.
            return false;
    }
    return false;
}

}  // namespace

std::optional<std::uint64_t> writerOfTemporary(std::string_view entry, std::string_view name) {
    const std::string prefix = temporaryPrefix(name);
    if (!entry.starts_with(prefix) || !entry.ends_with(kTemporarySuffix)) return std::nullopt;
    entry.remove_prefix(prefix.size());
    entry.remove_suffix(kTemporarySuffix.size());
    const std::size_t dot = entry.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == entry.size()) return std::nullopt;
    // Process ids are 32 bits on both systems.
    constexpr std::uint64_t kLargestId = 0xFFFFFFFF;
    std::uint64_t pid = 0;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (i == dot) continue;
        if (c < '0' || c > '9') return std::nullopt;
        if (i < dot) {
            pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
            if (pid > kLargestId) return std::nullopt;
        }
    }
    if (pid == 0) return std::nullopt;
    return pid;
}

bool replaceSettingsFile(ReplaceSystem& system, const std::string& requestedPath,
                         std::string_view content) {
    const std::optional<std::string> path = system.resolveLinks(requestedPath);
    if (!path) return false;
    const ReplaceSystem::Inspection found = system.inspect(*path);
    switch (found.found) {
        case Found::Missing:
            return replace(system, *path, nullptr, content);
        case Found::Refused:
            // A file that may not be written stays as it is, although a rename over it might
            // succeed; a FIFO or a device is never written to.
            return false;
        case Found::Writable:
            break;
    }
    // Nothing new, as at every start: no new file and no placement to wait for.
    bool flushed = false;
    if (holdsContent(system, *path, content, flushed)) return flushed;
    return replace(system, *path, &found.old, content);
}

}  // namespace tarnwick::platform
