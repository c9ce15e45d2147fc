#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace tarnwick {

// A modal chooser of one existing file, offering executable files first and all files second.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The full path of the chosen file, or nullopt when the user cancelled.
    virtual std::optional<QString> chooseExistingFile(QWidget* parent, const QString& title) = 0;
};

}  // namespace tarnwick
