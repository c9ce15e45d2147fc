#pragma once

#include <QString>

namespace tarnwick {

namespace platform {
struct ExecutablePath;
}

// Why the program cannot run from where it is, said to the user; empty when it can. The settings
// file, the log and the instance guard lie beside the executable and are named after it, so
// without its path as text there is nowhere to put them.
QString executablePathProblem(const platform::ExecutablePath& executable);

// The same when the system tells the path but Qt, which names those files, does not find the
// program there (one deleted since it was started).
QString executableNotFoundProblem(const platform::ExecutablePath& executable);

}  // namespace tarnwick
