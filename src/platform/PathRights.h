#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

// What lets another user put something of theirs in the place of a file or folder.
struct RightsFinding {
    enum class Problem {
        // Someone else may write it, add to or delete from it, or change its rights.
        OthersMayChange,
        // Its owner is neither the system, the administrators nor this user: the owner may
        // always change its rights.
        ForeignOwner,
        // Its owner and rights could not be read.
        Unreadable,
    };
    Problem problem = Problem::Unreadable;
    // The file or folder at fault: the path itself, or a folder on the way to it.
    std::string object;
    // Who may change it, in the system's own terms (Linux: owner, group and mode; Windows: the
    // SIDs and their access masks); empty for Unreadable.
    std::string detail;
    // The system's error code, for Unreadable.
    std::uint32_t errorCode = 0;
    // The commands with which an administrator puts it right, in their order; none for
    // Unreadable.
    std::vector<std::string> mends;
};

enum class PathKind {
    // A file the program reads or starts: nobody else may change it or the folders it lies in.
    File,
    // A folder in which the program finds its files: nobody else may change it or add to it.
    Folder,
};

struct RightsCheck {
    // False when nothing is at the path. Then the folder that would hold it was checked as a
    // folder nobody else may add to, so that nobody else can put a file there later.
    bool exists = true;
    std::optional<RightsFinding> finding;
};

// The rights of the files an elevated process trusts, as the system shows them: a process with
// the administrator's rights must not run what another user could have put in its way.
class PathRights {
public:
    virtual ~PathRights() = default;

    // Whether this process runs with the administrator's rights, so that a path that fails the
    // check must not be used.
    virtual bool elevated() const = 0;

    // Whether anyone but the system, the administrators and this user could change what is at
    // the path. A relative path is taken from the current folder.
    virtual RightsCheck check(const std::string& path, PathKind kind) const = 0;
};

}  // namespace tarnwick::platform
