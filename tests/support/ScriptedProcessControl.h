#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

#include "FakeClock.h"
#include "platform/ProcessControl.h"

// One journal for what a watch asks of the system, its pauses and its events, so that a test
// sees their order. The clock's sleeps are taken into it before each call that follows.
struct Journal {
    FakeClock clock;
    QStringList lines;
    std::size_t sleepsSeen = 0;

    void note(const QString& line) {
        for (; sleepsSeen < clock.sleeps.size(); ++sleepsSeen)
            lines << QStringLiteral("sleep %1").arg(clock.sleeps[sleepsSeen]);
        lines << line;
    }
};

// A scripted fake of the system's processes: a start gives handles 11, 12, ... and ids
// 100, 101, ...; a kill opens handle 7. An error code of 0 lets the call succeed; `running` is
// what every held instance answers when asked whether it still runs.
class FakeProcessControl final : public tarnwick::platform::ProcessControl {
public:
    explicit FakeProcessControl(Journal& journal) : journal_(journal) {}

    bool startable = true;
    bool running = true;
    std::uint32_t startError = 0;
    std::uint32_t openError = 0;
    std::uint32_t terminateError = 0;

    bool isStartableFile(const std::string& path) override {
        journal_.note(QStringLiteral("isStartableFile ") + QString::fromStdString(path));
        return startable;
    }
    std::optional<tarnwick::platform::StartedProcess> start(const std::string& path) override {
        journal_.note(QStringLiteral("start ") + QString::fromStdString(path));
        if (startError != 0)
            return fail(startError, std::optional<tarnwick::platform::StartedProcess>());
        ++started_;
        return tarnwick::platform::StartedProcess{10 + started_, 99 + started_};
    }
    bool isRunning(std::uint32_t handle) override {
        journal_.note(QStringLiteral("isRunning %1").arg(handle));
        return running;
    }
    void closeHandle(std::uint32_t handle) override {
        journal_.note(QStringLiteral("closeHandle %1").arg(handle));
    }
    std::uint32_t openProcess(std::uint32_t pid) override {
        journal_.note(QStringLiteral("openProcess %1").arg(pid));
        return openError != 0 ? fail(openError, 0u) : 7u;
    }
    bool terminate(std::uint32_t handle) override {
        journal_.note(QStringLiteral("terminate %1").arg(handle));
        return terminateError != 0 ? fail(terminateError, false) : true;
    }
    std::uint32_t lastError() const override { return lastError_; }

private:
    template <typename Result>
    Result fail(std::uint32_t code, Result result) {
        lastError_ = code;
        return result;
    }

    Journal& journal_;
    std::uint32_t started_ = 0;
    std::uint32_t lastError_ = 0;
};
