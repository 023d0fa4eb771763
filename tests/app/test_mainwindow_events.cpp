// The main window's reactions to the system's events, on the offscreen
// platform with a recording stand-in of the media library and a simulated
// board's files: the launcher codes, the event button with and without a
// screen open (and a clip the recorder refuses), the start-up hold on
// impacts, an ACC change while another screen has stopped recording, the
// debounced rear-camera records, and the long press with the ignition coming
// back. The ADC thread is stopped so that the test alone feeds detections;
// the debounce timers are driven by hand.
#include "commandwait.h"
#include "boardfixture.h"
#include "fakecalls.h"
#include "isolation.h"
#include "launcherear.h"
#include "timerdrive.h"

#include "base/polledword.h"

#include "app/mainwindow.h"
#include "board/eventhandler.h"
#include "board/seriallistener.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "launcher/comm.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "platform/pointerinput.h"
#include "sim/boardlayout.h"
#include "ui/mainscreen.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/setting.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

class TestMainWindowEvents : public QObject {
    Q_OBJECT

    TestRoot m_root;
    CFakeCalls m_fake;
    std::unique_ptr<CMainWindow> m_window;

    // The launcher's receiving side: what the application sends it.
    LauncherEar m_ear;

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
    void showPopup(int page) { QMetaObject::invokeMethod(m_window.get(), "ShowPopup", Q_ARG(int, page)); }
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
        // The start-up hold of impacts starts with the window (see
        // impactsWaitForTheHold, which runs when it may have run out).
        QCOMPARE(interval(m_window.get(), "GSensorHoldTimer"), 5000);
        m_window->show();
        QVERIFY(QTest::qWaitFor(
            [&] { return m_fake.log().contains("startRecording(recorder,observer,parking=0)"); }));
        // The launcher connects: from the ready report on, sounds reach it.
        g_SettingInfo.m_nVideo_Channel = 2;
        g_SystemFn.bAttachedRear = true;
        QVERIFY(m_ear.connect());
        QTRY_VERIFY(g_SystemFn.pComm != nullptr);
        g_EmergencyWorkProc.m_nRearCheckMs = 10;
        // From here on only the test reports detections.
        QMetaObject::invokeMethod(m_window.get(), "adcthreadoff");
        QVERIFY(QTest::qWaitFor([&] { return !w().m_ADCThread.isRunning(); }, 5000));
        g_Log.bDebugMode = true;
    }

    void cleanupTestCase() { m_window.reset(); }

    void init() {
        w().m_bGSensorHold = false;
        polledWrite(g_ShData.bScreenStopRec, false); // the ADC worker polls it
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

    // The button and an impact: a clip at once in front of the live view; a
    // clip already running is refused; a menu screen that has stopped
    // recording is closed, the live view comes back through the popup that
    // restarts recording, and the clip starts once recording runs.
    void eventClip_data() {
        QTest::addColumn<bool>("impact"); // else the button
        QTest::addColumn<int>("page");    // a screen open in front of the live view, or -1
        QTest::addColumn<int>("result");  // what the recorder answers
        QTest::addColumn<bool>("clip");
        QTest::addColumn<int>("sound");
        QTest::newRow("button, live view") << false << -1 << 0 << true << 21;
        QTest::newRow("button, refused by the recorder") << false << -1 << -1 << false << 28;
        QTest::newRow("button, settings open") << false << int(SETTING_SCREEN) << 0 << true << 21;
        QTest::newRow("button, file list open") << false << int(FILELIST_SCREEN) << 0 << true << 21;
        QTest::newRow("button, player open") << false << int(PLAYER_SCREEN) << 0 << true << 21;
        QTest::newRow("impact, live view") << true << -1 << 0 << true << 79;
        QTest::newRow("impact, refused by the recorder") << true << -1 << -1 << false << 28;
        QTest::newRow("impact, settings open") << true << int(SETTING_SCREEN) << 0 << true << 79;
    }
    void eventClip() {
        QFETCH(bool, impact);
        QFETCH(int, page);
        QFETCH(int, result);
        QFETCH(bool, clip);
        QFETCH(int, sound);
        m_ear.clear();
        if (page == SETTING_SCREEN || page == FILELIST_SCREEN) {
            // The page-change popup: its sound, recording stops, the screen opens.
            showPopup(page);
            QTRY_VERIFY_WITH_TIMEOUT(w().m_PageList.size() == 1 && !w().m_pPopup, 5000);
            QVERIFY(g_ShData.bScreenStopRec);
            QVERIFY(m_ear.heardSound(62));
            QCOMPARE(m_fake.log().filter("SetGSensorPower").last(), QString("SetGSensorPower(1,3)"));
        } else if (page == PLAYER_SCREEN) {
            changeWidget(FILELIST_SCREEN);
            changeWidget(PLAYER_SCREEN);
            QMetaObject::invokeMethod(m_window.get(), "ExeFn", Q_ARG(int, EX_STOP_REC));
            // The G-sensor stays powered with recording stopped.
            QCOMPARE(m_fake.log().filter("SetGSensorPower").last(), QString("SetGSensorPower(1,3)"));
        }
        m_fake.results["startEventRecording"] = result;
        m_fake.eventRec = false;
        g_Quenor.m_nRecMode = 1;
        m_fake.takeLog();
        StdoutCapture out;
        if (impact)
            QMetaObject::invokeMethod(m_window.get(), "EventWarnig");
        else
            revCommMsg(CMM_BTN_SHORT);
        if (page >= 0) {
            // No clip while recording is stopped; the screen goes.
            QCOMPARE(m_fake.count("startEventRecording"), 0);
            QTRY_VERIFY(!w().m_pSetting && !w().m_pRecFileList && !w().m_pVideoPlayer);
            QTRY_VERIFY_WITH_TIMEOUT(m_fake.count("startEventRecording") == 1, 5000);
            const QStringList calls = m_fake.log();
            QVERIFY2(calls.indexOf("startRecording(recorder,observer,parking=0)") >= 0 &&
                         calls.indexOf("startRecording(recorder,observer,parking=0)") <
                             calls.indexOf("startEventRecording()"),
                     qPrintable(calls.join(' ')));
            QTRY_VERIFY_WITH_TIMEOUT(w().m_pPreviewScreen->isVisible() && !w().m_pPopup, 5000);
            // The way back: its popup's sound, then the recording beep.
            QTRY_VERIFY(m_ear.heardSound(113));
            const QStringList sounds = m_ear.heard();
            QVERIFY2(sounds.indexOf("61.wav") >= 0 && sounds.indexOf("61.wav") < sounds.indexOf("113.wav"),
                     qPrintable(sounds.join(' ')));
        }
        QTRY_VERIFY(m_ear.heardSound(sound));
        const QByteArray traces = out.text();
        m_fake.results.remove("startEventRecording");
        QCOMPARE(m_fake.count("startEventRecording"), 1);
        QCOMPARE(g_Quenor.m_nRecMode, clip ? 4 : 1);
        if (page == SETTING_SCREEN && !impact) {
            QVERIFY(traces.contains("AccInputStatus FindWg setting  =  : 1"));
            QVERIFY(traces.contains("AccInputStatus FindWg list     =  : 0"));
        }
        if (!impact)
            QVERIFY(traces.contains("CMM_BTN_SHORT-StartEventRec ret=" + QByteArray::number(result)));
        QVERIFY(!g_ShData.bScreenStopRec);
    }

    // During a format recording stays stopped: an event asks for nothing.
    void eventClipRefusedDuringTheFormat() {
        changeWidget(SETTING_SCREEN);
        QMetaObject::invokeMethod(m_window.get(), "ExeFn", Q_ARG(int, EX_STOP_REC));
        w().m_bFormatStarted = true;
        m_fake.takeLog();
        m_ear.clear();
        QMetaObject::invokeMethod(m_window.get(), "EventWarnig");
        revCommMsg(CMM_BTN_SHORT);
        QCOMPARE(m_ear.upToMarker().count("28.wav"), 2);
        QVERIFY(w().m_pSetting && w().m_PageList.contains(w().m_pSetting));
        QCOMPARE(w().m_nPendingEventSound, 0);
        QVERIFY(m_fake.takeLog().filter("Recording").isEmpty());
        w().m_bFormatStarted = false;
        w().CloseSetting();
        QMetaObject::invokeMethod(m_window.get(), "ExeFn", Q_ARG(int, EX_PREVIEW_REC));
        changeWidget(PREVIEW_SCREEN);
    }

    // The launcher's ready report: two channels chosen without a rear
    // camera get the warning sound.
    void launcherReadyWarnsOfAMissingRearCamera_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("rear");
        QTest::addColumn<bool>("warned");
        QTest::newRow("two channels, no rear camera") << 2 << false << true;
        QTest::newRow("two channels, rear camera") << 2 << true << false;
        QTest::newRow("front only") << 1 << false << false;
    }
    void launcherReadyWarnsOfAMissingRearCamera() {
        QFETCH(int, channels);
        QFETCH(bool, rear);
        QFETCH(bool, warned);
        g_SettingInfo.m_nVideo_Channel = channels;
        g_SystemFn.bAttachedRear = rear;
        m_ear.clear();
        revCommMsg(CMM_READY);
        QCOMPARE(m_ear.upToMarker().contains("94.wav"), warned);
        g_SettingInfo.m_nVideo_Channel = 2;
        g_SystemFn.bAttachedRear = true;
    }

    // The GPS receiver comes and goes after its 500 ms: gone, the fix is
    // cleared and motion detection (driving) is switched off; a fix that
    // comes sounds its tone.
    void gpsReceiverComesAndGoes() {
        w().m_bFirstDetect = false;
        w().m_bGpsCur = w().m_bGpsNew = false;
        StdoutCapture attach;
        detect(1, 1);
        QCOMPARE(interval(&w(), "GPSDataTimer"), 500);
        QVERIFY(expire(&w(), "GPSDataTimer"));
        QVERIFY(attach.text().contains("Attached GPS."));
        QVERIFY(g_Log.bGPSDevice);

        g_Log.bGPSFix = true;
        m_ear.clear();
        QMetaObject::invokeMethod(m_window.get(), "UpdateGPSModeSlot");
        QVERIFY(m_ear.upToMarker().contains("78.wav"));

        g_Quenor.m_bMotionDetect = true;
        m_fake.takeLog();
        StdoutCapture detach;
        detect(0, 1);
        QVERIFY(expire(&w(), "GPSDataTimer"));
        QVERIFY(detach.text().contains("Detached GPS."));
        QVERIFY(!g_Log.bGPSFix);
        QVERIFY(m_fake.log().contains("previewEnableMotionDetect(0)"));
        // Without a fix no tone.
        m_ear.clear();
        QMetaObject::invokeMethod(m_window.get(), "UpdateGPSModeSlot");
        QVERIFY(!m_ear.upToMarker().contains("78.wav"));
    }

    // The format asked for on the settings screen goes to the launcher.
    void formatGoesToTheLauncher_data() {
        QTest::addColumn<int>("allocation");
        QTest::addColumn<QString>("message");
        QTest::newRow("continuous priority") << 0 << "ALWAYS-FORMAT";
        QTest::newRow("parking priority") << 1 << "PARKING-FORMAT";
    }
    void formatGoesToTheLauncher() {
        QFETCH(int, allocation);
        QFETCH(QString, message);
        m_ear.clear();
        QMetaObject::invokeMethod(m_window.get(), "SDFormat", Q_ARG(int, allocation));
        QVERIFY(m_ear.upToMarker().contains(message));
        w().m_pComm->findChild<QTimer*>("pFormatTimer")->stop();
        w().m_bFormatStarted = false;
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
        // Started with the window (checked there); it may have run out since.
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

        // Back on with the live view in front: at once, with the notice of
        // no parked clips and, a moment later, the rear-camera check.
        g_SystemFn.bAttachedRear = false;
        m_ear.clear();
        revCommMsg(CMM_ACC_ON);
        QVERIFY(g_Log.bACC && g_Log.bSavedACC);
        QCOMPARE(accNotices().size(), 1);
        QTRY_VERIFY(m_ear.heardSound(94));
        QVERIFY(m_ear.heardSound(61));
        g_SystemFn.bAttachedRear = true;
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
        g_Log.bGPSDevice = false;
        const int before = logTags().size();
        detect(1, 1);
        QVERIFY(g_SystemFn.bAttachedRear);
        // The first detection already counts: the receiver is read at once.
        QVERIFY(g_Log.bGPSDevice);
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

    // A fix that comes and goes reaches everything that shows or uses it:
    // the time page's button (usable only without a fix), the menu's icon
    // and driver assistance's speed, which without a fix is no longer the
    // receiver's.
    void gpsFixComesAndGoes() {
        const auto sentence = boardtest::nmeaSentence;
        const QByteArray fix = sentence("GNRMC,010001.00,A,3731.000,N,12658.000,E,54.0,90.0,010325,,,A");
        const QByteArray lost = sentence("GNRMC,010002.00,V,,,,,,,010325,,,N");
        // The next second's fix: the same sentence again would be the same
        // reading.
        const QByteArray next = sentence("GNRMC,010003.00,A,3731.000,N,12658.000,E,54.0,90.0,010325,,,A");
        CSerialListener* gps = w().m_pSerialListener;
        g_SettingInfo.m_nADASSensitivity = 2;
        g_ShData.bAdasUseGps = true;
        g_ShData.bAdasGpsSpeed = true;
        g_Log.bGPSFix = false;

        changeWidget(SETTING_SCREEN);
        QVERIFY(w().m_pSetting);
        QPushButton* time = w().m_pSetting->findChild<QPushButton*>(QStringLiteral("TimeBtn"));
        QVERIFY(time && time->isEnabled());
        gps->takeBytes(fix);
        QVERIFY(g_Log.bGPSFix);
        QVERIFY(!time->isEnabled());
        gps->takeBytes(lost);
        QVERIFY(!g_Log.bGPSFix);
        QVERIFY(time->isEnabled());
        w().CloseSetting();
        changeWidget(PREVIEW_SCREEN);

        w().m_pMainScreen->show();
        auto icon = [&] {
            return w().m_pMainScreen->findChild<QWidget*>(QStringLiteral("MainGPS"))->styleSheet();
        };
        m_fake.takeLog();
        gps->takeBytes(fix);
        QVERIFY(icon().contains("main_gps.png"));
        // 54 knots are 100 km/h: from the fix after the first on, the
        // library gets the receiver's speed.
        gps->takeBytes(next);
        QVERIFY(m_fake.log().contains("previewAdasSetGpsSpeed(1.00008)"));
        m_fake.takeLog();
        // Silence: no valid sentence for the fix's time-out.
        QVERIFY(expire(gps, "gpsFixTimer"));
        QVERIFY(!g_Log.bGPSFix);
        QVERIFY(icon().contains("main_gps_nosignal.png"));
        QCOMPARE(m_fake.log(), QStringList{"previewAdasSetGpsSpeed(0.6)"});
        w().m_pMainScreen->hide();
        g_SettingInfo.m_nADASSensitivity = 0;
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
        m_root.remove("/mnt/extsd/setup.cfg");
        revCommMsg(CMM_BTN_LONG);
        QVERIFY(g_SystemFn.bSystemDestory);
        QVERIFY(w().m_bPopupBlocked);
        QVERIFY(!w().m_pEventHandler->bEventActive);
        QCOMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(0).toInt(), int(EMR_LEVEL_2));
        QCOMPARE(m_root.read("/sys/class/gpio/gpio152/value"), QByteArray("0"));
        // What the power-off saved is the settings in force.
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"),
                 g_SettingInfo.m_SetupLines.join(QLatin1Char('\n')).toLatin1() + '\n');
        // Level 2: speaker silent, touches locked.
        QTRY_VERIFY(m_ear.heard().contains(QStringLiteral("VOL-0")));
        QVERIFY(platform::isPointerLocked());
        revCommMsg(CMM_BTN_LONG);
        revCommMsg(CMM_SHUTDOWN);
        QCOMPARE(level.count(), 1);
        QVERIFY(commandsDone());
        QVERIFY(!m_root.commands().contains(QStringLiteral("reboot -f")));
        g_Log.bACC = false;
        revCommMsg(CMM_ACC_ON);
        QVERIFY(commandsDone());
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
