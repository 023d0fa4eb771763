/*
 * Runs the motion filter's stopwatch on a source function behind an atomic pointer, by default a
 * process-wide elapsed timer.
 */
#include "adas/motionclock.h"

#include <QElapsedTimer>

#include <atomic>

namespace {

qint64 monotonicMs() {
    // Started once, at the first reading; all later readings count from that moment.
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

std::atomic<CMotionDetectTime::Source> g_source{&monotonicMs};

} // namespace

CMotionDetectTime MotionDetectTime;
float nTmpCheckTime = 0;
float nCheckTime = 0;

void CMotionDetectTime::start() { m_nStart = g_source.load()(); }

qint64 CMotionDetectTime::elapsed() const { return g_source.load()() - m_nStart; }

void CMotionDetectTime::SetSource(Source source) { g_source.store(source ? source : &monotonicMs); }
