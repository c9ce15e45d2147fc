// The journal through its native protocol, on a datagram socket of our own opened non-blocking:
// each entry is one sendto() with MSG_DONTWAIT, so a journal that is not there fails at once
// and one that is full or stalled (its socket's queue full) fails at once with EAGAIN, where a
// blocking socket would hold up the window's thread.
#include "platform/SystemLog.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/JournalMessageId.h"

namespace tarnwick::platform {

namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// The journal takes a field name of upper case letters, digits and '_', not starting with '_'
// (those are its own) and at most 64 long; an entry with any other is dropped whole.
bool validFieldName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '_') return false;
    if (name.front() >= '0' && name.front() <= '9') return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// One field in the protocol's binary form, which takes any value, line breaks too: the name,
// a line end, the value's length as 64-bit little endian, the value, a line end.
void appendField(std::string& datagram, std::string_view name, std::string_view value) {
    datagram += name;
    datagram += '\n';
    std::uint64_t length = value.size();
    for (int i = 0; i < 8; ++i) {
        datagram += static_cast<char>(length & 0xff);
        length >>= 8;
    }
    datagram += value;
    datagram += '\n';
}

char priority(SystemLogLevel level) {
    switch (level) {
        case SystemLogLevel::Information:
            return '6';
        case SystemLogLevel::Warning:
            return '4';
        case SystemLogLevel::Error:
            return '3';
    }
    return '6';
}

class JournalLog final : public SystemLog {
public:
    bool write(const SystemLogEntry& entry) override {
        std::string datagram;
        appendField(datagram, "MESSAGE", entry.text);
        appendField(datagram, "PRIORITY", std::string(1, priority(entry.level)));
        if (const std::string_view id = journalMessageId(entry.event); !id.empty())
            appendField(datagram, "MESSAGE_ID", id);
        appendField(datagram, "SYSLOG_IDENTIFIER", "tarnwick");
        appendField(datagram, "TARNWICK_EVENT", std::to_string(entry.event));
        for (const auto& [name, value] : entry.fields)
            if (validFieldName(name)) appendField(datagram, name, value);

        // Opened at the first entry and kept: a journal restarted later binds the same path.
        if (!socket_) {
            const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return fail();
            socket_.emplace(fd);
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, kJournalSocket, sizeof kJournalSocket);
        const ssize_t sent =
            ::sendto(socket_->get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent < 0) return fail();
        lastError_ = 0;
        return true;
    }
    std::uint32_t lastError() const override { return lastError_; }

private:
    bool fail() {
        lastError_ = static_cast<std::uint32_t>(errno);
        return false;
    }

    std::optional<FileDescriptor> socket_;
    std::uint32_t lastError_ = 0;
};

}  // namespace

std::unique_ptr<SystemLog> makeSystemLog() { return std::make_unique<JournalLog>(); }

}  // namespace tarnwick::platform
