#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QString>

#include "watch/LogSink.h"

namespace tarnwick::watch {

// The window's view of the log: each line as it shows it, the stamp and then the entry, handed
// to the window, which owns the widget.
class LogViewSink final : public LogSink {
public:
    explicit LogViewSink(std::function<void(const QString&)> show) : show_(std::move(show)) {}

    std::optional<QString> take(const LogLine& line) override {
        show_(line.stamp + line.entry());
        return std::nullopt;
    }

private:
    std::function<void(const QString&)> show_;
};

}  // namespace tarnwick::watch
