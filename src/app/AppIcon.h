#pragma once

#include <QIcon>

namespace tarnwick {

// The program's icon (window, tray). The sizes a desktop asks for at start come from small
// pre-scaled images; the 256 px original is decoded only when some other size is wanted.
QIcon applicationIcon();

}  // namespace tarnwick
