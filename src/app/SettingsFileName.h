#pragma once

#include <QString>

namespace tarnwick {

// The settings file of the executable at this path: beside it, named after it, with ".ini".
QString settingsFileName(const QString& executable);

}  // namespace tarnwick
