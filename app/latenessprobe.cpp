#include "app/latenessprobe.h"

#include "base/boardroot.h"
#include "base/trace.h"

#include <QFile>
#include <QSaveFile>
#include <QTimer>

namespace {

// A tick well below the stalls worth knowing of (50 ms): a stall of s ms
// shows as at least s minus a tick.
constexpr int kTickMs = 10;
constexpr int kReportMs = 1000;
constexpr int kTraceEvery = 60;

} // namespace

LatenessProbe::LatenessProbe(QObject* parent)
    : QObject(parent), m_nTickMs(kTickMs), m_nReportMs(kReportMs), m_nTraceEvery(kTraceEvery),
      m_pTick(new QTimer(this)), m_pReport(new QTimer(this)), m_nLastTickMs(0), m_nLongestMs(0),
      m_nPeriodLongestMs(0), m_nTraceLongestMs(0), m_nReports(0) {
    m_pTick->setObjectName(QStringLiteral("latenessTick"));
    m_pTick->setTimerType(Qt::PreciseTimer);
    m_pReport->setObjectName(QStringLiteral("latenessReport"));
    connect(m_pTick, &QTimer::timeout, this, &LatenessProbe::tick);
    connect(m_pReport, &QTimer::timeout, this, &LatenessProbe::report);
    // Started from the event loop, so that the start-up before it is not
    // counted as a stall.
    QTimer::singleShot(0, this, [this] {
        m_Clock.start();
        m_nLastTickMs = 0;
        m_pTick->start(m_nTickMs);
        m_pReport->start(m_nReportMs);
    });
}

QString LatenessProbe::reportPath() {
    return QStringLiteral("/run/gui-lateness");
}

void LatenessProbe::tick() {
    const qint64 now = m_Clock.elapsed();
    const qint64 late = now - m_nLastTickMs - m_pTick->interval();
    m_nLastTickMs = now;
    if (late > m_nPeriodLongestMs)
        m_nPeriodLongestMs = late;
    if (late > m_nLongestMs)
        m_nLongestMs = late;
}

void LatenessProbe::report() {
    // The report's own firing may be the first to notice a stall.
    tick();
    m_nTraceLongestMs = qMax(m_nTraceLongestMs, m_nPeriodLongestMs);
    QSaveFile file(boardroot::path(reportPath()));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QStringLiteral("longest_ms %1\nperiod_ms %2\nuptime_ms %3\n")
                       .arg(m_nLongestMs)
                       .arg(m_nPeriodLongestMs)
                       .arg(m_Clock.elapsed())
                       .toLatin1());
        file.commit();
    }
    m_nPeriodLongestMs = 0;
    if (++m_nReports >= m_nTraceEvery) {
        cDebug(32, "[App] GUI thread late by %lld ms at most in the last %d s (%lld ms since the start)",
               m_nTraceLongestMs, m_nReports * m_nReportMs / 1000, m_nLongestMs);
        m_nReports = 0;
        m_nTraceLongestMs = 0;
    }
}
