#pragma once

#include <memory>

#include <QStringList>

#include "LogTexts.h"
#include "TestPlatform.h"
#include "app/MainForm.h"

// The real window on the real platform of the system built for, as the tests of processes, ports
// and the schedule drive it. The platform outlives the form, so a test can close the window and
// open it again on the same settings file.
class WindowUnderTest {
public:
    // `clock`, when given, stands in for the system clock.
    explicit WindowUnderTest(std::unique_ptr<tarnwick::platform::Clock> clock = nullptr) {
        if (clock) platform.clock = std::move(clock);
        form = std::make_unique<TfrmMain>(platform.services());
    }

    tarnwick::platform::ProcessControl& processes() { return *platform.processes; }

    // The log's new entries (without time stamps) since the last call.
    QStringList newLines() {
        const QStringList all = logTexts(*form);
        const QStringList fresh = all.mid(seen_);
        seen_ = static_cast<int>(all.size());
        return fresh;
    }

    TestPlatform platform;
    std::unique_ptr<TfrmMain> form;

private:
    int seen_ = 0;
};
