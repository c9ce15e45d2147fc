#include "platform/SecurityRules.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tarnwick::platform {
namespace {

constexpr std::string_view kSystem = "S-1-5-18";
constexpr std::string_view kAdministrators = "S-1-5-32-544";
constexpr std::string_view kUsers = "S-1-5-32-545";
constexpr std::string_view kTrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr std::string_view kOwnerRights = "S-1-3-4";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// How much of a full path is its root: "C:\" or "\\server\share\".
std::size_t rootLength(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        std::size_t at = path.find_first_of("\\/", 2);  // after the server
        if (at == std::string::npos) return path.size();
        at = path.find_first_of("\\/", at + 1);  // after the share
        return at == std::string::npos ? path.size() : at + 1;
    }
    return !path.empty() && isSeparator(path.front()) ? 1 : 0;
}

// The folder that holds what is at a full path; none for a root.
std::optional<std::string> parentFolder(std::string path) {
    const std::size_t root = rootLength(path);
    while (path.size() > root && isSeparator(path.back())) path.pop_back();
    if (path.size() <= root) return std::nullopt;
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos || separator < root) return path.substr(0, root);
    return path.substr(0, std::max(separator, root));
}

// The path in double quotes for cmd.exe and PowerShell alike; a backslash before the closing
// quote would escape it, so a root's is doubled.
std::string quoted(const std::string& path) {
    return "\"" + path + (!path.empty() && path.back() == '\\' ? "\\" : "") + "\"";
}

// The rights the mended object keeps: full control for the system and the administrators,
// modify for the user (a start at logon runs without elevation and writes the settings and the
// log), read and run for the other users. Each in quotes: PowerShell would take the brackets of
// the inheritance flags for an expression.
std::string grants(bool folder, const std::string& userSid) {
    const std::string inherit = folder ? "(OI)(CI)" : "";
    std::string text = "\"*" + std::string(kAdministrators) + ":" + inherit + "F\" \"*" +
                       std::string(kSystem) + ":" + inherit + "F\"";
    if (!userSid.empty() && userSid != kSystem && userSid != kAdministrators)
        text += " \"*" + userSid + ":" + inherit + "M\"";
    return text + " \"*" + std::string(kUsers) + ":" + inherit + "RX\"";
}

std::string hexMask(std::uint32_t mask) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(mask));
    return text;
}

RightsFinding unreadable(const std::string& object, std::uint32_t errorCode) {
    RightsFinding finding;
    finding.problem = RightsFinding::Problem::Unreadable;
    finding.object = object;
    finding.errorCode = errorCode;
    return finding;
}

RightsFinding unreadable(const std::string& object, const SecurityRead& read) {
    return unreadable(object, read.errorCode);
}

bool sameWindowsPath(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The path as it is named, not where its links lead.
RightsCheck checkAsNamed(const SecurityReader& reader, const std::string& userSid,
                         const std::string& fullPath, PathKind kind) {
    const SecurityRead self = reader.read(fullPath);
    if (self.outcome == SecurityRead::Outcome::Failed) return {true, unreadable(fullPath, self)};
    if (self.outcome == SecurityRead::Outcome::Missing) {
        // Whoever may add to the nearest folder that exists could put it there later.
        for (auto folder = parentFolder(fullPath); folder; folder = parentFolder(*folder)) {
            const SecurityRead above = reader.read(*folder);
            if (above.outcome == SecurityRead::Outcome::Read)
                return {false, judgeSecurity(*folder, above, userSid)};
            if (above.outcome == SecurityRead::Outcome::Failed)
                return {false, unreadable(*folder, above)};
        }
        return {false, std::nullopt};
    }
    // The folder first: mending it mends what inherits its rights.
    if (kind == PathKind::File) {
        if (const auto folder = parentFolder(fullPath)) {
            const SecurityRead holder = reader.read(*folder);
            if (holder.outcome != SecurityRead::Outcome::Read)
                return {true, unreadable(*folder, holder)};
            if (auto finding = judgeSecurity(*folder, holder, userSid)) return {true, finding};
        }
    }
    return {true, judgeSecurity(fullPath, self, userSid)};
}

}  // namespace

bool isTrustedSid(const std::string& sid, const std::string& userSid) {
    return sid == kSystem || sid == kAdministrators || sid == kTrustedInstaller ||
           (!userSid.empty() && sid == userSid);
}

std::optional<RightsFinding> judgeSecurity(const std::string& object, const SecurityRead& read,
                                           const std::string& userSid) {
    const bool ownerTrusted = !read.owner.empty() && isTrustedSid(read.owner, userSid);
    std::vector<const AccessEntry*> changing;
    for (const AccessEntry& entry : read.dacl) {
        if (entry.kind != AccessEntry::Kind::Allow || entry.inheritOnly) continue;
        if ((entry.mask & kChangingRights) == 0) continue;
        if (isTrustedSid(entry.sid, userSid) || (ownerTrusted && entry.sid == kOwnerRights))
            continue;
        changing.push_back(&entry);
    }
    if (ownerTrusted && read.hasDacl && changing.empty()) return std::nullopt;

    RightsFinding finding;
    finding.object = object;
    std::vector<std::string> details;
    if (!ownerTrusted) {
        finding.problem = RightsFinding::Problem::ForeignOwner;
        details.push_back("owner=" + (read.owner.empty() ? std::string("(none)") : read.owner));
        finding.mends.push_back("icacls " + quoted(object) + " /setowner *" +
                                std::string(kAdministrators));
    } else {
        finding.problem = RightsFinding::Problem::OthersMayChange;
    }
    if (!read.hasDacl || !changing.empty()) {
        std::string mend =
            "icacls " + quoted(object) + " /inheritance:r /grant:r " + grants(read.folder, userSid);
        if (!read.hasDacl) details.emplace_back("DACL=NULL");
        std::vector<std::string> removed;
        for (const AccessEntry* entry : changing) {
            details.push_back((entry->sid.empty() ? std::string("(unknown)") : entry->sid) + ":" +
                              hexMask(entry->mask));
            // Inherited entries go with the inheritance; an explicit one for a SID that the
            // grants do not replace has to be taken away.
            const bool granted = entry->sid == kUsers || isTrustedSid(entry->sid, userSid);
            if (entry->sid.empty() || granted ||
                std::find(removed.begin(), removed.end(), entry->sid) != removed.end())
                continue;
            removed.push_back(entry->sid);
        }
        if (!removed.empty()) {
            mend += " /remove:g";
            for (const std::string& sid : removed) mend += " *" + sid;
        }
        finding.mends.push_back(mend);
    }
    for (const std::string& detail : details)
        finding.detail += (finding.detail.empty() ? "" : " ") + detail;
    return finding;
}

RightsCheck checkWindowsPath(const SecurityReader& reader, const std::string& userSid,
                             const std::string& fullPath, PathKind kind) {
    const RightsCheck named = checkAsNamed(reader, userSid, fullPath, kind);
    if (named.finding || !named.exists) return named;
    // A link or junction leads to a file or folder elsewhere, whose own folder the name does
    // not show: the place it leads to must pass too.
    std::uint32_t errorCode = 0;
    const std::string target = reader.finalPath(fullPath, errorCode);
    if (target.empty()) return {true, unreadable(fullPath, errorCode)};
    if (sameWindowsPath(target, fullPath)) return named;
    return checkAsNamed(reader, userSid, target, kind);
}

}  // namespace tarnwick::platform
