#pragma once

#include <cstdint>

#include <QString>

namespace tarnwick {

// The window's title, which the tray icon's tooltip and balloon repeat.
inline const QString kWindowTitle = QStringLiteral("Quorvane");

// The status bar's first panel: the program's name and the version the build was made from.
inline const QString kVersionCaption = QStringLiteral("Tarnwick " TARNWICK_VERSION);

// The check cycle: SQL Server and the port are looked at once a minute.
constexpr int kCheckIntervalMs = 60000;

// The most hours a schedule can have: 596 × 3,600,000 ms is the last product that fits a timer's
// signed 32-bit interval.
constexpr std::int32_t kMaxScheduleHours = 596;

}  // namespace tarnwick
