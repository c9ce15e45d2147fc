/*
 * Ties the layout's family names to a Chinese font, by alias or substitution; the application
 * object must exist first, as QFontDatabase needs it.
 */
#include "app/FontFamilies.h"

#include <algorithm>

#include <qpa/qplatformfontdatabase.h>

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace tarnwick {

void installFontFamilies() {
    const QStringList named{QStringLiteral("Tahoma"), QStringLiteral("微软雅黑")};
    const QStringList chinese{QStringLiteral("WenQuanYi Micro Hei"),
                              QStringLiteral("Noto Sans CJK SC")};
    const QStringList installed = QFontDatabase::families();
    // List order is preference: with both installed, WenQuanYi Micro Hei wins.
    const auto font = std::find_if(chinese.begin(), chinese.end(),
                                   [&](const QString& name) { return installed.contains(name); });
    for (const QString& family : named) {
        // An installed family is not aliased, so its own glyphs stay in use.
        if (font != chinese.end() && !installed.contains(family))
            QPlatformFontDatabase::registerAliasToFontFamily(*font, family);
        else
            QFont::insertSubstitutions(family, chinese);
    }
}

}  // namespace tarnwick
