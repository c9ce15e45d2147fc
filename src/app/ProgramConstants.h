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

// The check cycle: SQL Server and the port are looked at once a minute.
constexpr int kCheckIntervalMs = 60000;

}  // namespace tarnwick
