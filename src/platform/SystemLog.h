#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::platform {

// How grave an entry is; the journal's priorities 6, 4, 3 and the event log's types.
enum class SystemLogLevel { Information, Warning, Error };

// One entry of the system's log, in plain text: the report as the system keeps it.
struct SystemLogEntry {
    // The kind's fixed number: the Windows event id, the journal's TARNWICK_EVENT.
    std::uint16_t event = 0;
    SystemLogLevel level = SystemLogLevel::Information;
    // The whole message, UTF-8.
    std::string text;
    // Further fields by name (upper case ASCII, digits and '_'), values in UTF-8; the journal
    // keeps them as fields of their own, the event log has only the text.
    std::vector<std::pair<std::string, std::string>> fields;
};

// The system's own log (the systemd journal, the Windows Application event log), which the
// administrators' monitoring reads.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    // Hands the entry to the system without waiting: a log that is missing, full or stalled
    // loses the entry rather than hold up the program. False when it was not taken; lastError()
    // then gives the system's error code.
    virtual bool write(const SystemLogEntry& entry) = 0;
    virtual std::uint32_t lastError() const = 0;
};

// The system's log of the system built for: the journal through its native socket on Linux; on
// Windows the Application event log under the source "Tarnwick", which an elevated process
// registers for this executable where it is missing or names another.
std::unique_ptr<SystemLog> makeSystemLog();

}  // namespace tarnwick::platform
