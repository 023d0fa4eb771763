#pragma once

#include <QtGlobal>

// The clock of the motion report filter: milliseconds since its last start or
// restart. It reads a monotonic time source that tests replace to step time.
class CMotionDetectTime {
public:
    using Source = qint64 (*)();

    void start();
    void restart() { start(); }
    qint64 elapsed() const;

    // Milliseconds on a monotonic clock; nullptr restores the real one.
    static void SetSource(Source source);

private:
    qint64 m_nStart = 0;
};

// The filter's state: its clock, the reading at the latest report and the
// time of the last report, passed or dropped, in milliseconds of the clock.
// Only the library's preview thread touches them once the controller runs.
extern CMotionDetectTime MotionDetectTime;
extern float nTmpCheckTime;
extern float nCheckTime;
