/*
 * Turns a tracked program's event into a short line of fixed form, so that a test can compare a
 * sequence of events as text.
 */
#pragma once

#include <variant>

#include <QString>

#include "watch/EventHandlers.h"
#include "watch/TrackedProgram.h"

// A tracked program's event as one line of a test's journal.
inline QString describeProgramEvent(const tarnwick::watch::TrackedProgramEvent& event) {
    using namespace tarnwick::watch;
    // std::visit runs the lambda for the type the event holds; every lambda must return QString,
    // since visit allows a single result type.
    return std::visit(
        EventHandlers{
            [](const ProgramStarted& e) {
                return QStringLiteral("started %1 pid %2").arg(e.path).arg(e.pid);
            },
            [](const ProgramFileMissing& e) { return QStringLiteral("missing %1").arg(e.path); },
            [](const ProgramStartFailed& e) {
                return QStringLiteral("start failed %1").arg(e.code);
            },
            [](const ProcessOpenFailed& e) {
                // Each arg() fills the lowest marker left, so pid 100 with code 5 gives "open
                // failed pid 100 code 5".
                return QStringLiteral("open failed pid %1 code %2").arg(e.pid).arg(e.code);
            },
            [](const ProcessTerminateFailed& e) {
                return QStringLiteral("terminate failed %1").arg(e.code);
            },
            [](const ProcessKilled& e) { return QStringLiteral("killed pid %1").arg(e.pid); },
            [](const RestartKilling& e) {
                return QStringLiteral("restart kills pid %1").arg(e.pid);
            },
            [](const RestartStarting& e) {
                return QStringLiteral("restart starts %1").arg(e.path);
            },
        },
        event);
}
