// The end of the run on SIGTERM or SIGINT, on the offscreen platform with a
// recording stand-in of the media library: the signal reaches the GUI thread,
// recording and player stop, settings and parking time are saved, and the
// run ends once the recorder has reported its stop, or after the bound when
// the report never comes.
#include "fakecalls.h"
#include "isolation.h"
#include "testroot.h"

#include "app/cleanstop.h"
#include "app/mainwindow.h"
#include "app/stopsignals.h"
#include "board/system.h"
#include "config/settinginfo.h"
#include "media/observers.h"
#include "media/quenorctrl.h"
#include "sim/boardlayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

class TestCleanStop : public QObject {
    Q_OBJECT

    TestRoot m_root;
    CFakeCalls m_fake;
    std::unique_ptr<CMainWindow> m_window;

private slots:
    void initTestCase() {
        if (!LauncherIsolation::failure().isEmpty())
            QSKIP(qPrintable(LauncherIsolation::failure()));
        QString error;
        QVERIFY2(sim::layOutBoard(m_root.path(QString()), sim::BoardLayoutOptions(), &error),
                 qPrintable(error));
        g_Quenor.SetCalls(&m_fake);
        m_fake.reportStops = false; // the stop reports are this test's
        m_window = std::make_unique<CMainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitFor(
            [&] { return m_fake.log().contains("startRecording(recorder,observer,parking=0)"); }));
        QVERIFY(!g_Quenor.IsRecorderStopped());
        m_root.remove("/mnt/extsd/setup.cfg");
        m_root.remove("/mnt/extsd/ElapsedTime");
    }

    void cleanupTestCase() { m_window.reset(); }

    // In this order on one run: a stop waits for the recorder's report; a
    // second signal while waiting ends it at once; the report that never
    // comes ends it at the bound; once the report is in, a stop ends at once.
    void signalStopsTheRun_data() {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("again");  // a second signal while waiting
        QTest::addColumn<bool>("report"); // the recorder has reported its stop
        QTest::addColumn<int>("boundMs");
        QTest::newRow("SIGTERM twice: the second ends the wait") << SIGTERM << true << false << 60000;
        QTest::newRow("SIGTERM, no stop report: the bound") << SIGTERM << false << false << 200;
        QTest::newRow("SIGINT after the stop report: at once") << SIGINT << false << true << 60000;
    }
    void signalStopsTheRun() {
        QFETCH(int, signo);
        QFETCH(bool, again);
        QFETCH(bool, report);
        QFETCH(int, boundMs);
        CStopSignals stopSignals;
        QVERIFY(stopSignals.IsArmed());
        CCleanStop stop(m_window.get());
        stop.m_nBoundMs = boundMs;
        connect(&stopSignals, &CStopSignals::Received, &stop, &CCleanStop::Begin);
        QSignalSpy done(&stop, &CCleanStop::Done);
        if (report) {
            g_Quenor.m_RecObserver->onStopped(nullptr, quenor::kRecordingStoppedByRequest, 0);
            QTRY_VERIFY(g_Quenor.IsRecorderStopped());
        }
        QVERIFY(!report || g_Quenor.IsRecorderStopped());
        m_fake.takeLog();
        QElapsedTimer clock;
        clock.start();
        std::raise(signo);
        if (again) {
            QTRY_VERIFY(g_SystemFn.bSystemDestory);
            QCOMPARE(done.count(), 0);
            std::raise(signo);
        }
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(g_SystemFn.bSystemDestory);
        QVERIFY(m_fake.log().contains("stopRecording()"));
        QVERIFY(m_root.exists("/mnt/extsd/setup.cfg"));
        QVERIFY(m_root.exists("/mnt/extsd/ElapsedTime"));
        if (!again && !report)
            QVERIFY(clock.elapsed() >= boundMs);
        // A signal after the end changes nothing.
        std::raise(signo);
        QTest::qWait(0);
        QCOMPARE(done.count(), 1);
    }
};

int main(int argc, char** argv) {
    LauncherIsolation isolation;
    QApplication app(argc, argv);
    TestCleanStop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cleanstop.moc"
