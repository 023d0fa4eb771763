/*
 * Locks pointer input and holds the touch calibration, two services that share no state. Locking
 * works through an event filter on the application object, which exists only while the lock is on.
 * A reload checks all seven numbers before it takes the mutex, so a reader gets the old set or the
 * new one, never a mixture.
 */
#include "platform/pointerinput.h"

#include "base/boardroot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QStringList>

namespace platform {

namespace {

class PointerLockFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// Becomes null when the application deletes the filter as its child, so a later unlock does not
// touch a dead object.
QPointer<PointerLockFilter> g_filter;
bool g_locked = false;

QMutex g_calibrationLock;
PointerCalibration g_calibration;

} // namespace

void setPointerLocked(bool locked) {
    // Set even without an application object; no filter is installed then, and a later call has to
    // do it.
    g_locked = locked;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (locked && !g_filter) {
        g_filter = new PointerLockFilter(app);
        app->installEventFilter(g_filter);
    } else if (!locked && g_filter) {
        app->removeEventFilter(g_filter);
        delete g_filter;
    }
}

bool isPointerLocked() {
    return g_locked;
}

QPoint PointerCalibration::map(const QPoint& raw) const {
    if (s == 0)
        return raw;
    // 64-bit operands keep the products from overflowing int. The division truncates toward zero:
    // a=2, b=0, c=1, s=2 maps x=3 to 7/2 = 3.
    const qint64 x = raw.x(), y = raw.y();
    return QPoint(int((a * x + b * y + c) / s), int((d * x + e * y + f) / s));
}

bool reloadPointerCalibration() {
    const QString name = qEnvironmentVariable("TSLIB_CALIBFILE", QStringLiteral("/etc/pointercal"));
    QFile file(boardroot::path(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QStringList words = QString::fromLatin1(file.read(4096)).simplified().split(QLatin1Char(' '));
    // Words after the seventh are ignored.
    if (words.size() < 7)
        return false;
    int v[7];
    for (int i = 0; i < 7; ++i) {
        bool ok = false;
        v[i] = words.at(i).toInt(&ok);
        if (!ok)
            return false;
    }
    if (v[6] == 0)
        return false;
    QMutexLocker locker(&g_calibrationLock);
    g_calibration = PointerCalibration{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return true;
}

PointerCalibration pointerCalibration() {
    QMutexLocker locker(&g_calibrationLock);
    return g_calibration;
}

} // namespace platform
