#pragma once

#include "FakeClock.h"
#include "watch/ServiceWatch.h"

// Stands in for the service watch's timer on a fake clock: each pause the wait asks for passes
// on the clock, noted as one of its sleeps, and the next query follows at once, until the wait
// ends. A wait that would not end is cut off after far more queries than its bound allows.
inline void finishServiceWait(tarnwick::watch::ServiceWatch& watch, FakeClock& clock) {
    for (int queries = 0; watch.starting() && queries < 10000; ++queries) {
        clock.sleep(watch.pollPause());
        watch.poll();
    }
}
