#include "app/SettingsFileName.h"

#include <QtGlobal>

namespace tarnwick {

QString settingsFileName(const QString& executable) {
#ifdef Q_OS_WIN
    // Windows takes either separator; the program's own path comes with backslashes.
    const qsizetype nameStart =
        qMax(executable.lastIndexOf(QLatin1Char('/')), executable.lastIndexOf(QLatin1Char('\\'))) +
        1;
#else
    const qsizetype nameStart = executable.lastIndexOf(QLatin1Char('/')) + 1;
#endif
    const qsizetype dot = executable.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= nameStart ? executable.left(dot) : executable;
    return base + QStringLiteral(".ini");
}

}  // namespace tarnwick
