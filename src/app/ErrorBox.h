#pragma once

#include <QString>

namespace tarnwick {

// The error box's text: the message, with "." appended when its last character comes after "."
// (so a message that already ends in "." or in a blank gets none).
QString errorBoxText(const QString& message);

// The application's title, which the program never sets: the executable's file name without its
// folder, cut before its first ".", every character after the first in lower case.
QString applicationTitle(const QString& executablePath);

}  // namespace tarnwick
