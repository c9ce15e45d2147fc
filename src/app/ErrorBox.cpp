/*
 * Derives the error box's text and the application's title from strings alone, keeping no state.
 */
#include "app/ErrorBox.h"

#include <QFileInfo>

namespace tarnwick {

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

QString applicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size()
                                                     : name.indexOf(QLatin1Char('.')));
    // The first character keeps its case: "myAPP.v2.exe" is cut to "myAPP" and becomes "myapp".
    if (name.size() > 1) name = name.front() + name.mid(1).toLower();
    return name;
}

}  // namespace tarnwick
