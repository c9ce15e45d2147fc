#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include <QObject>
#include <QString>
#include <QStringList>

#include "watch/Report.h"

namespace tarnwick::notify {

// The arguments a report's command gets: the report's number, its level ("information",
// "warning", "error"), its watch ("program", "service", "port", "schedule") and its text.
QStringList commandArguments(const watch::Report& report);

// The program `command` names, as it is started: an absolute path as it is, a relative path
// with a folder from `baseFolder` (the executable's), a bare name from the search path.
QString commandProgram(const QString& command, const QString& baseFolder);

// Whether Windows would run `program` through cmd.exe (a .bat or .cmd file, also with the
// trailing dots and blanks Windows drops from a name): cmd.exe reads "&", "|", "%" and "^" in an
// argument as its own, so a report's text (a path with "&" in it) could run another command.
// Never on Linux, which starts a script by its interpreter line with the arguments untouched.
bool runsThroughCommandInterpreter(const QString& program);

// Runs a program of the user's for each report, with the report as its arguments and no shell
// between, in the program's own folder. It is not waited for: its end comes as an event on the
// thread that owns this. One still running after the limit is killed (the process alone: a
// child it started is not reached). A failure to start, or a run killed at the limit, is told
// once through `failed`, and again only after a run started in between.
class ReportCommand {
public:
    struct Options {
        std::chrono::milliseconds runLimit{60000};
        // Runs at once, and reports waiting beyond them; the oldest waiting one is dropped
        // first, as the newest say how things stand now.
        std::size_t runningBound = 4;
        std::size_t queueBound = 16;
    };

    ReportCommand(QString program, watch::ReportListener failed);
    ReportCommand(QString program, watch::ReportListener failed, Options options);
    // Gives the runs still going a short while to end, then kills them: the report of the
    // program's own end is passed on, but an ending program must not hang on a command.
    ~ReportCommand();
    ReportCommand(const ReportCommand&) = delete;
    ReportCommand& operator=(const ReportCommand&) = delete;

    // Runs the command for every report but its own failures.
    void report(const watch::Report& report);

private:
    void startNext();
    void fail(const QString& text);

    QString FProgram;
    watch::ReportListener FFailed;
    Options FOptions;
    // Parent of the running processes.
    QObject FRuns;
    std::size_t FRunning = 0;
    std::deque<QStringList> FWaiting;
    bool FFailureTold = false;
};

}  // namespace tarnwick::notify
