#pragma once

#include <QString>

namespace tarnwick {

// The window's title, which the tray icon's tooltip and balloon repeat.
inline const QString kWindowTitle = QStringLiteral("Quorvane");

// The status bar's first panel: the program's name and the version the build was made from.
inline const QString kVersionCaption = QStringLiteral("Tarnwick " TARNWICK_VERSION);

// The check cycle: SQL Server and the port are looked at once a minute.
constexpr int kCheckIntervalMs = 60000;

}  // namespace tarnwick
