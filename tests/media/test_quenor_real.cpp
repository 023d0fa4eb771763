// The controller on the real media library, on a small configuration: ACC on
// records continuous files into DRIVING, an event clip lands in EVENT, and
// parked, a motion report gives a clip in PARKING; every file begins its data
// stream with the recording header.
#include "testroot.h"

#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/observers.h"
#include "media/previewthread.h"
#include "media/quenorctrl.h"
#include "timescale.h"

#include <avireader.h>

#include <QDir>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>

namespace {

// The clock of the media rules' time windows, installed before the
// controller starts and moved on by hand: the motion filter's second of
// quiet passes without being waited for.
std::atomic<qint64> g_skippedMs{0};
qint64 skippingClock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + g_skippedMs.load();
}

} // namespace

class TestQuenorReal : public QObject {
    Q_OBJECT

    TestRoot m_root;

    QStringList files(const char* folder) const {
        return QDir(m_root.path(QLatin1String(folder))).entryList({"*.avi"}, QDir::Files, QDir::Name);
    }
    void checkHeader(const QString& systemPath, const QByteArray& header) const {
        const quenor::reader::Recording rec = quenor::reader::read(m_root.path(systemPath).toStdString());
        QVERIFY2(rec.ok(), rec.error.c_str());
        QVERIFY(!rec.records.empty());
        const auto& first = rec.records.front().bytes;
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(first.data()), int(first.size())), header);
    }

private slots:
    void initTestCase() { CElapsedClock::SetSource(skippingClock); }
    void cleanupTestCase() { CElapsedClock::SetSource(nullptr); }

    void recordsDrivingEventAndParking() {
        m_root.write("/system/app/Ma/quenor.conf", "front-capture-resolution = 320x180\n"
                                                    "rear-capture-resolution = 320x180\n"
                                                    "front-fps = 15\nrear-fps = 15\n"
                                                    "file-duration-secs = 2\n"
                                                    "event-pre-secs = 1\nevent-post-secs = 1\n"
                                                    "motion-pre-secs = 1\nmotion-post-secs = 1\n");
        g_Log.bACC = true;
        g_Log.bFrontHD = true;
        g_SystemFn.bAttachedRear = true;
        g_SettingInfo.m_nVideo_Channel = 2;
        g_SettingInfo.m_nVideoQuality = 0;
        g_SettingInfo.m_nPIPmode = 0;
        g_SettingInfo.m_strVerProduct = QStringLiteral("DCAM01");
        g_SettingInfo.m_strVerSW = QStringLiteral("V1.0.7");
        const QByteArray header("$IDCAM01V1.0.7CH:2", 18);

        QThread thread;
        auto* worker = new CPreviewThread;
        QVERIFY(g_Quenor.m_bInitialized);
        worker->moveToThread(&thread);
        connect(&thread, &QThread::started, worker, &CPreviewThread::run);
        connect(worker, &CPreviewThread::ThreadStart, &g_Quenor, [] { g_Quenor.StartRecordAndPreview(); });
        thread.start(QThread::LowPriority);

        // Driving: the start report and a second file reach the queue.
        QTRY_VERIFY_WITH_TIMEOUT(g_Quenor.m_nRecMode == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(files("/mnt/extsd/DRIVING").size() >= 2, 10000);
        QCOMPARE(g_Quenor.m_pWatchdogTimer->interval(), int(timescale::scaled(ACCON_WATCHDOG_TIMER)));

        QCOMPARE(g_Quenor.StartEventRec(), 0);
        QCOMPARE(g_Quenor.m_nRecMode, 4);
        QTRY_VERIFY_WITH_TIMEOUT(g_Quenor.m_nRecMode == 1, 10000);
        QCOMPARE(files("/mnt/extsd/EVENT").size(), 1);

        // Parked: recorder restarted with its parking flag; motion starts a clip.
        QCOMPARE(g_Quenor.StopRecord(), 0);
        g_Log.bACC = false;
        QCOMPARE(g_Quenor.StartRecordAndPreview(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(g_Quenor.m_nRecMode == 2, 10000);
        QVERIFY(g_Quenor.m_bMotionDetect);
        g_skippedMs += 1000;
        g_Quenor.m_PreviewObserver->onMotionDetected(0, 42);
        QTRY_VERIFY_WITH_TIMEOUT(files("/mnt/extsd/PARKING").size() == 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!quenor::isMotionRecording(g_Quenor.m_Recorder), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(g_Quenor.PendingCallbacks(), 0, 5000);

        worker->thrdStop();
        QVERIFY(thread.isFinished());
        delete worker;
        g_Quenor.m_pCallbackTimer->stop();

        const QRegularExpression rec("^REC_\\d{8}_\\d{6}_2\\.avi$");
        for (const QString& name : files("/mnt/extsd/DRIVING")) {
            QVERIFY2(rec.match(name).hasMatch(), qPrintable(name));
            checkHeader("/mnt/extsd/DRIVING/" + name, header);
        }
        const QString evt = files("/mnt/extsd/EVENT").value(0);
        QVERIFY2(QRegularExpression("^EVT_\\d{8}_\\d{6}_2\\.avi$").match(evt).hasMatch(), qPrintable(evt));
        checkHeader("/mnt/extsd/EVENT/" + evt, header);
        const QString mdi = files("/mnt/extsd/PARKING").value(0);
        QVERIFY2(QRegularExpression("^MDI_\\d{8}_\\d{6}_2\\.avi$").match(mdi).hasMatch(), qPrintable(mdi));
        checkHeader("/mnt/extsd/PARKING/" + mdi, header);
        QCOMPARE(g_Log.m_nEvtFileNum, 0);
    }
};

QTEST_MAIN(TestQuenorReal)
#include "test_quenor_real.moc"
