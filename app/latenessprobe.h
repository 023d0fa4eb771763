#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

// Measures how late the GUI thread's event loop serves a timer: a timer that
// should fire every tick, whose lateness (time since the last firing beyond
// the tick) is a stall of the GUI thread, whatever held it. Every report
// period the figures are written to "/run/gui-lateness" under the board root
// as three lines "<name> <milliseconds>":
//   longest_ms   the longest lateness since the start
//   period_ms    the longest lateness in the period just ended
//   uptime_ms    how long the probe has run
// and once a minute the minute's longest is traced.
class LatenessProbe : public QObject {
    Q_OBJECT
public:
    explicit LatenessProbe(QObject* parent = nullptr);

    qint64 longestMs() const { return m_nLongestMs; }
    // Where the figures go, as a system path.
    static QString reportPath();

    // Tests shorten these.
    int m_nTickMs;
    int m_nReportMs;
    int m_nTraceEvery; // reports

private:
    void tick();
    void report();

    QTimer* m_pTick;
    QTimer* m_pReport;
    QElapsedTimer m_Clock;
    qint64 m_nLastTickMs;
    qint64 m_nLongestMs;
    qint64 m_nPeriodLongestMs;
    qint64 m_nTraceLongestMs;
    int m_nReports;
};
