#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <QString>

namespace tarnwick::watch {

// How grave a report is, as the system's logs rank them.
enum class ReportLevel { Information, Warning, Error };

// Which part of the program a report is of.
enum class ReportWatch { Program, Service, Port, Schedule };

// The kinds of report, numbered once and for all: administrators filter the system's log on
// these numbers (the Windows event ids), so a number is never reused for another kind.
enum class ReportKind : std::uint16_t {
    WatchingStarted = 1000,
    WatchingStopped = 1001,
    ServiceDown = 1100,
    ServiceRunningAgain = 1101,
    ServiceStartFailed = 1102,
    PortDown = 1200,
    PortAnsweringAgain = 1201,
    ProgramStartFailed = 1202,
    CrashLoop = 1203,
    ScheduledRestartDone = 1300,
    ScheduledRestartFailed = 1301,
    NotificationFailed = 1400,
};

// One change of state, told to the administrator once: to the system's log and, by level, to
// the notifications.
struct Report {
    ReportKind kind = ReportKind::WatchingStarted;
    ReportLevel level = ReportLevel::Information;
    ReportWatch watch = ReportWatch::Program;
    // The whole message in Chinese, as the system's log and a notification show it.
    QString text;
    // The system's error code behind it; 0 when there is none.
    std::uint32_t code = 0;
    // Further facts by name (the settings file, the service, the path, the port, the hours, how
    // long it was down), for the system logs that keep fields of their own.
    std::map<std::string, QString> fields;
};

using ReportListener = std::function<void(const Report&)>;

// The names a report's level and watch go by outside the program: the command's arguments and
// the system's log fields (the README lists them).
constexpr const char* reportLevelName(ReportLevel level) {
    switch (level) {
        case ReportLevel::Information:
            return "information";
        case ReportLevel::Warning:
            return "warning";
        case ReportLevel::Error:
            return "error";
    }
    return "information";
}
constexpr const char* reportWatchName(ReportWatch watch) {
    switch (watch) {
        case ReportWatch::Program:
            return "program";
        case ReportWatch::Service:
            return "service";
        case ReportWatch::Port:
            return "port";
        case ReportWatch::Schedule:
            return "schedule";
    }
    return "program";
}

}  // namespace tarnwick::watch
