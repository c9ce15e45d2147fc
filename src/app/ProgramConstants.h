#pragma once

#include <QString>

namespace tarnwick {

// The window's title, which the tray icon's tooltip and balloon repeat.
inline const QString kWindowTitle = QStringLiteral("Quorvane");

// The status bar's first panel: the program's name and the version the build was made from.
inline const QString kVersionCaption = QStringLiteral("Tarnwick " TARNWICK_VERSION);

// The one argument of the entry that starts the program at the user's logon: a start that finds
// another instance it cannot reach ends without a box then, since nobody started it by hand.
inline const QString kLogonArgument = QStringLiteral("--logon");

// The exit code of a start that ends at once because the program cannot tell its own path as
// text, and so has nowhere to put its settings file (1 is a display that cannot be reached).
constexpr int kExitExecutablePathUnusable = 2;

// The check cycle: SQL Server and the port are looked at once a minute.
constexpr int kCheckIntervalMs = 60000;

}  // namespace tarnwick
