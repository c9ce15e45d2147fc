#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The settings file as the operating system holds it. Paths are UTF-8; each system's layer
// (linux/, windows/) implements these two functions, the write through the one crash-safe
// replace of SettingsFileReplace.h.

// A whole file read at once.
struct StoredFile {
    bool exists = false;  // false when there is no such file; `bytes` is then empty
    std::string bytes;
};

// The bytes of the file at `path`. Nothing when it exists but cannot be read, or is no regular
// file (a FIFO or a device is never waited on).
std::optional<StoredFile> readSettingsFile(const std::string& path);

// Replaces the file's content with `content` and returns when it is on disk. Where the folder
// allows it the replace is crash-safe (a new file beside it, renamed over the old one), so the
// file is always whole; where it does not, or the new file could not keep the old one's owner,
// the file is rewritten in place. On Windows the new file takes the old one's place with
// ReplaceFileW, so that it keeps the old one's rights, owner and streams. A file that holds exactly
// `content` already is only flushed: the save at every start, which mostly writes back what was
// just read, then neither makes a new file nor waits for a rename to reach the disk. A symbolic
// link is written through to where it points; a file that cannot be written to is left as it is and
// the call fails, also when the file holds `content`; anything that is no regular file is refused.
// False when the content could not be written; the old file then keeps its content (an in-place
// rewrite reserves its room first, so only an I/O error in its middle can mix the two).
bool writeSettingsFile(const std::string& path, std::string_view content);

}  // namespace tarnwick::platform
