/*
 * Measures time as the difference of two readings from an exchangeable source, kept in an atomic
 * pointer so that it can be swapped while other threads read.
 */
#include "adas/elapsedclock.h"

#include <QElapsedTimer>

#include <atomic>

namespace {

qint64 monotonicMs() {
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

std::atomic<CElapsedClock::Source> g_source{&monotonicMs};

} // namespace

CElapsedClock MotionDetectTime;
float nTmpCheckTime = 0;
float nCheckTime = 0;

void CElapsedClock::start() {
    m_nStart = g_source.load()();
    m_bValid = true;
}

qint64 CElapsedClock::restart() {
    // One reading serves as both end and new start, so no time is lost between laps.
    const qint64 now = g_source.load()();
    const qint64 passed = now - m_nStart;
    m_nStart = now;
    m_bValid = true;
    return passed;
}

qint64 CElapsedClock::elapsed() const {
    return g_source.load()() - m_nStart;
}

void CElapsedClock::SetSource(Source source) {
    g_source.store(source ? source : &monotonicMs);
}
