#pragma once

#include <deque>
#include <optional>

#include <QString>
#include <QStringList>

#include "app/FileChooser.h"

// Stands in for the modal file dialog, which a test cannot drive reliably: answers with the
// queued choices in turn (nullopt = the user cancelled) and records each title it was shown with.
class ScriptedFileChooser final : public tarnwick::FileChooser {
public:
    std::deque<std::optional<QString>> answers;
    QStringList titles;

    std::optional<QString> chooseExistingFile(QWidget*, const QString& title) override {
        titles.append(title);
        if (answers.empty()) return std::nullopt;
        // Taken apart rather than copied: GCC 12 warns that a copied optional<QString> may be
        // used uninitialised.
        const bool cancelled = !answers.front().has_value();
        const QString path = answers.front().value_or(QString());
        answers.pop_front();
        if (cancelled) return std::nullopt;
        return path;
    }
};
