#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::platform {

// One entry of a Windows access control list, as the rules over it need it.
struct AccessEntry {
    enum class Kind { Allow, Deny, Other };
    Kind kind = Kind::Allow;
    // Applies only to what the folder's children inherit, not to the folder itself.
    bool inheritOnly = false;
    // In its string form ("S-1-5-32-544"); empty where the entry names none that could be read.
    std::string sid;
    std::uint32_t mask = 0;
};

// A file's or folder's owner and access control list.
struct SecurityRead {
    enum class Outcome { Read, Missing, Failed };
    Outcome outcome = Outcome::Failed;
    // The system's error code, for Failed.
    std::uint32_t errorCode = 0;
    bool folder = false;
    // Empty when the object has no owner.
    std::string owner;
    // False for a NULL access control list, which lets everyone do everything.
    bool hasDacl = true;
    std::vector<AccessEntry> dacl;
};

// Reads what Windows keeps of a path's rights. The rules over it are portable (SecurityRules.h)
// and tested with a reader of their own: Wine shows only Unix owners and modes as rights.
class SecurityReader {
public:
    virtual ~SecurityReader() = default;
    // `path` is a full path.
    virtual SecurityRead read(const std::string& path) const = 0;
    // The full path of what an existing path leads to through links and junctions; empty, with
    // `errorCode` set, when the system cannot tell.
    virtual std::string finalPath(const std::string& path, std::uint32_t& errorCode) const = 0;
};

}  // namespace tarnwick::platform
