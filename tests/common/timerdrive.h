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

// Fires `timer` now, as its time running out would, after checking that the
// code under test started it, with `intervalMs`: firing a timer that was
// never started, or started with another length, would hide the fault. A
// single-shot timer stops, as it would have. False, with the reason as a
// warning, when the check fails.
inline bool fireStarted(QTimer* timer, int intervalMs) {
    if (!timer) {
        qWarning("fireStarted: no such timer");
        return false;
    }
    const QByteArray name = timer->objectName().toLatin1();
    if (!timer->isActive()) {
        qWarning("fireStarted: timer \"%s\" was not started", name.constData());
        return false;
    }
    if (timer->interval() != intervalMs) {
        qWarning("fireStarted: timer \"%s\" runs %d ms, not %d ms", name.constData(), timer->interval(), intervalMs);
        return false;
    }
    if (timer->isSingleShot())
        timer->stop();
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    return true;
}
