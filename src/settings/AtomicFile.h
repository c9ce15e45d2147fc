#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::settings {

// A whole file read at once.
struct FileContent {
    bool exists = false;  // false when there is no such file; `bytes` is then empty
    std::string bytes;
};

// Reads the file at `path` (UTF-8). Nothing when it exists but cannot be read, or is no regular
// file.
std::optional<FileContent> readWholeFile(const std::string& path);

// Replaces the file at `path` (UTF-8) with `content` so that the file is always either the old
// or the new content, also after a crash or a full disk: the content goes to a temporary file in
// the same folder, is flushed to disk, and is renamed over the old file; then the folder is
// flushed. A symbolic link is followed, the old file's permissions are kept, and a file that
// cannot be written to (no write permission) is not replaced. On failure the old file is
// untouched and no temporary file is left; false is returned.
bool replaceFileContent(const std::string& path, std::string_view content);

}  // namespace tarnwick::settings
