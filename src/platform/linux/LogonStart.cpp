#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/WriteAll.h"

// Start at logon on Linux: an XDG autostart entry, a desktop entry file in
// $XDG_CONFIG_HOME/autostart (by default ~/.config/autostart) that the desktop session starts
// when the user logs on.

namespace tarnwick::platform {
namespace {

// The entry's file name holds only letters, digits and "-", so it is a valid desktop file id
// whatever the name holds; the hash of the whole name keeps two names apart that read alike.
constexpr std::size_t kReadablePartLength = 40;

std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// "tarnwick (/home/ann/build)" gives "tarnwick-home-ann-build-" and 16 hexadecimal digits.
std::string fileNameOf(std::string_view name) {
    std::string readable;
    for (const char c : name) {
        if (readable.size() == kReadablePartLength) break;
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain)
            readable += c;
        else if (!readable.empty() && readable.back() != '-')
            readable += '-';
    }
    if (!readable.empty() && readable.back() == '-') readable.pop_back();
    if (readable.empty()) readable = "entry";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hash(16, '0');
    std::uint64_t value = fnv1a64(name);
    for (std::size_t i = hash.size(); i-- > 0; value >>= 4) hash[i] = kDigits[value & 0xF];
    return readable + "-" + hash + ".desktop";
}

// A value of type string: the escapes of the desktop entry format, and a leading blank kept.
std::string escapedValue(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case ' ':
                escaped += escaped.empty() ? "\\s" : " ";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// One argument of Exec: in double quotes, with the four characters that the format reserves
// inside quotes behind a backslash, and "%" doubled, as it starts field codes.
std::string quotedArgument(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// GLib (GNOME's and Xfce's sessions) and systemd's autostart generator look the program up in
// Exec before they read its "%%" as "%", and the generator reads the quoted, escaped backslash as
// nothing: each looks for another file, and skips the entry without a word.
bool desktopsTake(std::string_view executable) {
    return executable.find_first_of("%\\") == std::string_view::npos;
}

std::string entryText(std::string_view name, std::string_view executable,
                      std::string_view argument) {
    return "[Desktop Entry]\nType=Application\nName=" + escapedValue(name) +
           "\nExec=" + escapedValue(quotedArgument(executable) + " " + quotedArgument(argument)) +
           "\n";
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
    return {};
}

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path (the base
// directory rules ignore a relative one), else ~/.config. Empty when there is no home either.
std::string configFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

// Whether the regular file at `path` holds exactly `content`.
bool holds(const std::string& path, std::string_view content) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) != content.size())
        return false;
    std::string bytes(content.size() + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t r = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got == content.size() && std::string_view(bytes.data(), got) == content;
}

class XdgAutostart final : public LogonStart {
public:
    bool add(const std::string& name, const std::string& executable,
             const std::string& argument) override {
        if (!takes(executable)) return fail(EINVAL);
        const std::string config = configFolder();
        if (config.empty()) return fail(ENOENT);
        // The base directory rules: a folder that is missing is made, readable by the user alone.
        const std::string folder = config + "/autostart";
        for (const std::string& path : {config, folder}) {
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
        }
        const std::string path = folder + "/" + fileNameOf(name);
        const std::string content = entryText(name, executable, argument);
        // Every start with the choice on would otherwise make a new file for the same entry.
        if (holds(path, content)) return true;

        // A new file renamed over the old one: the session never reads half an entry. Its
        // name lacks ".desktop", so the session ignores it while it is written.
        std::string temporary = folder + "/." + fileNameOf(name) + ".XXXXXX";
        FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
        if (file.get() < 0) return fail(errno);
        const bool written = writeAll(file.get(), content) == content.size() &&
                             ::fchmod(file.get(), 0644) == 0 && ::fsync(file.get()) == 0;
        const int writeError = errno;
        if (!file.close() || !written) {
            const int code = written ? errno : writeError;
            ::unlink(temporary.c_str());
            return fail(code);
        }
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            return fail(code);
        }
        return true;
    }

    bool remove(const std::string& name) override {
        const std::string config = configFolder();
        if (config.empty()) return fail(ENOENT);
        const std::string path = config + "/autostart/" + fileNameOf(name);
        // Missing, or a folder on the way that is no folder: there is no such entry.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return fail(errno);
        return true;
    }

    bool takes(const std::string& executable) const override { return desktopsTake(executable); }

    std::uint32_t lastError() const override { return lastError_; }

private:
    bool fail(int code) {
        lastError_ = static_cast<std::uint32_t>(code);
        return false;
    }

    std::uint32_t lastError_ = 0;
};

}  // namespace

std::unique_ptr<LogonStart> makeXdgAutostart() { return std::make_unique<XdgAutostart>(); }

}  // namespace tarnwick::platform
