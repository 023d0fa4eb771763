#include "media/previewthread.h"

#include "media/quenorctrl.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

CPreviewThread::CPreviewThread(QObject* parent) : QObject(parent) {
    g_Quenor.InitQuenor();
    g_Quenor.InitCamera();
    g_Quenor.InitPreview();
    g_Quenor.InitRecord();
    g_Quenor.InitPlayer();
    g_Quenor.InitObserver(OBSERVER_ALL);
    g_Quenor.CreateOject();
    g_Quenor.DefaultPreviewer();
    g_Quenor.DefaultPlayer();
    // From here on the board's readers hand their data to the controller.
    SetRecUserdata(&g_Quenor);
}

CPreviewThread::~CPreviewThread() {
    g_Quenor.DestoryQuenor();
}

void CPreviewThread::run() {
    emit ThreadStart(0);
    // The callback timer belongs to the GUI thread, where the queue is drained:
    // it must be started there.
    QMetaObject::invokeMethod(g_Quenor.m_pCallbackTimer, "start", Qt::QueuedConnection, Q_ARG(int, 100));
    const int ret = g_Quenor.RunQuenor();
    emit ThreadStop(ret);
    m_bRunEnded.store(true, std::memory_order_release);
}

void CPreviewThread::thrdStop() {
    g_Quenor.StopRecordAndPreview();
    g_Quenor.StopPlayer();
    g_Quenor.Calls().stop();
    // The library is released only once its loop has returned on the worker's
    // thread and that thread has ended. A loop that already returned (a
    // failed start) still has its thread finishing: isRunning() is false
    // from the start of that, so the wait is for every thread but our own.
    QThread* worker = thread();
    if (worker != QThread::currentThread()) {
        worker->quit();
        worker->wait();
        m_bRunEnded.load(std::memory_order_acquire);
    }
    g_Quenor.Calls().cleanup();
    // The library is released: its objects go with it now. Held on by the
    // global controller, they would be destroyed at the very end of the
    // process, after the library's own statics they still refer to.
    g_Quenor.m_Recorder.reset();
    g_Quenor.m_Player.reset();
    g_Quenor.m_Preview.reset();
    g_Quenor.m_PlayerWindow.reset();
    g_Quenor.m_LiveWindow.reset();
    g_Quenor.m_Screen.reset();
    g_Quenor.m_Fixed.reset();
}
