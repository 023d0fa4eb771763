#pragma once

#include <QObject>
#include <QSignalSpy>
#include <QTimer>

// Driving an object's named timers by hand, so that tests never sit out the
// real time a timer stands for.

// Lets the running timer `name` of `owner` expire now; false when there is no
// such running timer or it did not fire.
inline bool expire(QObject* owner, const char* name) {
    QTimer* timer = owner->findChild<QTimer*>(QLatin1String(name));
    if (!timer || !timer->isActive())
        return false;
    QSignalSpy fired(timer, &QTimer::timeout);
    timer->start(0);
    return fired.wait(2000);
}

// The interval of the running timer `name` of `owner`; 0 when it is not running.
inline int interval(QObject* owner, const char* name) {
    QTimer* timer = owner->findChild<QTimer*>(QLatin1String(name));
    return timer && timer->isActive() ? timer->interval() : 0;
}
