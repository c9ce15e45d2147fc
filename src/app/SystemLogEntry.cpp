/*
 * Turns a watch report into an entry for the system's log: number, level and text first, then the
 * fields, with the report's own fields last.
 */
#include "app/SystemLogEntry.h"

#include <cctype>
#include <string>

namespace tarnwick {

namespace {

platform::SystemLogLevel level(watch::ReportLevel level) {
    switch (level) {
        case watch::ReportLevel::Information:
            return platform::SystemLogLevel::Information;
        case watch::ReportLevel::Warning:
            return platform::SystemLogLevel::Warning;
        case watch::ReportLevel::Error:
            return platform::SystemLogLevel::Error;
    }
    // Reached only by a value outside the enumerators, which is logged as Information.
    return platform::SystemLogLevel::Information;
}

}  // namespace

platform::SystemLogEntry systemLogEntry(const watch::Report& report) {
    platform::SystemLogEntry entry;
    entry.event = static_cast<std::uint16_t>(report.kind);
    entry.level = level(report.level);
    entry.text = report.text.toStdString();
    entry.fields.emplace_back("TARNWICK_WATCH", watch::reportWatchName(report.watch));
    // A code of 0 counts as none and adds no field.
    if (report.code != 0) entry.fields.emplace_back("TARNWICK_CODE", std::to_string(report.code));
    for (const auto& [name, value] : report.fields) {
        std::string field = "TARNWICK_";
        // toupper needs a value in the range of unsigned char, and a plain char may be negative. A
        // field named "port" becomes TARNWICK_PORT.
        for (const char c : name)
            field += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        entry.fields.emplace_back(field, value.toStdString());
    }
    return entry;
}

}  // namespace tarnwick
