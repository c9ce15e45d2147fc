/*
 * Checks a timer's present interval and activity before touching it, so that repeated calls leave
 * a running countdown undisturbed.
 */
#include "watch/TimerRules.h"

#include <QTimer>

namespace tarnwick::watch {

void setTimerInterval(QTimer& timer, int milliseconds) {
    if (timer.interval() != milliseconds) timer.setInterval(milliseconds);
}

bool setTimerEnabled(QTimer& timer, bool enabled) {
    if (!enabled) {
        timer.stop();
        return true;
    }
    if (!timer.isActive()) timer.start();
    return timer.isActive();
}

}  // namespace tarnwick::watch
