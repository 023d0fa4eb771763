// The preview worker on the global controller: set-up on the GUI thread, the
// library's loop on the worker's own thread, the callback timer started on the
// GUI thread, and a clean stop.
#include "fakecalls.h"
#include "testroot.h"

#include "config/log.h"
#include "media/previewthread.h"
#include "media/quenorctrl.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

// What the worker reported, received on the GUI thread as the live view does.
struct Reports {
    QObject receiver;
    QList<int> started;
    QList<int> stopped;

    explicit Reports(CPreviewThread* worker) {
        QObject::connect(worker, &CPreviewThread::ThreadStart, &receiver, [this](int err) { started << err; });
        QObject::connect(worker, &CPreviewThread::ThreadStop, &receiver, [this](int err) { stopped << err; });
    }
};

// The worker's thread, stopped by the test and kept to the end of the
// program: Qt is not built for the race detector, and QThread's teardown right
// after wait() hands over through Qt's own mutex, which the detector does not
// see.
QThread* newThread() { return new QThread; }

class TestPreviewThread : public QObject {
    Q_OBJECT

    TestRoot m_root;

private slots:
    void init() { g_Log.bACC = true; }
    void cleanup() {
        g_Quenor.m_pCallbackTimer->stop();
        g_Quenor.m_bInitialized = false;
        g_Quenor.SetCalls(nullptr);
    }

    void runsTheLoopOnItsThreadUntilStopped() {
        CFakeCalls fake;
        g_Quenor.SetCalls(&fake);
        QThread& thread = *newThread();
        auto* worker = new CPreviewThread;
        const QStringList setUp = fake.takeLog();
        QCOMPARE(setUp.first(), QString("initialize()"));
        QVERIFY(setUp.contains("createRecorder(/mnt/extsd)"));
        QCOMPARE(setUp.last(), QString("playerShowPIPSurface(0)"));

        worker->moveToThread(&thread);
        connect(&thread, &QThread::started, worker, &CPreviewThread::run);
        Reports reports(worker);
        thread.start(QThread::LowPriority);

        QTRY_COMPARE(reports.started, QList<int>{0});
        QTRY_VERIFY(g_Quenor.m_pCallbackTimer->isActive());
        QCOMPARE(g_Quenor.m_pCallbackTimer->interval(), 100);
        QCOMPARE(g_Quenor.m_pCallbackTimer->thread(), QThread::currentThread());
        QTRY_VERIFY(fake.log().contains("run()"));
        QVERIFY(reports.stopped.isEmpty());
        const std::weak_ptr<quenor::Object> preview = g_Quenor.m_Preview;
        const std::weak_ptr<quenor::Object> recorder = g_Quenor.m_Recorder;
        const std::weak_ptr<quenor::Object> player = g_Quenor.m_Player;

        worker->thrdStop();
        QVERIFY(thread.isFinished());
        // No library object outlives the released library (the global
        // controller would otherwise keep them to the end of the process).
        QVERIFY(preview.expired());
        QVERIFY(recorder.expired());
        QVERIFY(player.expired());
        QTRY_COMPARE(reports.stopped, QList<int>{0});
        const QStringList log = fake.takeLog();
        QVERIFY(log.indexOf("stop()") < log.indexOf("cleanup()"));
        delete worker;
    }

    void failedInitialisationEndsAtOnce() {
        CFakeCalls fake;
        fake.results["initialize"] = -1;
        g_Quenor.SetCalls(&fake);
        QThread& thread = *newThread();
        auto* worker = new CPreviewThread;
        worker->moveToThread(&thread);
        connect(&thread, &QThread::started, worker, &CPreviewThread::run);
        Reports reports(worker);
        thread.start();
        QTRY_COMPARE(reports.stopped, QList<int>{-1});
        QCOMPARE(reports.started, QList<int>{0});
        QVERIFY(!fake.log().contains("run()"));
        worker->thrdStop();
        QVERIFY(thread.isFinished());
        delete worker;
    }
};

QTEST_MAIN(TestPreviewThread)
#include "test_previewthread.moc"
