#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::platform {

// The current user's programs that the desktop starts at logon: on Windows the values of the
// user's Run key, on Linux XDG autostart entries. Names and paths are UTF-8.
class LogonStart {
public:
    virtual ~LogonStart() = default;

    // Whether the desktop starts an entry for `executable` at all. False for a path that the
    // desktops drop although the entry format allows it (on Linux one with "%" or a backslash), for
    // which add() writes nothing and fails with lastError() EINVAL.
    virtual bool takes(const std::string& executable) const = 0;

    // Makes the entry called `name` start `executable` (a full path) with the one argument
    // `argument` at the user's logon, replacing whatever that entry held. False on failure,
    // with lastError() set.
    virtual bool add(const std::string& name, const std::string& executable,
                     const std::string& argument) = 0;

    // Removes the entry called `name`; an entry that is not there is no failure. False on
    // failure, with lastError() set.
    virtual bool remove(const std::string& name) = 0;

    // The system error code of the last failed call, taken right after it.
    virtual std::uint32_t lastError() const = 0;
};

}  // namespace tarnwick::platform
