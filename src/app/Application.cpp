#include "app/Application.h"

#include <QFont>
#include <QIcon>
#include <QMessageBox>

#include "app/ErrorBox.h"

namespace tarnwick {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    installFontSubstitutes();
    setWindowIcon(QIcon(QStringLiteral(":/tarnwick.png")));
    // The window hides to the tray instead of closing; only the tray menu ends the program.
    setQuitOnLastWindowClosed(false);
}

void Application::installFontSubstitutes() {
    // One font for Latin and Chinese alike, so a line does not mix two families and the
    // fallback does not change with the locale.
    const QStringList cjk{QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Noto Sans CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), cjk);
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), cjk);
}

void Application::showException(const std::exception& error) {
    const QString text = errorBoxText(QString::fromUtf8(error.what()));
    // A timer that keeps raising the same error while its box is open would otherwise pile
    // up one box per tick.
    if (openBoxes_.contains(text)) return;
    openBoxes_.append(text);
    QMessageBox box(QMessageBox::Critical, applicationTitle(applicationFilePath()), text,
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    openBoxes_.removeOne(text);
}

void Application::reportException(const std::exception& error) {
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
        app->showException(error);
        return;
    }
    qWarning("Unhandled error: %s", error.what());
}

}  // namespace tarnwick
