/*
 * Swaps the executable's extension for .ini; a dot before the last slash is ignored, so
 * /opt/a.b/tool gives /opt/a.b/tool.ini.
 */
#include "settings/SettingsFileName.h"

namespace tarnwick {

QString settingsFileName(const QString& executable) {
    const qsizetype nameStart = executable.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = executable.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= nameStart ? executable.left(dot) : executable;
    return base + QStringLiteral(".ini");
}

}  // namespace tarnwick
