#pragma once

#include "app/FileChooser.h"

namespace tarnwick {

// Qt's file dialog. "可执行文件" shows the files the user may execute (Linux programs have no
// ".exe"); "所有文件" shows every file. Only an existing file can be confirmed.
class QtFileChooser final : public FileChooser {
public:
    std::optional<QString> chooseExistingFile(QWidget* parent, const QString& title) override;
};

}  // namespace tarnwick
