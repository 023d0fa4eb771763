// The media controller against a recording stand-in of the library: the order
// of the calls it makes, the callback queue's handling one record per tick,
// the watchdog, clips, layouts, playback and the play list.
#include "fakecalls.h"
#include "commandwait.h"
#include "testroot.h"
#include "timerdrive.h"

#include "adas/adastables.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/deadcamera.h"
#include "media/observers.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "timescale.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using Calls = QStringList;
// Data-driven tests keep their columns as QVariant, so a column of call lists needs its type known
// to Qt's meta-type system before addColumn<Calls> and QFETCH(Calls, ...) can store it and read it
// back.
Q_DECLARE_METATYPE(Calls)

namespace {

// The board and settings of a two-camera car with ACC on and default settings.
void resetWorld(bool acc) {
    // These globals outlive a test function, so what one test changed is put back here before the
    // next. The set-up already reads some of them: a test for a parked car sets bACC to false
    // after this call and before it builds its controller. Fields not listed, such as bDebugMode,
    // keep their value, and the tests that switch that one on switch it off themselves.
    g_Log.bACC = acc;
    g_Log.bFrontHD = false;
    g_Log.bRecordStopped = false;
    g_Log.bGPSFix = false;
    g_Log.m_nEvtFileNum = 0;
    g_SystemFn.bAttachedRear = true;
    g_SystemFn.bSystemDestory = false;
    g_SystemFn.bSystemReboot = false;
    g_SystemFn.m_nRebootDelayMs = 0;
    // Several expected numbers rest on these two lines. Two channels, quality 2 and a 1080p front
    // camera give the front bit rate 10485760 that startRecordAndPreview checks; with one channel
    // the same quality gives 12582912, as oneChannelRecordsFrontOnly expects.
    g_SettingInfo.m_nVideo_Channel = 2;
    g_SettingInfo.m_nVideoQuality = 2;
    g_SettingInfo.m_nADASSensitivity = 0;
    g_SettingInfo.m_nADASLaneAlram = 0;
    g_SettingInfo.m_nPIPmode = 0;
    g_SettingInfo.m_bNightVision = false;
    g_SettingInfo.m_bFVSA = false;
    g_SettingInfo.m_bADASFileLoaded = false;
    g_SettingInfo.m_strVerProduct = QStringLiteral("DCAM01X");
    g_SettingInfo.m_strVerSW = QStringLiteral("V1.2.3");
    // A fresh object drops the play list, the play index and the screen-stop flag of the test
    // before. It has to come ahead of the region lines below, which it would otherwise wipe out.
    g_ShData = CSharedData();
    // Motion regions as left, top, width and height. Entry 0 is the one the set-up hands over with
    // ACC on (0,480,450,320,270); entries 1 and 2 are those a start with ACC off hands over, for
    // stream 0 and stream 1. The three differ, so a mixed-up index shows in the call log.
    g_ShData.nRoiX[0] = 480, g_ShData.nRoiY[0] = 450, g_ShData.nRoiW[0] = 320, g_ShData.nRoiH[0] = 270;
    g_ShData.nRoiX[1] = 0, g_ShData.nRoiY[1] = 270, g_ShData.nRoiW[1] = 1920, g_ShData.nRoiH[1] = 810;
    g_ShData.nRoiX[2] = 0, g_ShData.nRoiY[2] = 180, g_ShData.nRoiW[2] = 1080, g_ShData.nRoiH[2] = 540;
}

// Replaces the clock of the rules' time windows while it lives.
struct FakeClock {
    // Static, so that the lambda below can read it without a capture, and atomic, so that a
    // reading on another thread is well defined. Two FakeClock objects would share this one time.
    static inline std::atomic<qint64> s_now{0};
    FakeClock() {
        // Set back before the source is installed: the first reading through the fake source is
        // then 0 and not the last time an earlier test had set.
        s_now = 0;
        CElapsedClock::SetSource([] { return s_now.load(); });
    }
    // Runs on early returns too, so a failed check in the middle of a test does not leave the
    // tests after it reading a time that stands still.
    ~FakeClock() { CElapsedClock::SetSource(nullptr); }
    static void set(qint64 ms) { s_now = ms; }
};

// A controller after the whole set-up, on the stand-in, with the log emptied.
struct Rig {
    // Declared ahead of the controller on purpose: members are built in this order and destroyed
    // in the reverse one, so the fake outlives the controller that was given its address.
    CFakeCalls fake;
    CQuenorCtrl ctrl;

    Rig() {
        // The fake must be in place before InitQuenor, which already makes the first library call.
        // The steps follow the same order as in setUpCreatesObjectsInOrder. Settings the set-up
        // copies into its parameter maps must be right before a Rig is built; changing them later
        // does not redo these steps.
        ctrl.SetCalls(&fake);
        ctrl.InitQuenor();
        ctrl.InitCamera();
        ctrl.InitPreview();
        ctrl.InitRecord();
        ctrl.InitPlayer();
        ctrl.InitObserver(OBSERVER_ALL);
        ctrl.CreateOject();
        // takeLog returns the calls so far and empties the list, so a test's first takeLog shows
        // what the test caused and not the window and recorder creation.
        fake.takeLog();
    }
    // Handles every queued record, one tick each.
    void drain() {
        // One call of the slot takes one record, hence the loop on the count. The count is read
        // anew each time round, so a record that is queued while another is handled is handled as
        // well.
        while (ctrl.PendingCallbacks() > 0)
            ctrl.ObserverCBSlot();
    }
};

const QRegularExpression kStamp(QStringLiteral("_\\d{8}_\\d{6}_"));

// The library calls expected for each picture layout, shared by the tests that compare whole logs.
// The surfaces are swapped first, then stream 1 is set, then stream 0, in all three modes; the
// second argument of the stream call switches it on or off. Mode 0 shows stream 0 alone, mode 1
// stream 1 alone, mode 2 both.
Calls layoutCalls(int mode) {
    switch (mode) {
    case 0:
        return {"previewSwapSurfaces(0,-1)", "previewShowCameraStream(1,0)", "previewShowCameraStream(0,1)"};
    case 1:
        return {"previewSwapSurfaces(1,-1)", "previewShowCameraStream(1,1)", "previewShowCameraStream(0,0)"};
    case 2:
        return {"previewSwapSurfaces(0,1)", "previewShowCameraStream(1,1)", "previewShowCameraStream(0,1)"};
    }
    // A mode outside 0 to 2 expects no call at all; layouts() relies on this for its row that
    // begins with layout 3.
    return {};
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, whose rows it runs one by one. QFETCH finds a column by the text given to addColumn, so
// the variable's name and type must match it. m_root is shared by all tests, which is why init()
// cleans it each time.
class TestQuenorCtrl : public QObject {
    Q_OBJECT

    TestRoot m_root;

    // False has two meanings here: the commands are not done yet, or they are done and no forced
    // reboot was among them. The order of the two checks keeps the list from being read too early.
    // A test that expects a reboot with some delay therefore polls this function.
    bool rebooted() const { return commandsDone() && m_root.commands().contains(QStringLiteral("reboot -f")); }

private slots:
    void init() {
        // Qt Test calls init() before each test function and again before each data row, so rows
        // do not inherit state from one another. ACC on is the starting point; tests for a parked
        // car override it.
        resetWorld(true);
        m_root.clearCard();
        m_root.installStandIns();
        // A note left by the dead-camera test could make a later start leave out the rear camera
        // and change the calls, the header and the bit rate that other tests expect.
        m_root.remove(QStringLiteral("/data/DeadCamera"));
    }

    void setUpCreatesObjectsInOrder() {
        // Built by hand rather than through Rig, because Rig throws away the very calls that are
        // compared here. A change in the set-up order has to be made in both places.
        CFakeCalls fake;
        CQuenorCtrl ctrl;
        ctrl.SetCalls(&fake);
        QCOMPARE(ctrl.InitQuenor(), 0);
        QVERIFY(ctrl.m_bInitialized);
        ctrl.InitCamera();
        ctrl.InitPreview();
        ctrl.InitRecord();
        ctrl.InitPlayer();
        ctrl.InitObserver(OBSERVER_ALL);
        ctrl.CreateOject();
        // The order carries meaning: the windows and their containers exist before the preview is
        // made, the preview gets its size and observer before it is put into its container, and
        // its window goes on the screen after that. The recorder comes between preview and player.
        // The motion region is set last, after the removal of all regions (-1).
        const Calls expected = {"initialize()",
                                "configCameras()",
                                "createFixed()",
                                "createWindow(Live1)",
                                "createWindow(Player1)",
                                "containerAdd(Live1,fixed)",
                                "containerAdd(Player1,fixed)",
                                "getDefaultScreen()",
                                "createPreview(0)",
                                "setSize(preview,480,320)",
                                "setPreviewObserver(preview,observer)",
                                "fixedPut(fixed,preview,0,0)",
                                "screenAdd(screen,Live1)",
                                "createRecorder(/mnt/extsd)",
                                "createPlayer(0)",
                                "setSize(player,480,320)",
                                "fixedPut(fixed,player,0,0)",
                                "screenAdd(screen,Player1)",
                                "previewRemoveMotionDetectROIRegion(-1)",
                                "previewAddMotionDetectROIRegion(0,480,450,320,270,1)"};
        QCOMPARE(fake.takeLog(), expected);
        // Counts the parameters handed over when the recorder is created, so that one added or
        // dropped is noticed even though no test reads it by name.
        QCOMPARE(fake.createdRecorderParams.size(), size_t(60));
    }

    void failedInitialisationKeepsTheLoopFromRunning() {
        CFakeCalls fake;
        CQuenorCtrl ctrl;
        ctrl.SetCalls(&fake);
        // The library's code -3 is expected back unchanged from InitQuenor, while RunQuenor
        // answers with its own -1 and does not enter the library's loop.
        fake.results["initialize"] = -3;
        QCOMPARE(ctrl.InitQuenor(), -3);
        QCOMPARE(ctrl.RunQuenor(), -1);
        QVERIFY(!fake.log().contains("run()"));
    }

    void parameterMapsFollowBoardAndAcc_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("frontHD");
        QTest::addColumn<QString>("buffers");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("motion");
        QTest::newRow("1080p, ACC on") << true << false << "6" << "1080p" << "0";
        QTest::newRow("720p, ACC off") << false << true << "8" << "720p" << "1";
    }
    void parameterMapsFollowBoardAndAcc() {
        QFETCH(bool, acc);
        QFETCH(bool, frontHD);
        QFETCH(QString, buffers);
        QFETCH(QString, resolution);
        QFETCH(QString, motion);
        // Both globals are set before the Rig is built, since the Init calls fill the maps from
        // them. Set afterwards, they would leave the maps as they were for the default world.
        g_Log.bACC = acc;
        g_Log.bFrontHD = frontHD;
        Rig rig;
        QCOMPARE(QString::fromStdString(rig.ctrl.m_CameraParams["front-capture-buffers"]), buffers);
        QCOMPARE(QString::fromStdString(rig.ctrl.m_CameraParams["front-capture-resolution"]), resolution);
        QCOMPARE(QString::fromStdString(rig.ctrl.m_RecorderParams["front-resolution"]), resolution);
        QCOMPARE(QString::fromStdString(rig.ctrl.m_PreviewParams["enable-motion-detect"]), motion);
        // The same text is expected in both rows, so this parameter depends neither on ACC nor on
        // the front resolution. The uneven spacing is part of the value compared.
        QCOMPARE(rig.ctrl.m_PlayerParams["text-back-argb"], std::string("128, 0,0,0"));
    }

    void frontBitrate_data() {
        QTest::addColumn<bool>("frontHD");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("rear");
        QTest::addColumn<int>("bitrate");
        // Every entry: front camera resolution, quality 0-2, front alone or with the rear.
        const struct {
            bool hd;
            bool rear;
            // Indexed by quality, in multiples of 1048576: 4194304 is four of them, 12582912 is
            // twelve. A recorded rear camera lowers the front's share, for instance from 12 to 8
            // at 720p and quality 2; the one entry it leaves alone is 1080p at quality 0, which
            // stays at 8.
            int rates[3];
        } table[] = {{false, false, {8388608, 10485760, 12582912}},
                     {false, true, {8388608, 9437184, 10485760}},
                     {true, false, {8388608, 10485760, 12582912}},
                     {true, true, {4194304, 6291456, 8388608}}};
        // Four camera combinations times three qualities make twelve rows. addRow formats the name
        // from the values, so a failure names its combination, such as "720p q1 both".
        for (const auto& row : table)
            for (int q = 0; q < 3; ++q)
                QTest::addRow("%s q%d %s", row.hd ? "720p" : "1080p", q, row.rear ? "both" : "front")
                    << row.hd << q << row.rear << row.rates[q];
        // A quality outside 0 to 2, too high or too low, falls back to quality 2 and must not
        // index past the rates: 7 at 720p with the rear camera gives 8388608, and -1 at 1080p
        // without it gives 12582912.
        QTest::newRow("quality 7 reads as 2") << true << 7 << true << 8388608;
        QTest::newRow("quality -1 reads as 2") << false << -1 << false << 12582912;
    }
    void frontBitrate() {
        QFETCH(bool, frontHD);
        QFETCH(int, quality);
        QFETCH(bool, rear);
        QFETCH(int, bitrate);
        QCOMPARE(CQuenorCtrl::FrontBitrate(frontHD, quality, rear), bitrate);
    }

    void recordingHeader_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("sw");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("header");
        // The header has a fixed length of 18 bytes: two for "$I", six for the product, six for
        // the software version and four for the channel count. DCAM01X thus loses its X, and
        // V1.2.3456 is cut to V1.2.3.
        QTest::newRow("long texts cut, two cameras")
            << "DCAM01X" << "V1.2.3456" << 2 << QByteArray("$IDCAM01V1.2.3CH:2", 18);
        // Short texts are filled up with zero bytes: AB takes two bytes and four zeros. The length
        // 18 must be given, because a QByteArray made from the bare literal would end at the first
        // zero.
        QTest::newRow("short texts padded, one camera")
            << "AB" << "V1" << 1 << QByteArray("$IAB\0\0\0\0V1\0\0\0\0CH:1", 18);
    }
    void recordingHeader() {
        QFETCH(QString, product);
        QFETCH(QString, sw);
        QFETCH(int, channel);
        QFETCH(QByteArray, header);
        // The texts are set ahead of the Rig, and the header is compared as it reached the fake
        // with the start of the recording, so the test covers the way there and not just how the
        // bytes are put together.
        g_SettingInfo.m_strVerProduct = product;
        g_SettingInfo.m_strVerSW = sw;
        g_SettingInfo.m_nVideo_Channel = channel;
        Rig rig;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        QCOMPARE(rig.fake.lastHeader, header);
    }

