#pragma once

#include "app/FileChooser.h"

namespace tarnwick {

// The file dialog. On Windows the system's own, with the choices "可执行文件 (*.exe)" and
// "所有文件 (*.*)". On Linux Qt's dialog, whose "可执行文件" shows the files the user may
// execute (Linux programs have no ".exe") and "所有文件" every file. Only an existing file can
// be confirmed; its path comes in the system's own form (backslashes on Windows).
class QtFileChooser final : public FileChooser {
public:
    std::optional<QString> chooseExistingFile(QWidget* parent, const QString& title) override;
};

}  // namespace tarnwick
