#include "app/QtFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace tarnwick {
namespace {

#ifdef Q_OS_WIN

// The system's dialog (Qt uses it unless told otherwise), with the patterns in the choices'
// names as Windows shows them.
void offerChoices(QFileDialog& dialog) {
    dialog.setNameFilters({QStringLiteral("可执行文件 (*.exe)"), QStringLiteral("所有文件 (*.*)")});
}

#else

constexpr int kExecutablesFilter = 0;

// Hides, while the first filter is chosen, the files the user may not execute.
class ExecutableFilter final : public QSortFilterProxyModel {
public:
    bool executablesOnly = true;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!executablesOnly) return true;
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        const QFileInfo info(index.data(QFileSystemModel::FilePathRole).toString());
        return info.isDir() || info.isExecutable();
    }
};

void offerChoices(QFileDialog& dialog) {
    // The proxy model needs Qt's own dialog rather than the desktop's.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The choices read "可执行文件" and "所有文件"; their patterns are no help to the user.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters{QStringLiteral("可执行文件 (*)"), QStringLiteral("所有文件 (*)")};
    dialog.setNameFilters(filters);
    auto* proxy = new ExecutableFilter;
    dialog.setProxyModel(proxy);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [filters, proxy](const QString& filter) {
                         proxy->executablesOnly = filters.indexOf(filter) == kExecutablesFilter;
                         proxy->invalidate();
                     });
    dialog.selectNameFilter(filters.at(kExecutablesFilter));
}

#endif

}  // namespace

std::optional<QString> QtFileChooser::chooseExistingFile(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    offerChoices(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Qt names files with "/"; the path box, the log, the settings file and the started
    // program's command line get the system's form.
    return QDir::toNativeSeparators(
        QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
}

}  // namespace tarnwick
