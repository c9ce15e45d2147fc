#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace tarnwick {

void installQtTranslations(QCoreApplication& app) {
    QStringList folders;
#ifdef Q_OS_WIN
    // The release folder carries them beside the program.
    folders.append(QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
#endif
    // Where Qt keeps them when installed with the system's Qt (Debian's qt6-translations-l10n).
    folders.append(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
    }
    delete translator;
}

}  // namespace tarnwick