    void continuousFileNames() {
        StdoutCapture out;
        Rig rig;
        std::string path;
        // The observer is called directly, as the library does when it needs the next file; the
        // path comes back through the last argument. The two flags before it are rear camera and
        // sound, and a recorded rear camera gives the name its ending _2.
        rig.ctrl.m_RecObserver->queryNewFilePath(nullptr, quenor::kRecordingModeContinuous, true, true, path);
        const QString name = QString::fromStdString(path);
        QVERIFY2(QRegularExpression("^/mnt/extsd/DRIVING/REC_\\d{8}_\\d{6}_2\\.avi$").match(name).hasMatch(),
                 qPrintable(name));
        // Without the rear camera the ending is _1. The output checked below belongs to this call,
        // as rear_camera_on = 0 shows, so continuous recording in parking mode also writes to the
        // DRIVING folder with the REC_ prefix.
        rig.ctrl.m_RecObserver->queryNewFilePath(nullptr, quenor::kRecordingModeParking, false, true, path);
        QVERIFY(QString::fromStdString(path).endsWith("_1.avi"));
        QVERIFY(out.text().contains("rear_camera_on = 0\r\nsound_on = 1\r\npath = /mnt/extsd/DRIVING/REC_"));
    }

    void startRecordAndPreview_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("adas");
        QTest::addColumn<bool>("night");
        QTest::addColumn<Calls>("expected");
        QTest::addColumn<int>("watchdog");
        // Common to the three rows: rear camera and sound are switched and the recorder's
        // parameters changed before startRecording, so a new quality or channel setting takes
        // effect with the start that follows.
        const Calls recorder = {"enableRearCameraRecording(1)", "enableSoundRecording(1)",
                                "changeRecorderParameters()"};
        // Night vision is on in this row, yet no SetISP call is expected: with ACC on the setting
        // has no effect on the start. With sensitivity 0 the preview is told explicitly to switch
        // ADAS off, so nothing is left over from a start before.
        QTest::newRow("ACC on") << true << 0 << true
                                << (Calls{"isRecorderRecording()", "SetGSensorPower(1,3)", "previewIsRunning()", "fixedPut(fixed,preview,0,0)",
                                          "previewStart()", "previewIsRunning()", "previewEnableADAS(0)"}
                                    + layoutCalls(0) + recorder + Calls{"startRecording(recorder,observer,parking=0)"})
                                << int(ACCON_FIRST_WATCHDOG_TIMER);
        // ADAS is set up in two parts. Vanish line, frame rate and the car and plate counts go in
        // before previewStart; cost level, frame mode and the enabling call follow once
        // previewIsRunning has been asked again. The count 5 comes from g_ShData, which the test
        // fills after the set-up.
        QTest::newRow("ACC on with ADAS")
            << true << 1 << false
            << (Calls{"isRecorderRecording()", "SetGSensorPower(1,3)", "previewIsRunning()", "previewSetAdasVanishLine(0,0,4,360)",
                      "previewSetAdasFrameRate(16,2)", "previewSetAdasCarCount(5)", "previewSetAdasPlateCount(0)",
                      "fixedPut(fixed,preview,0,0)", "previewStart()", "previewIsRunning()",
                      "previewSetAdasFrameCpuCostLevel(0)", "previewSetAdasFrameMode(0)",
                      "previewEnableADASWithParameters()"}
                + layoutCalls(0) + recorder + Calls{"startRecording(recorder,observer,parking=0)"})
            << int(ACCON_FIRST_WATCHDOG_TIMER);
        // The parked start. Sensitivity 1 still ends in previewEnableADAS(0), because ADAS needs
        // ACC on. Motion detection is switched on for both streams and the old regions are removed
        // before the two new ones go in. SetISP stands after previewStart, when the camera handle
        // has been fetched.
        QTest::newRow("ACC off, night vision")
            << false << 1 << true
            << (Calls{"isRecorderRecording()", "SetGSensorPower(1,3)", "previewEnableMotionDetect(0,1)", "previewEnableMotionDetect(1,1)",
                      "previewSetMotionDetectSensitivityLevel(2)", "previewRemoveMotionDetectROIRegion(-1)",
                      "previewAddMotionDetectROIRegion(0,0,270,1920,810,1)",
                      "previewAddMotionDetectROIRegion(1,0,180,1080,540,1)", "previewIsRunning()",
                      "fixedPut(fixed,preview,0,0)", "previewStart()", "previewGetCameraFD(0)", "SetISP(7,1)",
                      "previewIsRunning()", "previewEnableADAS(0)"}
                + layoutCalls(0) + recorder + Calls{"startRecording(recorder,observer,parking=1)"})
            << int(ACCOFF_WATCHDOG_TIMER);
    }
    void startRecordAndPreview() {
        QFETCH(bool, acc);
        QFETCH(int, adas);
        QFETCH(bool, night);
        QFETCH(Calls, expected);
        QFETCH(int, watchdog);
        g_Log.bACC = acc;
        Rig rig;
        // These are changed after the Rig was built, unlike bACC above: a start reads them afresh,
        // so a setting changed while the program runs is taken over by the next start without a
        // new set-up.
        g_SettingInfo.m_nADASSensitivity = adas;
        g_SettingInfo.m_bNightVision = night;
        g_ShData.bAdasVanishLine = true;
        g_ShData.nAdasCarCount = 5;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        QCOMPARE(rig.fake.takeLog(), expected);
        QVERIFY(rig.ctrl.m_pWatchdogTimer->isActive());
        // Timer lengths go through timescale::scaled on both sides, so the comparison holds for
        // any scale the tests run with.
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(watchdog)));
        QCOMPARE(rig.ctrl.m_pAdasModeTimer->isActive(), acc && adas > 0);
        // Quality 2 at 1080p with the rear camera recorded, from the table in frontBitrate_data:
        // 10485760 for the front. The fake keeps the last parameter change, so this is what the
        // recorder was told and not what the controller stores.
        QCOMPARE(rig.fake.lastRecorderChange["front-bitrate"], std::string("10485760"));
        QCOMPARE(rig.fake.lastRecorderChange["rear-bitrate"], std::string("4194304"));
        QCOMPARE(rig.fake.lastRecorderChange["rear-resolution"], std::string("720p"));
        QCOMPARE(rig.ctrl.m_bAdasEnabled, acc && adas > 0);
        QCOMPARE(rig.ctrl.m_bMotionDetect, !acc);
        if (acc && adas > 0) {
            // Compares addresses and not contents: the preview must have been given the 1080p
            // table itself, as bFrontHD is false here.
            QCOMPARE(rig.fake.lastVanishTable, &Wtable1080p[0]);
            QCOMPARE(rig.fake.lastAdas["adas-default-horz-view-angle"], std::string("0"));
            QCOMPARE(rig.fake.lastAdas["adas-gsensor-enabled"], std::string("1"));
        }
    }

    void startWhileRecordingChangesNothing() {
        Rig rig;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        // The started report moves the watchdog from its short start guard to the long running
        // interval, which the last check of this test needs to see untouched.
        rig.ctrl.CallObserverSignal(CB_REC_STARTED, 0, 0, 0);
        rig.drain();
        rig.fake.takeLog();
        // Set by hand so that the second start finds a recording under way. It asks once, returns
        // -1 and makes no other call: no sensor, preview or layout command reaches a running
        // recording.
        rig.fake.recording = true;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), -1);
        QCOMPARE(rig.fake.takeLog(), Calls{"isRecorderRecording()"});
        // The running recording keeps its 80-second guard; a 10-second start
        // guard here would reboot the board with a healthy recording.
        QVERIFY(rig.ctrl.m_pWatchdogTimer->isActive());
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(ACCON_WATCHDOG_TIMER)));
    }

    // The recorder's stop returns at once and closes the files on its own
    // threads: a start asked for meanwhile is not made on top of it, but when
    // the stop's report comes; a stop before that report cancels it.
    void startAfterStopWaitsForTheStopReport() {
        Rig rig;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        rig.drain();
        rig.ctrl.StopRecordAndPreview();
        rig.fake.takeLog();
        // The 0 means that the start was accepted, not that it was made: startRecording is absent
        // from the log until the drain below has handled the stop's report.
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        QCOMPARE(rig.fake.count("startRecording"), 0);
        rig.drain();
        QCOMPARE(rig.fake.count("startRecording"), 1);

        // Stop, start, stop before any report is handled: the second stop withdraws the waiting
        // start, so the reports that follow must not bring a recording back.
        rig.ctrl.StopRecordAndPreview();
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        rig.ctrl.StopRecordAndPreview();
        rig.fake.takeLog();
        rig.drain();
        QCOMPARE(rig.fake.count("startRecording"), 0);
        // With no stop under way a start goes at once.
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        QCOMPARE(rig.fake.count("startRecording"), 1);

        // A fault that ends the recording while the stop runs reports the end
        // in its place: the start waits for no other report.
        rig.fake.recObserver.reset();
        rig.ctrl.StopRecordAndPreview();
        rig.fake.takeLog();
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        rig.ctrl.CallObserverSignal(CB_REC_STOPPED, quenor::kRecordingStoppedAfterError, 0, 0);
        rig.drain();
        QCOMPARE(rig.fake.count("startRecording"), 1);
    }

    // Reports still queued when a screen stopped recording are handled, but
    // none of them arms the watchdog until the live view restarts recording.
    void queuedReportsAfterScreenStopLeaveWatchdogOff_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("started") << int(CB_REC_STARTED);
        QTest::newRow("new file") << int(CB_REC_FILE_CHANGED);
        QTest::newRow("event clip") << int(CB_REC_EVT_STARTED);
        QTest::newRow("motion clip") << int(CB_REC_MOT_STARTED);
    }
    void queuedReportsAfterScreenStopLeaveWatchdogOff() {
        QFETCH(int, code);
        Rig rig;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        // Queued ahead of the stop and handled after it, as happens when the library reports just
        // before the user opens another screen. Handled normally, it would arm the watchdog with
        // no recording left to re-arm it.
        rig.ctrl.CallObserverSignal(code, 0, 0, 0);
        // Must be true before the queue is drained, and is cleared again below before the restart.
        g_ShData.bScreenStopRec = true;
        rig.ctrl.StopRecordAndPreview();
        rig.drain();
        QVERIFY(!rig.ctrl.m_pWatchdogTimer->isActive());

        g_ShData.bScreenStopRec = false;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        // The counterpart: the same code in a recording that runs again does arm the watchdog, so
        // the check above does not pass merely because the code has no effect on the timer.
        rig.ctrl.CallObserverSignal(code, 0, 0, 0);
        rig.drain();
        QVERIFY(rig.ctrl.m_pWatchdogTimer->isActive());
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(ACCON_WATCHDOG_TIMER)));
    }

    void failedStartStopsPreview_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<Calls>("tail");
        // Just the end of the log is listed. After the refused start the steps are taken back:
        // sensor power, motion detection if parked, ADAS, and last the preview, which leaves its
        // container before it is stopped.
        QTest::newRow("ACC on") << true
                                << Calls{"startRecording(recorder,observer,parking=0)", "SetGSensorPower(0,3)",
                                         "previewIsRunning()", "previewEnableADAS(0)", "previewIsRunning()",
                                         "fixedRemove(fixed,preview)", "previewStop()"};
        QTest::newRow("ACC off") << false
                                 << Calls{"startRecording(recorder,observer,parking=1)", "SetGSensorPower(0,3)",
                                          "previewEnableMotionDetect(0)", "previewIsRunning()",
                                          "previewEnableADAS(0)", "previewIsRunning()", "fixedRemove(fixed,preview)",
                                          "previewStop()"};
    }
    void failedStartStopsPreview() {
        QFETCH(bool, acc);
        QFETCH(Calls, tail);
        g_Log.bACC = acc;
        Rig rig;
        rig.fake.results["startRecording"] = quenor::kRecordingErrorStorageAccess;
        // The recorder's own error code is expected back, not a general -1, so a caller can tell a
        // card problem from other failures.
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), int(quenor::kRecordingErrorStorageAccess));
        const Calls log = rig.fake.takeLog();
        // The calls before these are the ordinary start and are covered by startRecordAndPreview.
        // Taking the last tail.size() entries also proves that nothing follows the previewStop.
        QCOMPARE(log.mid(log.size() - tail.size()), tail);
        QVERIFY(rig.ctrl.m_bRecordFault);
        QVERIFY(!rig.ctrl.m_bMotionDetect);
        // The watchdog armed at the start reboots the board when nothing recovers.
        QVERIFY(rig.ctrl.m_pWatchdogTimer->isActive());
    }

    // The recorder starts its encoders and cameras on its own threads: a
    // failure there comes as an error report after the start call returned,
    // and the controller handles it as a start that failed. Once the user
    // stopped that recording, it is only its end.
    void startFailureReportedLaterIsAFailedStart_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("stoppedFirst");
        QTest::addColumn<Calls>("calls");
        const Calls failedOn = {"SetGSensorPower(0,3)", "previewIsRunning()",         "previewEnableADAS(0)",
                                "previewIsRunning()",   "fixedRemove(fixed,preview)", "previewStop()"};
        const Calls failedOff = {"SetGSensorPower(0,3)", "previewEnableMotionDetect(0)",
                                 "previewIsRunning()",   "previewEnableADAS(0)",
                                 "previewIsRunning()",   "fixedRemove(fixed,preview)",
                                 "previewStop()"};
        QTest::newRow("encoder, ACC on") << true << int(quenor::kRecordingErrorEncoder) << false << failedOn;
        QTest::newRow("camera, ACC off")
            << false << int(quenor::kRecordingErrorNoSource) << false << failedOff;
        // After a stop by the user the preview and the sensor are already off, so the late error
        // has nothing to undo, raises no fault and expects an empty list.
        QTest::newRow("encoder after a stop")
            << true << int(quenor::kRecordingErrorEncoder) << true << Calls();
    }
    void startFailureReportedLaterIsAFailedStart() {
        QFETCH(bool, acc);
        QFETCH(int, error);
        QFETCH(bool, stoppedFirst);
        QFETCH(Calls, calls);
        g_Log.bACC = acc;
        Rig rig;
        // With this set, the fake's stop does not report its end by itself; endRecording delivers
        // the report with a chosen reason, which lets the test decide what ends the recording and
        // when.
        rig.fake.stopDrains = true;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        QVERIFY(!rig.ctrl.m_bRecordFault);
        if (stoppedFirst)
            rig.ctrl.StopRecordAndPreview();
        rig.fake.takeLog();
        rig.fake.endRecording(quenor::media_report_reason_t(error));
        rig.drain();
        Calls log = rig.fake.takeLog();
        // The LED call that can come with the end of a recording is not the subject here and is
        // taken out, which leaves the steps that undo the start.
        log.removeAll("SetBlinkLED(1,0,1000,1,1,1000)");
        QCOMPARE(log, calls);
        QCOMPARE(rig.ctrl.m_bRecordFault, !stoppedFirst);
        QVERIFY(rig.ctrl.IsRecorderStopped());
        // The watchdog armed at the start reboots the board when nothing recovers.
        if (!stoppedFirst)
            QVERIFY(rig.ctrl.m_pWatchdogTimer->isActive());
    }

    // A fault while the stop drains (a card error as the last file closes)
    // ends the recording with its own report: the start asked for meanwhile
    // is made on that report, after it, and taken.
    void faultWhileTheStopDrainsStartsTheDeferredRecording_data() {
        QTest::addColumn<int>("error");
        QTest::newRow("card full") << int(quenor::kRecordingErrorStorageFull);
        QTest::newRow("card not writable") << int(quenor::kRecordingErrorStorageAccess);
        QTest::newRow("no fault") << int(quenor::kReasonNone);
    }
    void faultWhileTheStopDrainsStartsTheDeferredRecording() {
        QFETCH(int, error);
        Rig rig;
        rig.fake.stopDrains = true;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        rig.ctrl.CallObserverSignal(CB_REC_STARTED, 0, 0, 0);
        rig.drain();
        rig.ctrl.StopRecordAndPreview();
        rig.fake.takeLog();
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        // The queue is drained while the old recording is still closing. No end was reported, so
        // the deferred start must still be waiting afterwards.
        rig.drain();
        QCOMPARE(rig.fake.count("startRecording"), 0);

        // Delivers the end with the reason of the row; the plain end without a fault is the
        // comparison case. The report is merely queued here, and the controller acts on it in its
        // own tick, as the two counts around the drain show.
        rig.fake.endRecording(quenor::media_report_reason_t(error));
        QCOMPARE(rig.fake.count("startRecording"), 0); // not before the report is handled
        rig.drain();
        QCOMPARE(rig.fake.count("startRecording"), 1);
        // A counted startRecording call alone would not tell whether the recorder accepted it. If
        // the controller started before the old recording had ended, the call would be made and
        // refused.
        QVERIFY2(rig.fake.recording, "the deferred start was refused");
        QVERIFY(!rig.ctrl.IsRecorderStopped());
        // The restarted recording must count as an ordinary one again: its started report brings
        // the watchdog to the long interval.
        rig.ctrl.CallObserverSignal(CB_REC_STARTED, 0, 0, 0);
        rig.drain();
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(ACCON_WATCHDOG_TIMER)));
    }

    void shutdownStartsNothing_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("previewRuns");
        QTest::newRow("ACC on") << true << false;
        QTest::newRow("ACC off") << false << false;
        // With the preview already up there is no previewStart to hold back, so this row shows
        // that the recording start is held back on its own account.
        QTest::newRow("preview already running") << true << true;
    }
    void shutdownStartsNothing() {
        QFETCH(bool, acc);
        QFETCH(bool, previewRuns);
        g_Log.bACC = acc;
        Rig rig;
        rig.fake.previewRunning = previewRuns;
        // Set after the set-up, as at a shutdown in the middle of a run. The return value is left
        // unchecked; what counts is that neither preview nor recording is started.
        g_SystemFn.bSystemDestory = true;
        rig.ctrl.StartRecordAndPreview();
        QCOMPARE(rig.fake.count("previewStart"), 0);
        QCOMPARE(rig.fake.count("startRecording"), 0);
    }

    void stopEndsClipsThenRecording() {
        g_Log.bACC = false;
        Rig rig;
        rig.ctrl.StartRecordAndPreview();
        // Both clips are marked as running, though in use they may exclude each other, so that one
        // run passes through both stop branches.
        rig.fake.eventRec = rig.fake.motionRec = true;
        rig.ctrl.m_nRecMode = 4;
        rig.fake.takeLog();
        QCOMPARE(rig.ctrl.StopRecordAndPreview(), 0);
        // The preview goes first, then the event clip, then the motion clip, and the continuous
        // recording last. A clip is asked for before it is stopped, so without a running clip its
        // stop call would be missing.
        const Calls expected = {"SetGSensorPower(0,3)",   "previewEnableMotionDetect(0)",
                                "previewIsRunning()",     "previewEnableADAS(0)",
                                "previewIsRunning()",     "fixedRemove(fixed,preview)",
                                "previewStop()",          "isEventRecording()",
                                "stopEventRecording()",   "isMotionRecording()",
                                "stopMotionRecording()",  "stopRecording()"};
        QCOMPARE(rig.fake.takeLog(), expected);
        // The event mode 4 set above must fall back to 0. bRecordStopped is what keeps texts and
        // stream data away from the recorder until the next start, as textAndStreamData shows.
        QCOMPARE(rig.ctrl.m_nRecMode, 0);
        QVERIFY(g_Log.bRecordStopped);
        QVERIFY(!rig.ctrl.m_pWatchdogTimer->isActive());
    }

    void stopWithoutRecorder() {
        CFakeCalls fake;
        // The recorder's creation gives null. StopRecord has to notice this before it makes any
        // library call, so -1 and an empty log are expected.
        fake.createNullRecorder = true;
        CQuenorCtrl ctrl;
        ctrl.SetCalls(&fake);
        ctrl.InitRecord();
        ctrl.CreateOject();
        fake.takeLog();
        QCOMPARE(ctrl.StopRecord(), -1);
        QVERIFY(fake.takeLog().isEmpty());
    }

    void oneChannelRecordsFrontOnly() {
        g_SettingInfo.m_nVideo_Channel = 1;
        // Layout 2 shows both cameras and cannot hold with one. The start puts the stored setting
        // back to 0 and shows the front alone, and the front gets the full 12582912 in place of
        // the 10485760 it has beside a rear camera.
        g_SettingInfo.m_nPIPmode = 2;
        Rig rig;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        QVERIFY(!rig.ctrl.m_bEnableRearCam);
        QCOMPARE(g_SettingInfo.m_nPIPmode, 0);
        const Calls log = rig.fake.takeLog();
        QVERIFY(log.contains("enableRearCameraRecording(0)"));
        QVERIFY(log.contains("previewSwapSurfaces(0,-1)"));
        QCOMPARE(rig.fake.lastHeader.right(4), QByteArray("CH:1"));
        QCOMPARE(rig.fake.lastRecorderChange["front-bitrate"], std::string("12582912"));
    }

    void startPreview() {
        Rig rig;
        // The preview alone, without a recording. When it fails, the first watchdog keeps running
        // and can still reboot the board; when it succeeds, the watchdog is stopped, because no
        // recording sends the reports that would re-arm it.
        rig.fake.results["previewStart"] = -1;
        QCOMPARE(rig.ctrl.StartPreview(), -1);
        // A failed start leaves the watchdog armed.
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(ACCON_FIRST_WATCHDOG_TIMER)));
        QVERIFY(rig.ctrl.m_pWatchdogTimer->isActive());
        rig.fake.results.clear();
        rig.fake.takeLog();
        QCOMPARE(rig.ctrl.StartPreview(), 0);
        QCOMPARE(rig.fake.takeLog(),
                 Calls({"previewIsRunning()", "fixedPut(fixed,preview,0,0)", "previewStart()", "previewIsRunning()",
                        "previewEnableADAS(0)"}) +
                     layoutCalls(0));
        QVERIFY(!rig.ctrl.m_pWatchdogTimer->isActive());
    }

    // One record per tick, each code's action.
    void queueHandling_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("param2");
        QTest::addColumn<int>("recMode");
        QTest::addColumn<int>("watchdog");
        QTest::addColumn<Calls>("calls");
        QTest::addColumn<bool>("fault");
        QTest::addColumn<bool>("reboot");
        // A mode that no row expects a handler to set, put in before the record is handled. A row
        // with "same" thus shows that the code leaves the recording mode alone, which 0 or 1 could
        // hide.
        const int same = 9;
        const Calls checkSd = {"SetSendMessage(EMC-CHECKSD)"};
        const Calls ledParked = {"SetBlinkLED(1,0,1000,1,1,1000)"};
        const Calls ledDriving = {"SetBlinkLED(1,1,1000,1,1,1000)"};
        const Calls ledClip = {"SetBlinkLED(1,1,1000,1,1,300)"};
        // Watchdog lengths are written out in milliseconds here, apart from the constants: 80000
        // is 80 seconds with ACC on, 43800000 is 12 hours and 10 minutes with ACC off. A 0 means
        // the timer must not run. The started report also sets the mode, 1 driving and 2 parked.
        QTest::newRow("0 started, ACC on") << true << 0 << 0 << 0 << 1 << 80000 << ledDriving << false << false;
        QTest::newRow("0 started, ACC off") << false << 0 << 0 << 0 << 2 << 43800000 << ledParked << false << false;
        // The reason decides what a stop means: 409 raises the fault and asks for a card check,
        // while a requested stop just sets the LED back. Neither arms the watchdog.
        QTest::newRow("1 stopped 409") << true << 1 << 409 << 0 << same << 0 << checkSd << true << false;
        QTest::newRow("1 stopped on request") << true << 1 << 1 << 0 << same << 0 << ledParked << false << false;
        QTest::newRow("2 new file, ACC on") << true << 2 << 0 << 0 << same << 80000 << Calls() << false << false;
        QTest::newRow("2 new file, ACC off") << false << 2 << 0 << 0 << same << 43800000 << Calls() << false << false;
        QTest::newRow("3 error 409") << true << 3 << 409 << 0 << same << 0 << checkSd << true << false;
        QTest::newRow("3 error 403") << true << 3 << 403 << 0 << same << 0 << checkSd << true << false;
        // 411 is the media-data timeout. It reboots here because init() has removed the note of an
        // earlier reboot; 413 in the next row is an error too, but without any action.
        QTest::newRow("3 error 411") << true << 3 << 411 << 0 << same << 0 << Calls() << false << true;
        QTest::newRow("3 error 413") << true << 3 << 413 << 0 << same << 0 << Calls() << false << false;
        // A running clip shows in the faster LED, 300 in place of 1000 in the last argument. An
        // event clip sets mode 4, whereas a motion clip keeps the parked mode 2. Both arm the
        // watchdog for the current ACC state.
        QTest::newRow("5 event started") << true << 5 << 0 << 0 << 4 << 80000 << ledClip << false << false;
        QTest::newRow("7 motion started") << false << 7 << 0 << 0 << 2 << 43800000 << ledClip << false << false;
        // A clip that did not start changes no mode, LED or watchdog.
        QTest::newRow("5 event not started 409") << true << 5 << 409 << 0 << same << 0 << Calls() << false << false;
        QTest::newRow("7 motion not started 403") << false << 7 << 403 << 0 << same << 0 << Calls() << false << false;
        // The end of a clip returns to the mode and LED of the ACC state, but does not arm the
        // watchdog, which belongs to the continuous recording.
        QTest::newRow("6 event done, ACC on") << true << 6 << 2 << 0 << 1 << 0 << ledDriving << false << false;
        QTest::newRow("6 event done, ACC off") << false << 6 << 2 << 0 << 2 << 0 << ledParked << false << false;
        QTest::newRow("8 motion done, ACC off") << false << 8 << 2 << 0 << 2 << 0 << ledParked << false << false;
        QTest::newRow("10 motion value 0") << false << 10 << 0 << 0 << same << 0 << Calls() << false << false;
        QTest::newRow("11 play started") << true << 11 << 0 << 0 << same << 0 << Calls() << false << false;
        QTest::newRow("16 no sound output") << true << 16 << 516 << 0 << same << 0 << Calls{"SetSoundInActive()"}
                                            << false << false;
        QTest::newRow("4 unknown") << true << 4 << 0 << 0 << same << 0 << Calls() << false << false;
    }
    void queueHandling() {
        QFETCH(bool, acc);
        QFETCH(int, code);
        QFETCH(int, err);
        QFETCH(int, param2);
        QFETCH(int, recMode);
        QFETCH(int, watchdog);
        QFETCH(Calls, calls);
        QFETCH(bool, fault);
        QFETCH(bool, reboot);
        g_Log.bACC = acc;
        Rig rig;
        rig.ctrl.m_nRecMode = 9;
        // The third argument is 1 in all rows; for the 411 row it is the camera that gave no data.
        rig.ctrl.CallObserverSignal(code, err, 1, param2);
        QCOMPARE(rig.ctrl.ObserverCBSlot(), 0);
        QCOMPARE(rig.ctrl.m_nRecMode, recMode);
        // The set-up leaves the timer off, so an active timer after this one tick was armed by the
        // record.
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->isActive(), watchdog != 0);
        if (watchdog)
            QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(watchdog)));
        QCOMPARE(rig.fake.takeLog(), calls);
        QCOMPARE(rig.ctrl.m_bRecordFault, fault);
        QCOMPARE(rebooted(), reboot);
    }

    // A media-data timeout (the recorder restarted the camera's capture and
    // it stayed silent) reboots the board once: another one within ten
    // minutes of that reboot does not, and a start in that time records
    // without a dead rear camera, and says so. The wall clock is driven.
    void deadCameraRebootsOnceInTenMinutes_data() {
        QTest::addColumn<int>("before");        // camera of the reboot before, -1 for none
        QTest::addColumn<qint64>("ago");        // seconds since it, at the start and the timeout
        QTest::addColumn<bool>("rearRecorded"); // by the start
        QTest::addColumn<bool>("reboot");       // for the rear camera's timeout
        QTest::newRow("first timeout") << -1 << qint64(0) << true << true;
        QTest::newRow("rear dead 1 s before") << 1 << qint64(1) << false << false;
        QTest::newRow("rear dead 599 s before") << 1 << qint64(599) << false << false;
        // The edge of the window: at 599 seconds the earlier reboot still counts, at exactly 600
        // it does not.
        QTest::newRow("rear dead 600 s before") << 1 << qint64(600) << true << true;
        // The two decisions differ here. A front camera's note gives no reason to drop the rear
        // one, so the start records it; yet the rear camera's timeout does not reboot, because the
        // ten minutes hold for the board and not per camera.
        QTest::newRow("front dead 10 s before") << 0 << qint64(10) << true << false;
        // The clock went back past the note: it is not taken for recent.
        QTest::newRow("note ahead of the clock") << 1 << qint64(-5) << true << true;
    }
    void deadCameraRebootsOnceInTenMinutes() {
        QFETCH(int, before);
        QFETCH(qint64, ago);
        QFETCH(bool, rearRecorded);
        QFETCH(bool, reboot);
        // Static, because the lambda given to setClock captures nothing. The time is fixed for the
        // whole row, so start and timeout see the same age.
        static qint64 s_now;
        s_now = 1800000000;
        deadcamera::setClock([] { return s_now; });
        // The note is the camera number, a space, the time in seconds and a line end. The row of
        // 599 seconds writes "1 1799999401". A row with -1 writes nothing and starts from the
        // empty state init() left.
        if (before >= 0)
            m_root.write(QStringLiteral("/data/DeadCamera"),
                         QByteArray::number(before) + ' ' + QByteArray::number(s_now - ago) + '\n');
        g_Log.bDebugMode = true;
        StdoutCapture out;
        Rig rig;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        QCOMPARE(rig.ctrl.m_bEnableRearCam, rearRecorded);
        QVERIFY(rig.fake.takeLog().contains(QStringLiteral("enableRearCameraRecording(%1)").arg(int(rearRecorded))));
        // A left-out rear camera must also show in the header as one channel; otherwise the file
        // would announce a picture it does not contain.
        QCOMPARE(rig.fake.lastHeader.right(4), QByteArray(rearRecorded ? "CH:2" : "CH:1"));
        rig.ctrl.m_RecObserver->onError(nullptr, quenor::kRecordingErrorMediaDataTimeout, 1);
        QCOMPARE(rig.ctrl.ObserverCBSlot(), 0);
        QCOMPARE(rebooted(), reboot);
        // The text is taken and the two globals are put back before the remaining checks, so a
        // failure among those does not pass debug mode or the fixed clock on to later tests.
        const QByteArray text = out.text();
        g_Log.bDebugMode = false;
        deadcamera::setClock(nullptr);
        QCOMPARE(text.contains("rear camera left out: it gave no picture before the last reboot"), !rearRecorded);
        QCOMPARE(text.contains("camera 1 gave no picture again: no second reboot"), !reboot);
        if (reboot) {
            // The reboot is noted for the next start, with the camera and the time.
            QCOMPARE(m_root.read(QStringLiteral("/data/DeadCamera")), QByteArray("1 1800000000\n"));
        }
    }

    void clipReportsTakeConsecutiveTicks() {
        StdoutCapture out;
        Rig rig;
        rig.ctrl.m_RecObserver->onEventRecordingStarted(nullptr, quenor::kReasonNone, "/mnt/extsd/EVENT/EVT_x.avi");
        rig.ctrl.m_RecObserver->onEventRecordingCompleted(nullptr, quenor::kRecordingCompleted,
                                                          "/mnt/extsd/EVENT/EVT_x.avi");
        // Start and end are queued back to back, yet take two ticks: after the first the mode is
        // 4, after the second it is 1 again. Handling both in one tick would skip the clip's mode
        // and LED altogether.
        rig.ctrl.ObserverCBSlot();
        QCOMPARE(rig.ctrl.m_nRecMode, 4);
        rig.ctrl.ObserverCBSlot();
        QCOMPARE(rig.ctrl.m_nRecMode, 1);
        rig.fake.takeLog();
        // A third tick finds the queue empty and must leave the mode alone and make no call.
        rig.ctrl.ObserverCBSlot();
        QCOMPARE(rig.ctrl.m_nRecMode, 1);
        QVERIFY(rig.fake.takeLog().isEmpty());
        QVERIFY(out.text().contains("onEventRecordingStarted Event Recording started @ "
                                    "\"/mnt/extsd/EVENT/EVT_x.avi\".\r\n"));
    }

    void observerLines() {
        StdoutCapture out;
        Rig rig;
        rig.ctrl.m_RecObserver->onStopped(nullptr, quenor::kRecordingErrorStorageFull, 0);
        rig.ctrl.m_RecObserver->onError(nullptr, quenor::kRecordingErrorMediaDataTimeout, 1);
        // Duration and current position are in microseconds, so this is 1.25 seconds into a file
        // of 5 seconds.
        rig.ctrl.m_PlayerObserver->onPaused(nullptr, quenor::media_info_t{5000000, 1250000});
        rig.ctrl.m_PlayerObserver->onFileChanged(nullptr, "/mnt/extsd/DRIVING/REC_1.avi");
        const QByteArray text = out.text();
        QVERIFY(text.contains(QByteArray("onStopped Recording stopped, reason: 409(") +
                              quenor::mediaReportReasonString(409) + ")\r\n"));
        QVERIFY(text.contains("Recording error, reason: 411("));
        QVERIFY(text.contains("Paused duration 5000000 usec, current 1250000 usec\r\n"));
        QVERIFY(text.contains("File changed, file path \"/mnt/extsd/DRIVING/REC_1.avi\"\r\n"));
        // Pause and file change of the player leave no record.
        QCOMPARE(rig.ctrl.PendingCallbacks(), 2);
    }

    // Both reboots of the controller keep what the next start needs: the
    // settings and the parking time, or a parked board that keeps rebooting
    // would never reach its parking power-off.
    void rebootsSaveSettingsAndParkingTime_data() {
        QTest::addColumn<bool>("watchdog"); // else the camera's media-data timeout
        QTest::newRow("watchdog expiry") << true;
        QTest::newRow("media-data timeout") << false;
    }
    void rebootsSaveSettingsAndParkingTime() {
        QFETCH(bool, watchdog);
        g_SettingInfo.m_strSetupFile = QStringLiteral("/mnt/extsd/setup.cfg");
        // Loading the defaults may set fields this class fixes for its tests, hence resetWorld
        // after it and not before.
        g_SettingInfo.LoadDefaultSetup();
        resetWorld(true);
        Rig rig;
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(ACCON_FIRST_WATCHDOG_TIMER)));
        rig.ctrl.m_RecObserver->onStarted(nullptr, "/mnt/extsd/DRIVING/REC_a.avi");
        rig.ctrl.ObserverCBSlot();
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(ACCON_WATCHDOG_TIMER)));
        QVERIFY(rig.ctrl.m_pWatchdogTimer->isActive());
        // Parked for 2.5 s on top of 1234 ms already saved.
        FakeClock clock;
        // The parked span runs from 5000 to 7500, which is 2500 ms. With the 1234 already stored,
        // the file must read 3734.
        FakeClock::set(5000);
        rig.ctrl.m_ParkingElapsed.start();
        FakeClock::set(7500);
        g_SettingInfo.m_nParkingElapsed = 1234;
        // The settings in force reach the card again before the reboot.
        m_root.remove(QStringLiteral("/mnt/extsd/setup.cfg"));
        QVERIFY(!g_SettingInfo.m_SetupLines.isEmpty());
        // The expected file is built from the lines in memory, joined by line feeds with one more
        // at the end. The check above makes sure the list is not empty, or the comparison would
        // say little.
        const QByteArray settings = g_SettingInfo.m_SetupLines.join(QLatin1Char('\n')).toLatin1() + '\n';
        if (watchdog) {
            // No second file: the armed watchdog runs out once.
            QVERIFY(fireStarted(rig.ctrl.m_pWatchdogTimer, int(timescale::scaled(ACCON_WATCHDOG_TIMER))));
        } else {
            rig.ctrl.m_RecObserver->onError(nullptr, quenor::kRecordingErrorMediaDataTimeout, 0);
            rig.ctrl.ObserverCBSlot();
        }
        // Stopped before the wait below, which runs the event loop: a second expiry there would
        // add another reboot command and break the check for exactly one.
        rig.ctrl.m_pWatchdogTimer->stop();
        QTRY_VERIFY(rebooted());
        QCOMPARE(m_root.commands(), QStringList{"reboot -f"});
        QCOMPARE(m_root.read(QStringLiteral("/mnt/extsd/setup.cfg")), settings);
        // 1234 + 2500 = 3734; trimmed, so that a line end in the file does not matter.
        QCOMPARE(m_root.read(QStringLiteral("/mnt/extsd/ElapsedTime")).trimmed(), QByteArray("3734"));
        // Saved time is counted once: a second save adds only what came after.
        FakeClock::set(8500);
        rig.ctrl.SaveBeforeReboot();
        QCOMPARE(m_root.read(QStringLiteral("/mnt/extsd/ElapsedTime")).trimmed(), QByteArray("4734"));
        rig.ctrl.m_ParkingElapsed.invalidate();
    }

    void parkingMotionStartsClip_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("eventRunning");
        QTest::addColumn<int>("starts");
        QTest::newRow("parked") << false << false << 1;
        QTest::newRow("parked during an event clip") << false << true << 0;
        QTest::newRow("driving") << true << false << 0;
    }
    void parkingMotionStartsClip() {
        QFETCH(bool, acc);
        QFETCH(bool, eventRunning);
        QFETCH(int, starts);
        g_Log.bACC = acc;
        Rig rig;
        rig.ctrl.StartRecordAndPreview();
        // Set after the start and before the motion report, so that the controller finds an event
        // clip running when it handles the record.
        rig.fake.eventRec = eventRunning;
        rig.ctrl.m_nRecMode = 9;
        rig.fake.takeLog();
        // The last argument is the motion value. At 37 a parked car starts a clip; the row "motion
        // value 0" in queueHandling_data shows that 0 does not.
        rig.ctrl.CallObserverSignal(CB_PREVIEW_MOTION, 0, 1, 37);
        rig.ctrl.ObserverCBSlot();
        QCOMPARE(rig.fake.count("startMotionRecording"), starts);
        if (starts) {
            // The mode is 2 as soon as the record is handled, without waiting for the recorder's
            // started report. The clip's name ends in _2 and its header in CH:2, since both
            // cameras are recorded.
            QCOMPARE(rig.ctrl.m_nRecMode, 2);
            QVERIFY2(QRegularExpression("^/mnt/extsd/PARKING/MDI_\\d{8}_\\d{6}_2\\.avi$")
                         .match(rig.fake.lastClipPath)
                         .hasMatch(),
                     qPrintable(rig.fake.lastClipPath));
            QCOMPARE(rig.fake.lastHeader.right(4), QByteArray("CH:2"));
        }
    }

    void motionClipRefusedWhileDriving() {
        Rig rig;
        // Refused by the ACC state before the library is asked anything, hence the empty log.
        QCOMPARE(rig.ctrl.StartMotionRec(), -1);
        QVERIFY(rig.fake.takeLog().isEmpty());
    }

    void eventClip_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("ret");
        QTest::addColumn<int>("counted");
        QTest::newRow("driving") << true << false << 0 << 0 << 0;
        // g_Log.m_nEvtFileNum counts clips made while parked: the same successful clip gives 1
        // here and 0 in the driving row. A clip that is refused, by the controller or by the
        // recorder, is not counted.
        QTest::newRow("parked") << false << false << 0 << 0 << 1;
        QTest::newRow("clip already running") << false << true << 0 << -1 << 0;
        QTest::newRow("refused by the recorder") << false << false << -1 << -1 << 0;
    }
    void eventClip() {
        QFETCH(bool, acc);
        QFETCH(bool, running);
        QFETCH(int, result);
        QFETCH(int, ret);
        QFETCH(int, counted);
        g_Log.bACC = acc;
        Rig rig;
        rig.ctrl.StartRecordAndPreview();
        rig.fake.eventRec = running;
        rig.fake.results["startEventRecording"] = result;
        rig.ctrl.m_nRecMode = 1;
        QCOMPARE(rig.ctrl.StartEventRec(), ret);
        QCOMPARE(g_Log.m_nEvtFileNum, counted);
        // With a clip running the recorder is not even asked. In the refused row it is asked once
        // and answers -1, so mode and count must be as before the attempt.
        QCOMPARE(rig.fake.count("startEventRecording"), running ? 0 : 1);
        // A clip the recorder refused leaves the live view in its recording mode.
        QCOMPARE(rig.ctrl.m_nRecMode, ret == 0 ? 4 : 1);
        if (!running) {
            QVERIFY(QRegularExpression("^/mnt/extsd/EVENT/EVT_\\d{8}_\\d{6}_2\\.avi$")
                        .match(rig.fake.lastClipPath)
                        .hasMatch());
            QCOMPARE(rig.fake.lastHeader.right(4), QByteArray("CH:2"));
        }
    }

    // A clip the recorder took on but whose file it could not make (no room,
    // a folder it cannot make) is reported by its start report: the start is
    // taken back, the mode from before it and the parked count without it.
    void eventClipStartReport_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("recMode");
        QTest::addColumn<int>("counted");
        const int full = quenor::kRecordingErrorStorageFull;
        QTest::newRow("started, driving") << true << 1 << 0 << 4 << 0;
        QTest::newRow("started, parked") << false << 2 << 0 << 4 << 1;
        QTest::newRow("card full, driving") << true << 1 << full << 1 << 0;
        QTest::newRow("file not made, parked") << false << 2 << int(quenor::kRecordingErrorStorageAccess) << 2 << 0;
        // Started while an earlier clip that did not start still showed event mode.
        QTest::newRow("card full, event mode before") << true << 4 << full << 1 << 0;
    }
    void eventClipStartReport() {
        QFETCH(bool, acc);
        QFETCH(int, before);
        QFETCH(int, reason);
        QFETCH(int, recMode);
        QFETCH(int, counted);
        g_Log.bACC = acc;
        Rig rig;
        rig.ctrl.StartRecordAndPreview();
        // Stands for the state just before the clip; set after the start of the recording, so that
        // the start cannot overwrite it.
        rig.ctrl.m_nRecMode = before;
        QCOMPARE(rig.ctrl.StartEventRec(), 0);
        // The recorder no longer counts a clip that did not start.
        rig.fake.eventRec = reason == 0;
        StdoutCapture out;
        g_Log.bDebugMode = true;
        // StartEventRec has already set mode 4 and, when parked, counted the clip. A reason other
        // than 0 takes both back: "file not made, parked" goes from 4 to 2 and from a count of 1
        // to 0.
        rig.ctrl.m_RecObserver->onEventRecordingStarted(nullptr, quenor::media_report_reason_t(reason),
                                                        "/mnt/extsd/EVENT/EVT_x_2.avi");
        rig.ctrl.ObserverCBSlot();
        g_Log.bDebugMode = false;
        QCOMPARE(rig.ctrl.m_nRecMode, recMode);
        QCOMPARE(g_Log.m_nEvtFileNum, counted);
        if (reason != 0)
            QVERIFY(out.text().contains("Event clip not started, reason: " + QByteArray::number(reason)));
    }

    void layouts_data() {
        QTest::addColumn<bool>("rear");
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("rear camera: cycle") << true << 0 << QList<int>{1, 2, 0};
        QTest::newRow("no rear camera: back to front") << false << 2 << QList<int>{0, 1};
        QTest::newRow("unknown layout 3") << true << 3 << QList<int>{0};
    }
    void layouts() {
        QFETCH(bool, rear);
        QFETCH(int, from);
        QFETCH(QList<int>, steps);
        Rig rig;
        rig.ctrl.m_bEnableRearCam = rear;
        rig.ctrl.SetPreviewScreenMode(from);
        // The setting takes over the mode even for the unknown layout 3, although no call is made
        // for it; the next change of layout then leads from 3 to 0.
        QCOMPARE(g_SettingInfo.m_nPIPmode, from);
        QCOMPARE(rig.fake.takeLog(), layoutCalls(from));
        for (int mode : steps) {
            // One change per step, with setting and calls checked each time. Beginning at 0 with a
            // rear camera, this goes through 1 and 2 and back to 0.
            rig.ctrl.ChangePreviewScreen();
            QCOMPARE(g_SettingInfo.m_nPIPmode, mode);
            QCOMPARE(rig.fake.takeLog(), layoutCalls(mode));
        }
    }

    void defaultSurfaces() {
        Rig rig;
        rig.ctrl.DefaultPreviewer();
        rig.ctrl.DefaultPlayer();
        // The small picture is 240 by 160, half the 480 by 320 of the preview and player in both
        // directions. It is sized and aligned, then hidden, for preview and player alike.
        QCOMPARE(rig.fake.takeLog(),
                 Calls({"previewSetPIPSize(240,160)", "previewAlignPIPSurface(1,2)", "previewShowPIPSurface(0)",
                        "playerSetPIPSize(240,160)", "playerAlignPIPSurface(1,2)", "playerShowPIPSurface(0)"}));
    }

    void playListOrder_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("sorted");
        const QString a = "/mnt/extsd/EVENT/EVT_20240131_235959_2.avi";
        const QString b = "/mnt/extsd/DRIVING/REC_20240101_000001_1.avi";
        const QString c = "/mnt/extsd/PARKING/MDI_20231231_120000_2.avi";
        // Sorted by file name, EVT_ would come before REC_; by the time in the name, 1 January
        // comes before 31 January. In the next row the oldest file lies in PARKING, which an order
        // by whole path would put last.
        QTest::newRow("by date and time, not prefix") << QStringList{a, b} << QStringList{b, a};
        QTest::newRow("three") << QStringList{a, c, b} << QStringList{c, b, a};
        QTest::newRow("one file") << QStringList{a} << QStringList{a};
    }
    void playListOrder() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, sorted);
        g_ShData.m_RecFileList = files;
        g_ShData.RecFileSort();
        QCOMPARE(g_ShData.m_RecFileList, sorted);
    }

    void playListNavigation() {
        // An own object in place of the global one. The empty list comes first: asking for the
        // next file must give an empty path and not reach into the list.
        CSharedData d;
        QVERIFY(d.GetNextRecFilePath(true).isEmpty());
        d.m_RecFileList = QStringList{"/mnt/extsd/DRIVING/REC_20240101_000001_1.avi",
                                      "/mnt/extsd/DRIVING/REC_20240101_000101_2.avi",
                                      "/mnt/extsd/DRIVING/REC_20240101_000201_1.avi"};
        d.m_nPlayIndex = 0;
        QVERIFY(d.GetPrevRecFileName(true).isEmpty());
        QCOMPARE(d.GetCurrRecFileName(), QString("REC_20240101_000001_1"));
        // The argument tells whether to move: with false the next path is returned and the index
        // stays 0, with true the index goes along with it.
        QCOMPARE(d.GetNextRecFilePath(false), d.m_RecFileList[1]);
        QCOMPARE(d.m_nPlayIndex, 0);
        QCOMPARE(d.GetNextRecFilePath(true), d.m_RecFileList[1]);
        QCOMPARE(d.GetNextRecFilePath(true), d.m_RecFileList[2]);
        // At the last file there is no next one and no jump back to the first; the index stays at
        // 2, so stepping back from there gives entry 1.
        QVERIFY(d.GetNextRecFilePath(true).isEmpty());
        QCOMPARE(d.m_nPlayIndex, 2);
        QCOMPARE(d.GetPrevRecFileName(true), d.m_RecFileList[1]);
        QCOMPARE(d.m_nPlayIndex, 1);
        // The functions differ in what they return: this one gives the bare name without folder
        // and ending, while GetPrevRecFileName above gives the whole path despite its name. An
        // index past the end, 3 in a list of three, gives an empty text.
        QCOMPARE(d.GetRecFileName(1), QString("REC_20240101_000101_2"));
        QVERIFY(d.GetRecFileName(3).isEmpty());
        // An index the file list left stale reads no entry past the list.
        d.m_nPlayIndex = 7;
        QVERIFY(d.GetCurrRecFilePath().isEmpty());
        QVERIFY(d.GetPrevRecFileName(false).isEmpty());
    }

    void endOfFileChainsToNext() {
        Rig rig;
        g_ShData.m_RecFileList = QStringList{"/mnt/extsd/DRIVING/REC_20240101_000001_1.avi",
                                             "/mnt/extsd/DRIVING/REC_20240101_000101_2.avi"};
        g_ShData.m_nPlayIndex = 0;
        // The signals are caught with spies because the user interface, which would act on them,
        // is not part of this test.
        QSignalSpy finished(&rig.ctrl, &CQuenorCtrl::playfinish);
        QSignalSpy changed(&rig.ctrl, &CQuenorCtrl::ChangeFile);
        rig.ctrl.m_PlayerObserver->onStopped(nullptr, quenor::kPlayerEndOfFile, 0);
        rig.ctrl.ObserverCBSlot();
        // The end of file 0 starts file 1 with the same observer, so its end is reported as well
        // and the chain goes on. ChangeFile tells the interface, and the index moves along.
        QCOMPARE(rig.fake.takeLog(), Calls({"playerStart(/mnt/extsd/DRIVING/REC_20240101_000101_2.avi,observer)",
                                            "playerSwapVideoSurfaces(0,-1)"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(g_ShData.m_nPlayIndex, 1);
        // The last file ends: the player closes normally.
        rig.ctrl.m_PlayerObserver->onStopped(nullptr, quenor::kPlayerEndOfFile, 0);
        rig.ctrl.ObserverCBSlot();
        QCOMPARE(finished.count(), 1);
        // False means a normal end; playbackFailures expects true for an end caused by an error.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(rig.fake.takeLog().isEmpty());
        // A stop for another reason chains nothing.
        g_ShData.m_nPlayIndex = 0;
        // The index is back at 0, so a next file exists. That nothing starts is due to the reason
        // alone: the user asked for the stop.
        rig.ctrl.m_PlayerObserver->onStopped(nullptr, quenor::kRecordingStoppedByRequest, 0);
        rig.ctrl.ObserverCBSlot();
        QVERIFY(rig.fake.takeLog().isEmpty());
    }

    void playbackFailures() {
        Rig rig;
        QSignalSpy finished(&rig.ctrl, &CQuenorCtrl::playfinish);
        QSignalSpy changed(&rig.ctrl, &CQuenorCtrl::ChangeFile);
        // An empty path counts as nothing to do and not as a failure: 0, no library call and no
        // signal.
        QCOMPARE(rig.ctrl.StartPlayer(QString(), true), 0);
        QVERIFY(rig.fake.takeLog().isEmpty());
        rig.fake.results["playerStart"] = -1;
        // A start that fails announces the end with the error flag and sends no ChangeFile, so the
        // interface does not show a file that is not playing. An error reported later, during
        // playback, takes the same way below.
        QCOMPARE(rig.ctrl.StartPlayer("/mnt/extsd/EVENT/EVT_20240101_000001_1.avi", true), -1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(changed.count(), 0);
        rig.ctrl.m_PlayerObserver->onError(nullptr, quenor::kPlayerErrorMediaBroken, 0);
        rig.ctrl.ObserverCBSlot();
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
    }

    void playerControls() {
        Rig rig;
        // With nothing playing, the three controls succeed without passing a command on to the
        // library.
        QCOMPARE(rig.ctrl.StopPlayer(), 0);
        QCOMPARE(rig.ctrl.PausePlayer(), 0);
        QCOMPARE(rig.ctrl.ResumePlayer(), 0);
        QVERIFY(rig.fake.takeLog().isEmpty());
        rig.fake.playing = true;
        rig.ctrl.PausePlayer();
        rig.ctrl.ResumePlayer();
        rig.ctrl.StopPlayer();
        QCOMPARE(rig.fake.takeLog(), Calls({"playerPause()", "playerResume()", "playerStop()"}));
        // The number of video tracks is asked first. Unless the file has a second one, there is
        // nothing to swap and the log ends with the question.
        rig.ctrl.ChangePlayerScreen(false);
        QCOMPARE(rig.fake.takeLog(), Calls({"playerGetVideoTracks()"}));
        rig.fake.videoTracks = 2;
        rig.ctrl.ChangePlayerScreen(false);
        // With two tracks, false brings track 1 to the front and true brings back track 0.
        rig.ctrl.ChangePlayerScreen(true);
        QCOMPARE(rig.fake.takeLog(), Calls({"playerGetVideoTracks()", "playerSwapVideoSurfaces(1,-1)",
                                            "playerGetVideoTracks()", "playerSwapVideoSurfaces(0,-1)"}));
    }

    void textAndStreamData() {
        Rig rig;
        rig.ctrl.StartRecordAndPreview();
        rig.fake.takeLog();
        // Four bytes without a closing zero, so the pointer overload has to go by the length it is
        // given. Treating them as a C string would read past the array.
        const char motion[4] = {'$', 'M', '1', '2'};
        rig.ctrl.RecTextOSD(QStringLiteral("2024/01/31 12.4V"));
        // An empty text is handed on too and is not skipped, as the second entry of the log shows.
        rig.ctrl.RecTextOSD(QString());
        rig.ctrl.RecFileUserdataInfo(QStringLiteral("$GPRMC,1"));
        rig.ctrl.RecFileUserdataInfo(const_cast<char*>(motion), 4);
        // The number after the stream data is its length in bytes: "$GPRMC,1" has 8 characters,
        // the raw block has 4.
        QCOMPARE(rig.fake.takeLog(),
                 Calls({"setRecordingText(2,2024/01/31 12.4V,ts)", "setRecordingText(2,,ts)",
                        "addRecordingVideoStreamData($GPRMC,1,8,0)", "addRecordingVideoStreamData($M12,4,0)"}));

        // Stopped for another screen: silent until the live view takes over.
        rig.ctrl.StopRecordAndPreview();
        rig.fake.takeLog();
        rig.ctrl.RecTextOSD(QStringLiteral("x"));
        QVERIFY(rig.fake.takeLog().isEmpty());

        // Restarted without passing through the live view's page change (the
        // touch calibration does so): text and stream data come back.
        QCOMPARE(rig.ctrl.StartRecordAndPreview(), 0);
        rig.drain(); // the stop's report lets the start go
        rig.fake.takeLog();
        rig.ctrl.RecTextOSD(QStringLiteral("y"));
        rig.ctrl.RecFileUserdataInfo(QStringLiteral("$GPRMC,2"));
        QCOMPARE(rig.fake.takeLog(),
                 Calls({"setRecordingText(2,y,ts)", "addRecordingVideoStreamData($GPRMC,2,8,0)"}));
        rig.ctrl.StopRecordAndPreview();
        rig.drain();
        // Cleared by hand, so that the silence checked below comes from the fault and not from the
        // stop just made.
        g_Log.bRecordStopped = false;

        // A storage fault silences everything for the rest of the run.
        rig.ctrl.CallObserverSignal(CB_REC_STOPPED, quenor::kRecordingErrorStorageFull, 0, 0);
        rig.ctrl.ObserverCBSlot();
        // The restart is there to show that, unlike the silence after a stop, the one after a
        // storage fault is not lifted by a new start.
        rig.ctrl.StartRecordAndPreview();
        rig.fake.takeLog();
        rig.ctrl.RecTextOSD(QStringLiteral("x"));
        rig.ctrl.RecFileUserdataInfo(QStringLiteral("$GPRMC"));
        rig.ctrl.RecFileUserdataInfo(const_cast<char*>(motion), 4);
        QVERIFY(rig.fake.takeLog().isEmpty());
    }

    // Reports pass only after a second without any report, passed or
    // dropped; the clock is the test's, so each report stands just inside or
    // just outside the second.
    void motionReportsNeedASecondOfQuiet() {
        g_Log.bACC = false;
        // Placed before the Rig, so that the controller is built at time 0 and the first step at
        // 999 falls inside its first second.
        FakeClock clock;
        Rig rig;
        // No recording is started in this test, so the flag a parked start would set is set
        // directly.
        rig.ctrl.m_bMotionDetect = true;
        struct Step {
            qint64 at;
            int pending;
        };
        // The second column is the running total of queued records. 1998 is 999 ms after the
        // dropped report at 999 and is dropped; 2998 is 1000 ms after that and passes. 3997 comes
        // 999 ms after the last report and is dropped, and 4997 again passes, which makes two.
        const Step steps[] = {
            {999, 0},  // too soon after the controller started
            {1998, 0}, // the quiet counts from the dropped report
            {2998, 1}, // a full second after it
            {2998, 1}, // at once again: dropped
            {3997, 1}, {4997, 2},
        };
        for (const Step& step : steps) {
            FakeClock::set(step.at);
            rig.ctrl.m_PreviewObserver->onMotionDetected(1, 5);
            QVERIFY2(rig.ctrl.PendingCallbacks() == step.pending, qPrintable(QString::number(step.at)));
        }
        rig.ctrl.ObserverCBSlot();
        rig.ctrl.ObserverCBSlot();
        // Two records are handled but one clip is started: the second record arrives when the
        // first has already begun a clip.
        QCOMPARE(rig.fake.count("startMotionRecording"), 1);
    }

    // A lane sound holds the next one for three seconds; the report that
    // comes at the hold's last millisecond stays quiet.
    void laneWarnings() {
        FakeClock clock;
        Rig rig;
        g_SettingInfo.m_nADASSensitivity = 1;
        g_SettingInfo.m_nADASLaneAlram = 2;
        rig.fake.previewRunning = true;
        // Done without a full start, hence the preview marked as running above. The log is emptied
        // afterwards, so that the first comparison sees the sound alone.
        rig.ctrl.SetAdasEnabled(true);
        rig.fake.takeLog();
        quenor::ui::LaneInfo lane;
        // Sets the time, delivers one report and handles it at once, so each sound belongs to the
        // report before it. The last two arguments are the values for the left and the right line.
        const auto report = [&](qint64 at, unsigned char left, unsigned char right) {
            FakeClock::set(at);
            rig.ctrl.m_PreviewObserver->onAdasLane(0, lane, left, right);
            rig.ctrl.ObserverCBSlot();
        };
        // A left value sets m_nLaneWarn to 1, a right one to 2, and both 255 and 128 count as a
        // warning. The next report, exactly 3000 ms later, is still held, and it leaves the state
        // at 1 although it concerns the other line.
        report(10000, 255, 0);
        QCOMPARE(rig.fake.takeLog(), Calls({"PlaySound(112)"}));
        QCOMPARE(rig.ctrl.m_nLaneWarn, 1);
        report(13000, 0, 128);
        QCOMPARE(rig.fake.takeLog(), Calls());
        QCOMPARE(rig.ctrl.m_nLaneWarn, 1);
        // 3001 ms after the first sound the hold is over. The new hold begins here, so 16001 is
        // quiet and 16002 sounds.
        report(13001, 0, 128);
        QCOMPARE(rig.fake.takeLog(), Calls({"PlaySound(112)"}));
        QCOMPARE(rig.ctrl.m_nLaneWarn, 2);
        // The hold counts from the last sound, not from the quiet report.
        report(16001, 128, 0);
        QCOMPARE(rig.fake.takeLog(), Calls());
        report(16002, 128, 0);
        QCOMPARE(rig.fake.takeLog(), Calls({"PlaySound(112)"}));
        QCOMPARE(rig.ctrl.m_nLaneWarn, 1);
        // The drawn lines go after a second without reports.
        QTRY_VERIFY(rig.ctrl.m_pLanePosTimer->isActive());
        QCOMPARE(rig.ctrl.m_pLanePosTimer->interval(), 1000);
        // Called directly in place of waiting out the second; it clears the warning state along
        // with the lines.
        rig.ctrl.ResetLanePos();
        QCOMPARE(rig.ctrl.m_nLaneWarn, 0);
    }

    // The front vehicle start sound holds the next one for five seconds and
    // plays only while standing.
    void frontVehicleStartHoldsFiveSeconds() {
        FakeClock clock;
        Rig rig;
        g_SettingInfo.m_nADASSensitivity = 1;
        rig.fake.takeLog();
        // Returns the calls of this one warning, as takeLog empties the log. Time and speed are
        // set before the call because FVSAWarning reads both.
        const auto warn = [&](qint64 at, float speed) {
            FakeClock::set(at);
            g_ShData.fSpeed = speed;
            rig.ctrl.FVSAWarning();
            return rig.fake.takeLog();
        };
        QCOMPARE(warn(20000, 0), Calls({"PlaySound(112)"}));
        QCOMPARE(warn(25000, 0), Calls());
        // Late enough, but the car moves. This silent call must not begin a new hold, which the
        // sound at the same time and speed 0 in the next line proves.
        QCOMPARE(warn(25001, 1), Calls()); // moving
        QCOMPARE(warn(25001, 0), Calls({"PlaySound(112)"}));
        g_SettingInfo.m_nADASSensitivity = 0;
        // 15 seconds after the last sound no hold is left and the car stands, so the silence is
        // due to the sensitivity 0.
        QCOMPARE(warn(40000, 0), Calls());
    }

    // Reports from several library threads while the GUI thread drains: none
    // is lost and each takes one tick. The stops' LED call counts the records
    // handled; the new files re-arm the watchdog.
    void queueAcrossThreads() {
        Rig rig;
        constexpr int kThreads = 4;
        constexpr int kEach = 200;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&rig] {
                for (int i = 0; i < kEach; ++i) {
                    // Each round queues two records, so four threads with 200 rounds make 1600.
                    // Only the 800 stops make the LED call, which is why a tick below may add one
                    // call or none.
                    rig.ctrl.m_RecObserver->onFileChanged(nullptr, "/mnt/extsd/DRIVING/REC_x.avi");
                    rig.ctrl.m_RecObserver->onStopped(nullptr, quenor::kRecordingStoppedByRequest, 0);
                }
            });
        // Ticks while the other threads are still queueing, so that adding and taking overlap. An
        // empty queue is fine here.
        for (int i = 0; i < 50; ++i) {
            const int before = rig.fake.count("SetBlinkLED");
            rig.ctrl.ObserverCBSlot();
            QVERIFY(rig.fake.count("SetBlinkLED") - before <= 1);
        }
        // The threads must have ended before the last drain; otherwise the count could reach 0 for
        // a moment while more records are still to come, and the total would be short.
        for (std::thread& t : threads)
            t.join();
        while (rig.ctrl.PendingCallbacks() > 0)
            rig.ctrl.ObserverCBSlot();
        QCOMPARE(rig.fake.count("SetBlinkLED"), kThreads * kEach);
        QCOMPARE(rig.ctrl.m_pWatchdogTimer->interval(), int(timescale::scaled(ACCON_WATCHDOG_TIMER)));
    }
};

// Makes the program's main with an application object, which the timers and signals need. The
// generated moc file is included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_MAIN(TestQuenorCtrl)
#include "test_quenorctrl.moc"
