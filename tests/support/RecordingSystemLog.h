#pragma once

#include <vector>

#include "platform/SystemLog.h"

// Stands in for the system's log in the window's tests, so that they neither write to the
// machine's journal or event log nor depend on one being there: keeps every entry, and can be
// made to refuse them as a missing log does.
class RecordingSystemLog final : public tarnwick::platform::SystemLog {
public:
    std::vector<tarnwick::platform::SystemLogEntry> entries;
    bool refuse = false;

    bool write(const tarnwick::platform::SystemLogEntry& entry) override {
        if (refuse) return false;
        entries.push_back(entry);
        return true;
    }
    std::uint32_t lastError() const override { return refuse ? 2 : 0; }
};
