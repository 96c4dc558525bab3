#pragma once

#include <QMetaObject>
#include <QTimer>

#include "racecontrol/racecontrol.h"
#include "racecontrol/racestationlink.h"
#include "support/timergate.h"

namespace ostratest {

// Holds the own clocks of race control's links (keep-alive, silence, reconnection) with `gate`:
// of the links it has, and of each it makes later as it opens it, before it can connect. A test
// that a busy machine holds back for seconds keeps its links, which those clocks would judge
// silent, and hears on them only what it caused: it pings and reopens them itself.
inline void holdRaceLinks(corvane::RaceControl *control, TimerGate *gate)
{
    const auto hold = [control, gate] {
        for (const corvane::RaceStationLink *link :
             control->findChildren<corvane::RaceStationLink *>(QString(), Qt::FindDirectChildrenOnly))
            gate->hold(link);
    };
    hold();
    // Told of each station whose link it makes, as it makes it.
    QObject::connect(control, &corvane::RaceControl::stationChanged, gate, hold);
}

// Opens again at once each of race control's links that lost its station, as its held
// reconnection would a moment later.
inline void reopenRaceLinks(corvane::RaceControl *control)
{
    for (corvane::RaceStationLink *link : control->findChildren<corvane::RaceStationLink *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!link->isConnected())
            QMetaObject::invokeMethod(link, "open");
    }
}

// Ticks the held keep-alive of each of race control's links once: a connected link sends its
// ping, after all that was sent on it before.
inline void pingRaceLinks(corvane::RaceControl *control)
{
    for (corvane::RaceStationLink *link : control->findChildren<corvane::RaceStationLink *>(QString(), Qt::FindDirectChildrenOnly)) {
        // The keep-alive is the link's one timer that repeats.
        for (QTimer *timer : link->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!timer->isSingleShot())
                QMetaObject::invokeMethod(timer, "timeout");
        }
    }
}

} // namespace ostratest
