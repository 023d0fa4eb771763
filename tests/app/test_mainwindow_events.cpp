// The main window's reactions to the system's events, on the offscreen
// platform with a recording stand-in of the media library and a simulated
// board's files: the launcher codes, the event button with and without a
// screen open (and a clip the recorder refuses), the start-up hold on
// impacts, an ACC change while another screen has stopped recording, the
// debounced rear-camera records, and the long press with the ignition coming
// back. The ADC thread is stopped so that the test alone feeds detections;
// the debounce timers are driven by hand.
#include "boardfixture.h"
#include "fakecalls.h"
#include "isolation.h"
#include "timerdrive.h"

#include "app/mainwindow.h"
#include "board/eventhandler.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "launcher/comm.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "sim/boardlayout.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

class TestMainWindowEvents : public QObject {
    Q_OBJECT

    TestRoot m_root;
    CFakeCalls m_fake;
    std::unique_ptr<CMainWindow> m_window;

    CMainWindow& w() { return *m_window; }
    int revCommMsg(int code) {
        int ret = -1;
        QMetaObject::invokeMethod(m_window.get(), "RevCommMsg", Q_RETURN_ARG(int, ret), Q_ARG(int, code));
        return ret;
    }
    void detect(int gps, int rear) {
        QMetaObject::invokeMethod(m_window.get(), "DetectInputDevice", Q_ARG(int, gps), Q_ARG(int, rear));
    }
    void changeWidget(int page) {
        QMetaObject::invokeMethod(m_window.get(), "ChangeWidget", Q_ARG(int, page));
    }
    QStringList logTags() {
        QStringList tags;
        for (const char* name : {"/mnt/extsd/system_info2.bin", "/mnt/extsd/system_info1.bin"}) {
            const QList<QByteArray> lines = m_root.read(QLatin1String(name)).split('\n');
            for (int i = 1; i < lines.size(); ++i)
                if (lines.at(i).size() == 26)
                    tags << QString::fromLatin1(lines.at(i).left(6));
        }
        return tags;
    }
    // The ACC notices of the power procedures, which have no parent.
    static QList<CPopup*> accNotices() {
        QList<CPopup*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* popup = qobject_cast<CPopup*>(widget);
                popup && !popup->parentWidget() && popup->isVisible())
                found << popup;
        return found;
    }
    // Closes the ACC notices without the shutdown that the ACC-off notice's
    // closing starts: the tests look at what happens before it.
    static void dropAccNotices() {
        for (CPopup* popup : accNotices()) {
            QObject::disconnect(popup, &QObject::destroyed, &g_EmergencyWorkProc, nullptr);
            popup->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase() {
        if (!LauncherIsolation::failure().isEmpty())
            QSKIP(qPrintable(LauncherIsolation::failure()));
        QString error;
        QVERIFY2(sim::layOutBoard(m_root.path(QString()), sim::BoardLayoutOptions(), &error),
                 qPrintable(error));
        m_root.installStandIns();
        g_SystemFn.m_nRebootDelayMs = 0;
        g_EmergencyWorkProc.m_nNoticeWaitMs = 0;
        g_EmergencyWorkProc.m_nLevel4SleepMs = 0;
        g_EmergencyWorkProc.m_nPopupMs = 600000;
        g_Quenor.SetCalls(&m_fake);
        m_window = std::make_unique<CMainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitFor(
            [&] { return m_fake.log().contains("startRecording(recorder,observer,parking=0)"); }));
        // From here on only the test reports detections.
        QMetaObject::invokeMethod(m_window.get(), "adcthreadoff");
        QVERIFY(QTest::qWaitFor([&] { return !w().m_ADCThread.isRunning(); }, 5000));
        g_Log.bDebugMode = true;
    }

    void cleanupTestCase() { m_window.reset(); }

    void init() {
        w().m_bGSensorHold = false;
        g_ShData.bScreenStopRec = false;
        m_fake.takeLog();
    }

    // Codes the main window does not act on change nothing.
    void otherCodesChangeNothing() {
        const bool acc = g_Log.bACC;
        for (int code : {1, 2, 3, 5, 6, 7, 8, 9, 12, 17, 99, -1}) {
            QCOMPARE(revCommMsg(code), 0);
            QCOMPARE(g_Log.bACC, acc);
            QVERIFY(!g_SystemFn.bSystemDestory);
        }
        QVERIFY(m_fake.takeLog().isEmpty());
    }

    void eventButton_data() {
        QTest::addColumn<int>("page");   // a screen open in front of the live view, or -1
        QTest::addColumn<int>("result"); // what the recorder answers
        QTest::addColumn<bool>("clip");
        QTest::newRow("live view") << -1 << 0 << true;
        QTest::newRow("refused by the recorder") << -1 << -1 << false;
        QTest::newRow("settings open") << int(SETTING_SCREEN) << 0 << false;
        QTest::newRow("file list open") << int(FILELIST_SCREEN) << 0 << false;
    }
    void eventButton() {
        QFETCH(int, page);
        QFETCH(int, result);
        QFETCH(bool, clip);
        if (page >= 0)
            changeWidget(page);
        m_fake.results["startEventRecording"] = result;
        m_fake.eventRec = false;
        g_Quenor.m_nRecMode = 1;
        m_fake.takeLog();
        StdoutCapture out;
        revCommMsg(CMM_BTN_SHORT);
        const QByteArray traces = out.text();
        m_fake.results.remove("startEventRecording");
        QCOMPARE(m_fake.count("startEventRecording"), page >= 0 ? 0 : 1);
        QCOMPARE(g_Quenor.m_nRecMode, clip ? 4 : 1);
        if (page >= 0) {
            QVERIFY(traces.contains("AccInputStatus FindWg setting  =  : " +
                                    QByteArray::number(page == SETTING_SCREEN)));
            QVERIFY(traces.contains("AccInputStatus FindWg list     =  : " +
                                    QByteArray::number(page == FILELIST_SCREEN)));
            QVERIFY(traces.contains("AccInputStatus FindWg Vidio    =  : 0"));
            w().CloseSetting();
            w().CloseList();
            changeWidget(PREVIEW_SCREEN);
        } else {
            QVERIFY(traces.contains("CMM_BTN_SHORT-StartEventRec ret=" + QByteArray::number(result)));
        }
    }

    // The start-up hold lasts five seconds, then its timer lets impacts through.
    void impactsWaitForTheHold() {
        auto* hold = m_window->findChild<QTimer*>(QStringLiteral("GSensorHoldTimer"));
        QVERIFY(hold);
        QCOMPARE(hold->interval(), 5000);
        QVERIFY(hold->isSingleShot());
        m_fake.eventRec = false;
        w().m_bGSensorHold = true;
        QMetaObject::invokeMethod(m_window.get(), "EventWarnig");
        QCOMPARE(m_fake.count("startEventRecording"), 0);
        QMetaObject::invokeMethod(hold, "timeout", Qt::DirectConnection);
        QVERIFY(!w().m_bGSensorHold);
        QMetaObject::invokeMethod(m_window.get(), "EventWarnig");
        QCOMPARE(m_fake.count("startEventRecording"), 1);
        QCOMPARE(g_Quenor.m_nRecMode, 4);
    }

    // ACC off while the file list has stopped recording: the state is taken
    // and answered at once, the change itself runs when the live view is back.
    void accChangeWaitsForTheLiveView() {
        QVERIFY(g_Log.bACC);
        // As the page-change popup does on its way to the list and back.
        changeWidget(FILELIST_SCREEN);
        QMetaObject::invokeMethod(m_window.get(), "ExeFn", Q_ARG(int, EX_STOP_REC));
        QVERIFY(g_ShData.bScreenStopRec);
        revCommMsg(CMM_ACC_OFF);
        QVERIFY(!g_Log.bACC);
        QVERIFY(g_Log.bSavedACC);
        QVERIFY(!logTags().contains(QStringLiteral("POFF12")));
        QVERIFY(accNotices().isEmpty());

        w().CloseList();
        QMetaObject::invokeMethod(m_window.get(), "ExeFn", Q_ARG(int, EX_PREVIEW_REC));
        QVERIFY(!logTags().contains(QStringLiteral("POFF12")));
        changeWidget(PREVIEW_SCREEN);
        QVERIFY(!g_Log.bSavedACC);
        QCOMPARE(logTags().count(QStringLiteral("POFF12")), 1);
        QCOMPARE(accNotices().size(), 1);
        dropAccNotices();

        // Back on with the live view in front: at once.
        revCommMsg(CMM_ACC_ON);
        QVERIFY(g_Log.bACC && g_Log.bSavedACC);
        QCOMPARE(logTags().count(QStringLiteral("POFF10")), 1);
        // The start follows the stop's report.
        QVERIFY(QTest::qWaitFor([&] { return m_fake.log().contains("startRecording(recorder,observer,parking=0)"); }));
        // The same state again only answers.
        revCommMsg(CMM_ACC_ON);
        QCOMPARE(logTags().count(QStringLiteral("POFF10")), 1);
        dropAccNotices();
    }

    // The first detection logs nothing; later changes are logged when their
    // 1500 ms have run, and a reading back to the old state in between does
    // not cancel the pending one. bAttachedRear follows every reading.
    void rearCameraRecordsAfterTheDebounce() {
        w().m_bFirstDetect = true;
        const int before = logTags().size();
        detect(1, 1);
        QVERIFY(g_SystemFn.bAttachedRear);
        QCOMPARE(interval(&w(), "RearDataTimer"), 0);
        detect(1, 0);
        QVERIFY(!g_SystemFn.bAttachedRear);
        QCOMPARE(interval(&w(), "RearDataTimer"), 1500);
        detect(1, 1);
        QVERIFY(g_SystemFn.bAttachedRear);
        QCOMPARE(logTags().size(), before);
        QVERIFY(expire(&w(), "RearDataTimer"));
        QCOMPARE(logTags().mid(before), QStringList{QStringLiteral("POFF5 ")});
        // The camera is seen again: a change of its own.
        detect(1, 1);
        QCOMPARE(interval(&w(), "RearDataTimer"), 1500);
        QVERIFY(expire(&w(), "RearDataTimer"));
        QCOMPARE(logTags().mid(before), (QStringList{QStringLiteral("POFF5 "), QStringLiteral("POFF4 ")}));
        QCOMPARE(interval(&w(), "GPSDataTimer"), 0);
    }

    // The card out: recording stops, the window stays up with the no-card
    // notice over the live view. Back in: the card's setup is read again and
    // recording starts by itself where the car's state asks for it.
    void cardOutAndBack_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("parkingRecord");
        QTest::addColumn<QString>("start"); // the recorder's start call, or empty: none
        QTest::newRow("ACC on") << true << false << "startRecording(recorder,observer,parking=0)";
        QTest::newRow("parked, parking recording on")
            << false << true << "startRecording(recorder,observer,parking=1)";
        QTest::newRow("parked, parking recording off") << false << false << QString();
    }
    void cardOutAndBack() {
        QFETCH(bool, acc);
        QFETCH(bool, parkingRecord);
        QFETCH(QString, start);
        g_Log.bACC = g_Log.bSavedACC = acc;
        g_SettingInfo.SaveValue(18, parkingRecord ? QStringLiteral("1") : QStringLiteral("0"));
        g_SettingInfo.SaveAlltoFile();

        QCOMPARE(revCommMsg(CMM_DISK_DETACH), 0);
        QVERIFY(m_fake.count("stopRecording") > 0);
        QVERIFY(w().isVisible());
        QVERIFY(w().m_pPreviewScreen->isVisible());
        CPopup* notice = w().m_pNoCardPopup;
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        auto* message = notice->findChild<QLabel*>(QStringLiteral("MsgImg"));
        QVERIFY(message && message->styleSheet().contains("popup_msg_13.png"));
        QCOMPARE(m_root.read("/sys/class/gpio/gpio152/value"), QByteArray("0"));
        // A second report while it is out changes nothing more.
        QCOMPARE(revCommMsg(CMM_DISK_DETACH), 0);
        QCOMPARE(w().m_pNoCardPopup.data(), notice);

        // What the application holds meanwhile is not what the card says:
        // the card decides.
        g_SettingInfo.m_bParkingRecord = !parkingRecord;
        m_fake.takeLog();
        QCOMPARE(revCommMsg(CMM_DISK_ATTACH), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w().m_pNoCardPopup);
        QCOMPARE(g_SettingInfo.m_bParkingRecord, parkingRecord);
        if (start.isEmpty()) {
            QCOMPARE(m_fake.count("startRecording"), 0);
        } else {
            // The start follows the stop's report.
            QVERIFY2(QTest::qWaitFor([&] { return m_fake.log().contains(start); }), qPrintable(m_fake.log().join(' ')));
            QCOMPARE(m_root.read("/sys/class/gpio/gpio152/value"), acc ? QByteArray("1") : QByteArray("0"));
        }
        // A report for the card already in place starts nothing.
        m_fake.takeLog();
        QCOMPARE(revCommMsg(CMM_DISK_ATTACH), 0);
        QCOMPARE(m_fake.count("startRecording"), 0);

        g_Log.bACC = g_Log.bSavedACC = true;
        g_SettingInfo.SaveValue(18, QStringLiteral("1"));
        g_SettingInfo.SaveAlltoFile();
        g_SettingInfo.m_bParkingRecord = true;
    }

    // Last: the long press ends the run. A second press does nothing, and
    // the ignition coming back during the power-off reboots.
    void longPressPowersOffOnce() {
        QSignalSpy level(&g_EmergencyWorkProc, &CWorkingProcedures::EmergencyCall);
        revCommMsg(CMM_BTN_LONG);
        QVERIFY(g_SystemFn.bSystemDestory);
        QVERIFY(w().m_bPopupBlocked);
        QVERIFY(!w().m_pEventHandler->bEventActive);
        QCOMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(0).toInt(), int(EMR_LEVEL_2));
        QCOMPARE(m_root.read("/sys/class/gpio/gpio152/value"), QByteArray("0"));
        QVERIFY(m_root.exists("/mnt/extsd/setup.cfg"));
        revCommMsg(CMM_BTN_LONG);
        revCommMsg(CMM_SHUTDOWN);
        QCOMPARE(level.count(), 1);
        QVERIFY(!m_root.commands().contains(QStringLiteral("reboot -f")));
        g_Log.bACC = false;
        revCommMsg(CMM_ACC_ON);
        QVERIFY(m_root.commands().contains(QStringLiteral("reboot -f")));
    }
};

int main(int argc, char** argv) {
    LauncherIsolation isolation;
    QApplication app(argc, argv);
    TestMainWindowEvents test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow_events.moc"
