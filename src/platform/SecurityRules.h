#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/PathRights.h"
#include "platform/SecurityReader.h"

namespace tarnwick::platform {

// Rights that let their holder change what a file holds or what a folder offers: write data or
// add a file, append or add a subfolder, delete a child, delete, change the rights, take
// ownership, and the generic write and all rights. Writing extended attributes or attributes
// (read-only, hidden, times) changes neither, and is left to others.
constexpr std::uint32_t kChangingRights = 0x00000002 | 0x00000004 | 0x00000040 | 0x00010000 |
                                          0x00040000 | 0x00080000 | 0x40000000 | 0x10000000;

// SYSTEM, the Administrators, TrustedInstaller, OWNER RIGHTS (only an owner that passed is
// given those) and the user this process runs as.
bool isTrustedSid(const std::string& sid, const std::string& userSid);

// What is wrong with one object's owner and access control list: an owner outside the trusted
// set, a NULL list, or an entry that gives another SID any of kChangingRights. Entries that
// deny, and those that only the folder's children inherit, are no fault.
std::optional<RightsFinding> judgeSecurity(const std::string& object, const SecurityRead& read,
                                           const std::string& userSid);

// The check of a full Windows path: a file and the folder that holds it, or a folder, both as
// named and where links and junctions lead. Where nothing is at the path, the nearest folder
// that exists above it must let nobody else add to it.
RightsCheck checkWindowsPath(const SecurityReader& reader, const std::string& userSid,
                             const std::string& fullPath, PathKind kind);

}  // namespace tarnwick::platform
