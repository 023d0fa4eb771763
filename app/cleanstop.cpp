#include "app/cleanstop.h"

#include "app/mainwindow.h"
#include "base/trace.h"
#include "media/quenorctrl.h"

#include <QTimer>

CCleanStop::CCleanStop(CMainWindow* window, QObject* parent)
    : QObject(parent), m_pWindow(window), m_pBoundTimer(new QTimer(this)) {
    m_pBoundTimer->setSingleShot(true);
    connect(m_pBoundTimer, &QTimer::timeout, this, [this] {
        cDebug(31, "[App] clean stop: the recorder did not report its stop in %d ms", m_nBoundMs);
        Finish();
    });
    connect(&g_Quenor, &CQuenorCtrl::RecorderStopped, this, [this] {
        if (m_bBegun)
            Finish();
    });
}

void CCleanStop::Begin(int signo) {
    if (m_bBegun) {
        // Asked again while waiting: the files had their chance.
        cDebug(31, "[App] signal %d again: exit now", signo);
        Finish();
        return;
    }
    // Set before StopForExit(), so that a recorder stop reported during that call already counts;
    // reports before any signal are ignored.
    m_bBegun = true;
    cDebug(31, "[App] signal %d: clean stop", signo);
    m_pWindow->StopForExit();
    if (g_Quenor.IsRecorderStopped()) {
        Finish();
        return;
    }
    m_pBoundTimer->start(m_nBoundMs);
}

void CCleanStop::Finish() {
    if (m_bDone)
        return;
    m_bDone = true;
    m_pBoundTimer->stop();
    cDebug(31, "[App] clean stop done");
    emit Done();
}
