#include "platform/PathRights.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Elevation.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/TrustedOwner.h"

namespace tarnwick::platform {
namespace {

// As the kernel allows (MAXSYMLINKS).
constexpr int kMostLinks = 40;

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view name = path.substr(at, end - at);
        if (!name.empty() && name != ".") names.emplace_back(name);
        at = end + 1;
    }
    return names;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The path as one word for the shell.
std::string shellWord(const std::string& path) {
    const bool plain = !path.empty() && path.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789/._-+:,@%=") == std::string::npos;
    if (plain) return path;
    std::string word = "'";
    for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

RightsFinding unreadable(const std::string& object, int error) {
    RightsFinding finding;
    finding.problem = RightsFinding::Problem::Unreadable;
    finding.object = object;
    finding.errorCode = static_cast<std::uint32_t>(error);
    return finding;
}

// Owned by an owner we trust, writable by nobody else; a sticky folder that others may write
// lets nobody replace what another user put in it, which is enough for a folder on the way.
std::optional<RightsFinding> judge(const std::string& object, const struct stat& status,
                                   bool stickyFolderAccepted) {
    const bool foreignOwner = !trustedOwner(status.st_uid);
    const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    const bool othersWrite =
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(stickyFolderAccepted && sticky);
    if (!foreignOwner && !othersWrite) return std::nullopt;

    RightsFinding finding;
    finding.problem = foreignOwner ? RightsFinding::Problem::ForeignOwner
                                   : RightsFinding::Problem::OthersMayChange;
    finding.object = object;
    char detail[64];
    std::snprintf(detail, sizeof detail, "uid=%u gid=%u mode=%04o",
                  static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid),
                  static_cast<unsigned>(status.st_mode & 07777));
    finding.detail = detail;
    if (foreignOwner) finding.mends.push_back("chown root " + shellWord(object));
    if (othersWrite) finding.mends.push_back("chmod go-w " + shellWord(object));
    return finding;
}

class LinuxPathRights final : public PathRights {
public:
    bool elevated() const override { return runsElevated(); }

    // Walks the path as the kernel resolves it, each link followed where it points, so that
    // every folder that leads to the file is looked at, also those a link leads through.
    RightsCheck check(const std::string& path, PathKind) const override {
        std::deque<std::string> rest;
        if (path.empty() || path.front() != '/') {
            char here[PATH_MAX];
            if (!::getcwd(here, sizeof here)) return {true, unreadable(".", errno)};
            for (std::string& name : components(here)) rest.push_back(std::move(name));
        }
        for (std::string& name : components(path)) rest.push_back(std::move(name));

        std::string current = "/";
        struct stat status {};
        if (::stat("/", &status) != 0) return {true, unreadable("/", errno)};
        if (auto finding = judge(current, status, !rest.empty())) return {true, finding};

        int links = 0;
        while (!rest.empty()) {
            const std::string name = rest.front();
            rest.pop_front();
            // The folder we stand in is no link, so its parent is the one above it in the text;
            // it has been looked at on the way down.
            if (name == "..") {
                current = parentOf(current);
                continue;
            }
            const std::string next = joined(current, name);
            if (::lstat(next.c_str(), &status) != 0) {
                // A name too long for any file is as good as missing.
                if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG)
                    return {true, unreadable(next, errno)};
                // Nothing there: whoever may add to the folder could put it there later.
                if (::stat(current.c_str(), &status) != 0)
                    return {false, unreadable(current, errno)};
                return {false, judge(current, status, false)};
            }
            if (S_ISLNK(status.st_mode)) {
                if (++links > kMostLinks) return {true, unreadable(next, ELOOP)};
                std::string target(PATH_MAX, '\0');
                const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
                if (length < 0) return {true, unreadable(next, errno)};
                target.resize(static_cast<std::size_t>(length));
                const std::vector<std::string> names = components(target);
                rest.insert(rest.begin(), names.begin(), names.end());
                if (target.front() == '/') current = "/";
                continue;
            }
            if (auto finding = judge(next, status, !rest.empty())) return {true, finding};
            current = next;
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<PathRights> makeLinuxPathRights() { return std::make_unique<LinuxPathRights>(); }

}  // namespace tarnwick::platform
