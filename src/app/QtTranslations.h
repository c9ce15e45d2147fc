#pragma once

class QCoreApplication;

namespace tarnwick {

// Loads Qt's own texts (the standard buttons, the line edits' context menus, Qt's dialogs) in the
// user's language, as the system's own boxes and dialogs show theirs. Where no translation is
// found for that language, Qt's English stays.
void installQtTranslations(QCoreApplication& app);

}  // namespace tarnwick
