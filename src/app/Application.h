#pragma once

#include <exception>

#include <QApplication>
#include <QStringList>

namespace tarnwick {

// The application object: sets up what every window of the program shares and shows the errors
// that escape an event handler.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    // Shows the modal error box for an error that ended an event handler; the program goes on.
    // While a box with the same text is open, a repeat is not stacked on top of it.
    void showException(const std::exception& error);

    // Sends the error to the running Application, whatever called it.
    static void reportException(const std::exception& error);

    // Maps the families the layout names to a font that has the Chinese glyphs.
    static void installFontSubstitutes();

private:
    QStringList openBoxes_;
};

}  // namespace tarnwick
