#pragma once

class QTimer;

namespace tarnwick::watch {

// The program's timers follow these rules: setting a different interval restarts a running
// countdown from now, setting the same interval does nothing; switching on a timer that is off
// starts its countdown from now, switching on a running one does nothing. (QTimer itself
// restarts on every setInterval and start.)
void setTimerInterval(QTimer& timer, int milliseconds);
// Returns false when the system refused the timer.
bool setTimerEnabled(QTimer& timer, bool enabled);

}  // namespace tarnwick::watch
