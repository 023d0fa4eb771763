#pragma once

#include <QtGlobal>

// A stopwatch in milliseconds like QElapsedTimer (invalid until started),
// on a monotonic time source that tests replace to step time. Used for the
// warning spacings, the motion report filter and the parking clock.
class CElapsedClock {
public:
    using Source = qint64 (*)();

    void start();
    qint64 restart();
    qint64 elapsed() const;
    bool isValid() const { return m_bValid; }
    void invalidate() { m_bValid = false; }

    // Milliseconds on a monotonic clock; nullptr restores the real one.
    static void SetSource(Source source);

private:
    qint64 m_nStart = 0;
    bool m_bValid = false;
};

// The motion report filter's state: its clock, the reading at the latest
// report and the time of the last report, passed or dropped, in milliseconds
// of the clock. Only the library's preview thread touches them once the
// controller runs.
extern CElapsedClock MotionDetectTime;
extern float nTmpCheckTime;
extern float nCheckTime;
