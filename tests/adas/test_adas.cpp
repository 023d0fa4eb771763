// Driver assistance and motion detection against a recording stand-in of the
// media library: the parameter map, the tuning and region files, the frame
// mode, the speed feed, the three warning sounds with their spacings, the
// records the live view draws, the calibration file and the motion filter.
// Time windows run on a stepped clock.
#include "fakecalls.h"
#include "testroot.h"

#include "adas/elapsedclock.h"
#include "adas/tuningfiles.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/observers.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"

#include <QSignalSpy>
#include <QtTest>

#include <thread>

using Calls = QStringList;
using Values = QList<int>;
Q_DECLARE_METATYPE(Calls)
Q_DECLARE_METATYPE(Values)

namespace {

// Milliseconds as CElapsedClock sees them. Time stands still until a test adds to this, which is
// how spacings of exactly 3000 and 3001 ms can be told apart. It is a plain variable: change it
// only while no library thread of a test is running.
qint64 g_nowMs = 100000;
qint64 steppedNow() {
    return g_nowMs;
}

// Puts the globals shared by all tests back to one starting point: ACC on, a 720p front camera
// (bFrontHD true), no GPS data, sensitivity 2, which means a threshold of 80 km/h, and lane
// setting 1. Tests then change only what they are about.
void resetWorld() {
    g_Log.bACC = true;
    g_Log.bFrontHD = true;
    g_Log.bGPSFix = false;
    g_SettingInfo.m_nADASSensitivity = 2;
    g_SettingInfo.m_nADASLaneAlram = 1;
    g_SettingInfo.m_bFCWS = true;
    g_SettingInfo.m_bFVSA = true;
    g_SettingInfo.m_bADASFileLoaded = false;
    // Replaces the whole structure, so speed, regions and tuning values of the previous test go
    // too. Rig's constructor fills the tuning values in again.
    g_ShData = CSharedData();
    g_nowMs = 100000;
}

// A controller after the set-up on the stand-in with the preview running and
// driver assistance on; the tuning values are the defaults of a card without
// tuning file.
struct Rig {
    // Declared before the controller and so destroyed after it, because the controller is given a
    // pointer to it.
    CFakeCalls fake;
    CQuenorCtrl ctrl;

    explicit Rig(bool adasOn = true) {
        ctrl.SetCalls(&fake);
        ctrl.InitQuenor();
        ctrl.InitPreview();
        ctrl.InitObserver(OBSERVER_ALL);
        ctrl.CreateOject();
        g_SettingInfo.LoadFileADASSetup();
        // SetAdasEnabled() asks the library for this first and does nothing while the preview is
        // stopped.
        fake.previewRunning = true;
        // With false the test does the enabling itself and finds those calls in the log.
        if (adasOn)
            ctrl.SetAdasEnabled(true);
        // Empties the log, so tests see only calls made after the set-up.
        fake.takeLog();
    }
    CPreviewObserver& observer() { return *ctrl.m_PreviewObserver; }
    // Works off the callback queue, the way by which lane sounds and motion reports reach the
    // controller. Vehicle, lane line and collision records are taken over by handOver() instead.
    void drain() {
        while (ctrl.PendingCallbacks() > 0)
            ctrl.ObserverCBSlot();
    }
    // What the callback timer's tick takes over from the library's threads.
    void handOver() { ctrl.AdasHandOverSlot(); }
};

// The default distance and time are not zero, because a vehicle report whose first entry has no
// distance is ignored.
quenor::ui::CarInfo car(int x, int y, int w, int h, int type, float distance = 12.f, float time = 1.5f) {
    quenor::ui::CarInfo c;
    c.x = x, c.y = y, c.width = w, c.height = h, c.type = type, c.distance = distance, c.time = time;
    return c;
}

} // namespace

class TestAdas : public QObject {
    Q_OBJECT

    TestRoot m_root;

private slots:
    // Installed before any controller exists, so that its timers count on the stepped clock from
    // their first start.
    void initTestCase() { CElapsedClock::SetSource(&steppedNow); }
    void cleanupTestCase() { CElapsedClock::SetSource(nullptr); }
    void init() {
        resetWorld();
        // A tuning, region or calibration file left by the previous row would otherwise be loaded.
        m_root.clearCard();
        g_Quenor.SetCalls(nullptr);
    }

    // ---------------------------------------------------------------------
    // Parameters

    void parameterMap_data() {
        // -1 means that driver assistance is not switched on beforehand. An empty "lane" means
        // that the map has no such entry.
        QTest::addColumn<int>("ldwsBefore");
        QTest::addColumn<int>("ldws");
        QTest::addColumn<bool>("useGps");
        QTest::addColumn<bool>("frontHD");
        QTest::addColumn<QString>("lane");
        QTest::addColumn<QString>("horz");
        QTest::addColumn<QString>("vert");
        QTest::newRow("LDWS 0 first start: no lane entry") << -1 << 0 << false << true << ""
                                                           << "100"
                                                           << "52";
        // The lane entry counts the other way round from the setting: 3 minus the setting, so 1, 2
        // and 3 give 2, 1 and 0.
        QTest::newRow("LDWS 1") << -1 << 1 << false << true << "2"
                                << "100"
                                << "52";
        QTest::newRow("LDWS 2") << -1 << 2 << false << true << "1"
                                << "100"
                                << "52";
        QTest::newRow("LDWS 3") << -1 << 3 << false << true << "0"
                                << "100"
                                << "52";
        // The first enabling with setting 1 writes "2"; the second with setting 0 writes no lane
        // entry and does not remove the old one either.
        QTest::newRow("LDWS 0 after 1 keeps the entry") << 1 << 0 << false << true << "2"
                                                        << "100"
                                                        << "52";
        QTest::newRow("GPS speed source, 1080p") << -1 << 1 << true << false << "2"
                                                 << "111"
                                                 << "58";
    }
    void parameterMap() {
        QFETCH(int, ldwsBefore);
        QFETCH(int, ldws);
        QFETCH(bool, useGps);
        QFETCH(bool, frontHD);
        QFETCH(QString, lane);
        QFETCH(QString, horz);
        QFETCH(QString, vert);
        g_Log.bFrontHD = frontHD;
        // The camera size has to be set by now, since the constructor's load picks the view angles
        // from it: 100 by 52 for 720p, 111 by 58 for 1080p.
        Rig rig(false);
        // Set after the Rig, whose load of the defaults would turn it off again.
        g_ShData.bAdasUseGps = useGps;
        // Two enablings of the same controller show what the parameter map carries over from one
        // to the next.
        if (ldwsBefore >= 0) {
            g_SettingInfo.m_nADASLaneAlram = ldwsBefore;
            rig.ctrl.SetAdasEnabled(true);
        }
        g_SettingInfo.m_nADASLaneAlram = ldws;
        rig.ctrl.SetAdasEnabled(true);
        const quenor::Parameters& p = rig.fake.lastAdas;
        QCOMPARE(p.at("enable-adas"), std::string("1"));
        // The GPS and G-sensor entries are opposites: exactly one of them is "1".
        QCOMPARE(p.at("adas-gps-enabled"), std::string(useGps ? "1" : "0"));
        QCOMPARE(p.at("adas-gsensor-enabled"), std::string(useGps ? "0" : "1"));
        QCOMPARE(p.at("adas-force-default-view-angle"), std::string("1"));
        QCOMPARE(p.at("adas-save-data-notification-seconds"), std::string("900"));
        QCOMPARE(p.at("adas-fps"), std::string("30"));
        QCOMPARE(QString::fromStdString(p.at("adas-default-horz-view-angle")), horz);
        QCOMPARE(QString::fromStdString(p.at("adas-default-vert-view-angle")), vert);
        // Looked up with find() because the entry may be missing, where at() would throw. A
        // missing entry compares equal to the empty string of the table.
        const auto it = p.find("adas-lane-departure-sensitivity");
        QCOMPARE(it == p.end() ? QString() : QString::fromStdString(it->second), lane);
        QVERIFY(rig.ctrl.m_bAdasEnabled);
    }

    // ADAS is off without ACC or with the setting 0, and a stopped preview
    // changes nothing.
    void enableRefused_data() {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("sens");
        QTest::addColumn<Calls>("calls");
        // The preview is asked about first, and when it is stopped no second call follows. The
        // other two refusals actively switch the library's driver assistance off.
        QTest::newRow("preview stopped") << false << true << 2 << Calls{"previewIsRunning()"};
        QTest::newRow("ACC off") << true << false << 2 << Calls{"previewIsRunning()", "previewEnableADAS(0)"};
        QTest::newRow("setting 0") << true << true << 0
                                   << Calls{"previewIsRunning()", "previewEnableADAS(0)"};
    }
    void enableRefused() {
        QFETCH(bool, preview);
        QFETCH(bool, acc);
        QFETCH(int, sens);
        QFETCH(Calls, calls);
        Rig rig(false);
        // Starting from the opposite in the two cases lets one expression check both: with a
        // stopped preview the flag starts true and must stay true, otherwise it must end up false.
        rig.ctrl.m_bAdasEnabled = !preview; // a stopped preview leaves it as it was
        rig.fake.previewRunning = preview;
        g_Log.bACC = acc;
        g_SettingInfo.m_nADASSensitivity = sens;
        rig.ctrl.SetAdasEnabled(true);
        QCOMPARE(rig.fake.takeLog(), calls);
        QCOMPARE(rig.ctrl.m_bAdasEnabled, !preview);
    }

    void tuningFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("frontHD");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<Values>("values");
        // The values stand in the order of the file's lines, which is also the order of "got"
        // below. The defaults for the two camera sizes differ in the view angles alone.
        const Values defaults720{1, 0, 0, 1, 0, 0, 30, 1, 100, 52, 5, 0};
        const Values defaults1080{1, 0, 0, 1, 0, 0, 30, 1, 111, 58, 5, 0};
        QTest::newRow("missing, 720p") << QByteArray() << true << false << defaults720;
        QTest::newRow("missing, 1080p") << QByteArray() << false << false << defaults1080;
        // The thirteenth and fourteenth lines, 77 and 88, have no effect.
        QTest::newRow("twelve lines and extra ones")
            << QByteArray("0\n2\n1\n0\n3\n4\n15\n0\n90\n45\n3\n1\n77\n88\n") << true << true
            << Values{0, 2, 1, 0, 3, 4, 15, 0, 90, 45, 3, 1};
        // Blanks and the carriage return around a number are dropped. Missing lines become 0 and
        // not the default: the fourth value is 0 here but 1 without a file.
        QTest::newRow("three lines: the rest is 0")
            << QByteArray("1\n 2 \r\n3") << true << true << Values{1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Only plain decimal whole numbers count, so "abc", "3x", the empty line, "0x10" and "1e2"
        // all give 0. The fourth and eighth values are flags, for which any number but 0 means on:
        // "-1" and "5" both come out as 1. An empty line still takes up its place.
        QTest::newRow("text that is no number is 0")
            << QByteArray("abc\n3x\n\n-1\n0x10\n 7\t\n1e2\n5\n") << true << true
            << Values{0, 0, 0, 1, 0, 7, 0, 1, 0, 0, 0, 0};
    }
    void tuningFile() {
        QFETCH(QByteArray, file);
        QFETCH(bool, frontHD);
        QFETCH(bool, loaded);
        QFETCH(Values, values);
        g_Log.bFrontHD = frontHD;
        // A null array means no file at all, which differs from an empty file.
        if (!file.isNull())
            m_root.write(QStringLiteral("/mnt/extsd/SetADAS.txt"), file);
        // Returns whether a file was loaded, and keeps the same answer in m_bADASFileLoaded, on
        // which the choice of the frame mode depends.
        QCOMPARE(g_SettingInfo.LoadFileADASSetup(), loaded);
        QCOMPARE(g_SettingInfo.m_bADASFileLoaded, loaded);
        const CSharedData& s = g_ShData;
        const Values got{s.nAdasFrameMode,     s.nAdasCpuCost,   int(s.bAdasUseGps), int(s.bAdasGpsSpeed),
                         s.nAdasCollisionSens, s.nAdasLaneSens,  s.nAdasFps,         int(s.bAdasVanishLine),
                         s.nAdasHorzAngle,     s.nAdasVertAngle, s.nAdasCarCount,    s.nAdasPlateCount};
        QCOMPARE(got, values);
    }

    // The frame mode of the start, and how the GPS slot and the vehicle
    // reports request the other one, which SetADASMode then applies.
    void frameModeAtStart_data() {
        QTest::addColumn<bool>("calib");
        QTest::addColumn<bool>("table");
        QTest::addColumn<bool>("fileLoaded");
        QTest::addColumn<int>("mode");
        // Mode 1 needs a calibration table and no pending calibration; otherwise the start uses
        // mode 0. A loaded tuning file overrides both conditions.
        QTest::newRow("no calibration file") << false << false << false << 0;
        QTest::newRow("calibration file") << false << true << false << 1;
        QTest::newRow("calibration requested") << true << true << false << 0;
        QTest::newRow("tuning file's mode wins") << true << true << true << 1;
    }
    void frameModeAtStart() {
        QFETCH(bool, calib);
        QFETCH(bool, table);
        QFETCH(bool, fileLoaded);
        QFETCH(int, mode);
        Rig rig(false);
        rig.ctrl.m_bAdasCalib = calib;
        rig.ctrl.m_bAdasTable = table;
        g_SettingInfo.m_bADASFileLoaded = fileLoaded;
        // Set to 1 in every row, so the rows that expect 0 also show that the value is ignored
        // while no tuning file is loaded.
        g_ShData.nAdasFrameMode = 1;
        rig.ctrl.SetAdasEnabled(true);
        QVERIFY(rig.fake.log().contains(QStringLiteral("previewSetAdasFrameMode(%1)").arg(mode)));
        // m_nAdasModeSet holds the mode last given to the library, m_nAdasMode the one wanted
        // next.
        QCOMPARE(rig.ctrl.m_nAdasModeSet, mode);
    }

    void frameModeFromGps_data() {
        // Mode 0 is for fast driving and for calibrating, mode 1 for the rest.
        QTest::addColumn<bool>("calib");
        QTest::addColumn<bool>("fix");
        QTest::addColumn<double>("kmh");
        QTest::addColumn<bool>("yellow");
        QTest::addColumn<int>("mode");
        // Sensitivity 2: 80 km/h.
        QTest::newRow("slow") << false << true << 79.9 << false << 1;
        QTest::newRow("at the threshold") << false << true << 80.5 << false << 0;
        // A yellow vehicle in view holds mode 1, however fast the car is.
        QTest::newRow("fast with a yellow vehicle") << false << true << 120.0 << true << 1;
        QTest::newRow("fast without GPS data") << false << false << 120.0 << false << 1;
        // A running calibration asks for mode 0 at any speed.
        QTest::newRow("slow while calibrating") << true << true << 30.0 << false << 0;
    }
    void frameModeFromGps() {
        QFETCH(bool, calib);
        QFETCH(bool, fix);
        QFETCH(double, kmh);
        QFETCH(bool, yellow);
        QFETCH(int, mode);
        Rig rig;
        rig.ctrl.m_bAdasTable = true;
        rig.ctrl.m_bAdasCalib = calib;
        rig.ctrl.m_bAdasYellow = yellow;
        // Starts from the other mode, so that SetADASMode() finds a difference to apply.
        rig.ctrl.m_nAdasModeSet = 1 - mode;
        g_Log.bGPSFix = fix;
        // The slot takes knots, and one knot is 1.852 km/h: 120 km/h go in as about 64.8.
        rig.ctrl.AdasGpsSpeed(kmh / 1.852);
        QCOMPARE(rig.ctrl.m_nAdasMode, mode);
        // Drops the speed feed that AdasGpsSpeed() has just logged, leaving the mode call alone to
        // compare.
        rig.fake.takeLog();
        rig.ctrl.SetADASMode();
        // During a calibration the wanted mode is noted but not passed on: no call is made
        // although the two modes differ.
        QCOMPARE(rig.fake.takeLog(),
                 calib ? Calls{} : Calls{QStringLiteral("previewSetAdasFrameMode(%1)").arg(mode)});
    }

    void frameModeFromVehicles_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("sens");
        QTest::addColumn<double>("kmh");
        QTest::addColumn<int>("mode");
        // With sensitivity 2 the limit is again 80 km/h: 100 gives mode 0 and 79 gives mode 1. A
        // yellow vehicle or the setting 0 gives mode 1 even at 150.
        QTest::newRow("green, fast") << 0 << 2 << 100.0 << 0;
        QTest::newRow("green, slow") << 0 << 2 << 79.0 << 1;
        QTest::newRow("yellow at any speed") << 1 << 2 << 150.0 << 1;
        QTest::newRow("setting 0") << 0 << 0 << 150.0 << 1;
    }
    void frameModeFromVehicles() {
        QFETCH(int, type);
        QFETCH(int, sens);
        QFETCH(double, kmh);
        QFETCH(int, mode);
        Rig rig;
        rig.ctrl.m_bAdasTable = true;
        g_SettingInfo.m_nADASSensitivity = sens;
        g_ShData.fSpeed = float(kmh);
        quenor::ui::CarInfo cars[1] = {car(10, 10, 20, 20, type)};
        // The observer only stores the report. The mode and the yellow flag change when handOver()
        // takes it over.
        rig.observer().onAdasCars(0, 1, cars);
        rig.handOver();
        QCOMPARE(rig.ctrl.m_nAdasMode, mode);
        // The flag outlasts the report, and the GPS slot reads it as well, as frameModeFromGps()
        // shows.
        QCOMPARE(rig.ctrl.m_bAdasYellow, type == 1);
    }

    void tuningFileStopsModeSwitching() {
        // Has to be on the card before the Rig is built, because its constructor does the loading.
        m_root.write(QStringLiteral("/mnt/extsd/SetADAS.txt"), "0\n0\n0\n1\n0\n0\n30\n1\n100\n52\n5\n0\n");
        Rig rig;
        rig.ctrl.m_bAdasTable = true;
        g_Log.bGPSFix = true;
        // The speeds cross the 80 km/h limit upwards and downwards, so without the tuning file the
        // mode would change on the way.
        for (double kmh : {10.0, 150.0, 10.0}) {
            rig.ctrl.AdasGpsSpeed(kmh / 1.852);
            rig.ctrl.SetADASMode();
        }
        QCOMPARE(rig.fake.count("previewSetAdasFrameMode"), 0);
    }

    // What the library is told of the speed, in units of 100 km/h.
    void speedFeed_data() {
        QTest::addColumn<bool>("gpsSpeed");
        QTest::addColumn<bool>("useGps");
        QTest::addColumn<bool>("fix");
        QTest::addColumn<double>("knots");
        QTest::addColumn<QString>("call");
        QTest::addColumn<double>("fSpeed");
        // 50 knots are 92.6 km/h, which the library gets as 0.926 while fSpeed holds km/h.
        QTest::newRow("speed from GPS")
            << true << false << true << 50.0 << "previewAdasSetGsensorSpeed(0,0,0.926)" << 92.6;
        // At speed 0 the first argument turns to 1.
        QTest::newRow("standing") << true << false << true << 0.0 << "previewAdasSetGsensorSpeed(1,0,0)"
                                  << 0.0;
        // Without GPS data the library is told 60 km/h as 0.6, but fSpeed is not overwritten with
        // that assumed value.
        QTest::newRow("no GPS data: 60 km/h, fSpeed kept")
            << true << false << false << 50.0 << "previewAdasSetGsensorSpeed(0,0,0.6)" << 33.0;
        // Here the 10 knots are ignored, and the assumed 60 km/h goes into fSpeed as well.
        QTest::newRow("speed not taken from GPS")
            << false << false << true << 10.0 << "previewAdasSetGsensorSpeed(0,0,0.6)" << 60.0;
        // bAdasUseGps chooses the other library call, which takes the speed alone.
        QTest::newRow("library on the GPS speed")
            << true << true << true << 50.0 << "previewAdasSetGpsSpeed(0.926)" << 92.6;
    }
    void speedFeed() {
        QFETCH(bool, gpsSpeed);
        QFETCH(bool, useGps);
        QFETCH(bool, fix);
        QFETCH(double, knots);
        QFETCH(QString, call);
        QFETCH(double, fSpeed);
        Rig rig;
        g_ShData.bAdasGpsSpeed = gpsSpeed;
        g_ShData.bAdasUseGps = useGps;
        // A value that no row produces from its speed, so that "kept" can be told from "set to 60"
        // or "set to 0".
        g_ShData.fSpeed = 33.f;
        g_Log.bGPSFix = fix;
        rig.ctrl.AdasGpsSpeed(knots);
        QCOMPARE(rig.fake.takeLog(), Calls{call});
        // Compared in whole tenths, since the float 92.6 and the double 92.6 are not equal.
        QCOMPARE(qRound(g_ShData.fSpeed * 10), qRound(fSpeed * 10));
        // With the setting 0 the slot returns without telling the library anything.
        g_SettingInfo.m_nADASSensitivity = 0;
        rig.ctrl.AdasGpsSpeed(knots);
        QVERIFY(rig.fake.takeLog().isEmpty());
    }

    // ---------------------------------------------------------------------
    // Warnings

    // Lane reports reach the sound through the callback queue.
    void laneSound_data() {
        QTest::addColumn<int>("ldws");
        QTest::addColumn<bool>("fix");
        QTest::addColumn<double>("kmh");
        QTest::addColumn<int>("sinceLast"); // ms since the last lane sound; -1: none yet
        QTest::addColumn<int>("side");      // m_nLaneWarn afterwards; 0: no sound
        // The limit itself already sounds: 80.0 at sensitivity 2 does, 79.9 does not.
        QTest::newRow("above the threshold") << 1 << true << 80.0 << -1 << 1;
        QTest::newRow("below the threshold") << 1 << true << 79.9 << -1 << 0;
        // The speed limit counts only with GPS data; without it 20 km/h sounds too.
        QTest::newRow("slow but no GPS data") << 1 << false << 20.0 << -1 << 1;
        // The spacing has to be exceeded, so exactly 3000 ms is still too early.
        QTest::newRow("3000 ms after the last") << 1 << true << 90.0 << 3000 << 0;
        QTest::newRow("3001 ms after the last") << 1 << true << 90.0 << 3001 << 1;
        QTest::newRow("lane setting off") << 0 << true << 90.0 << -1 << 0;
    }
    void laneSound() {
        QFETCH(int, ldws);
        QFETCH(bool, fix);
        QFETCH(double, kmh);
        QFETCH(int, sinceLast);
        QFETCH(int, side);
        Rig rig;
        g_SettingInfo.m_nADASLaneAlram = ldws;
        g_Log.bGPSFix = fix;
        g_ShData.fSpeed = float(kmh);
        // Starting the timer and moving the clock on acts out an earlier sound. With -1 the timer
        // is never started and no spacing applies.
        if (sinceLast >= 0) {
            rig.ctrl.m_LaneTimer.start();
            g_nowMs += sinceLast;
        }
        quenor::ui::LaneInfo lane;
        // The third argument is the left side's departure value, the fourth the right side's.
        rig.observer().onAdasLane(0, lane, 128, 0);
        rig.drain();
        QCOMPARE(rig.fake.count("PlaySound(112)"), side ? 1 : 0);
        QCOMPARE(rig.ctrl.m_nLaneWarn, side);
    }

    // A departure held for ten seconds with reports every 100 ms sounds at
    // most every three seconds; the right side sounds too, and both at once
    // count as left.
    void laneDepartureHeld() {
        // Reports come at 0, 100, 200 ms and so on up to 9900. At 3000 ms the spacing is not yet
        // exceeded, so the next sound falls on the report at 3100, and the following ones on 6200
        // and 9300; a fifth would need 12400.
        Rig rig;
        quenor::ui::LaneInfo lane;
        for (int i = 0; i < 100; ++i) {
            // The right side departs throughout, the left only during the first 50 reports.
            rig.observer().onAdasLane(0, lane, i < 50 ? 255 : 0, 128);
            rig.drain();
            if (i == 0)
                QCOMPARE(rig.ctrl.m_nLaneWarn, 1);
            g_nowMs += 100;
        }
        QCOMPARE(rig.fake.count("PlaySound(112)"), 4); // at 0, 3.1, 6.2 and 9.3 s
        // The last two sounds, at reports 62 and 93, come after the left side has ended, so the
        // right one is noted.
        QCOMPARE(rig.ctrl.m_nLaneWarn, 2);
    }

    void collisionSound_data() {
        QTest::addColumn<bool>("fcws");
        QTest::addColumn<int>("sens");
        QTest::addColumn<double>("kmh");
        QTest::addColumn<bool>("sound");
        // The limits are 60, 80 and 100 km/h for sensitivity 1, 2 and 3, and the limit itself
        // already sounds.
        QTest::newRow("59.9 km/h at sensitivity 1") << true << 1 << 59.9 << false;
        QTest::newRow("60 km/h at sensitivity 1") << true << 1 << 60.0 << true;
        QTest::newRow("100 km/h at sensitivity 3") << true << 3 << 100.0 << true;
        QTest::newRow("collision warning off") << false << 1 << 90.0 << false;
    }
    void collisionSound() {
        QFETCH(bool, fcws);
        QFETCH(int, sens);
        QFETCH(double, kmh);
        QFETCH(bool, sound);
        Rig rig;
        g_SettingInfo.m_bFCWS = fcws;
        g_SettingInfo.m_nADASSensitivity = sens;
        g_ShData.fSpeed = float(kmh);
        quenor::ui::CarInfo c = car(100, 100, 50, 50, 0, 4.f, 0.5f);
        rig.observer().onAdasCarCrashWarning(0, c);
        // The observer writes type 2 into the caller's own record before it returns, hence the
        // variable "c"; the sound follows with the hand-over.
        QCOMPARE(c.type, 2);
        rig.handOver();
        QCOMPARE(rig.fake.count("PlaySound(117)"), sound ? 1 : 0);
        // No spacing: a second report sounds again.
        rig.observer().onAdasCarCrashWarning(0, c);
        rig.handOver();
        QCOMPARE(rig.fake.count("PlaySound(117)"), sound ? 2 : 0);
    }

    // Motion seen while standing with ACC on: detection off, and two seconds
    // later the speed decides; the alarm keeps five seconds of spacing.
    void frontVehicleStart_data() {
        QTest::addColumn<double>("kmh");
        QTest::addColumn<int>("sinceLast");
        QTest::addColumn<bool>("sound");
        // 0.4 km/h still counts as standing and 1.0 does not, so small speed noise does not
        // suppress the alarm.
        QTest::newRow("still standing") << 0.4 << -1 << true;
        QTest::newRow("moving off") << 1.0 << -1 << false;
        QTest::newRow("5000 ms after the last") << 0.0 << 5000 << false;
        // As with the lane sound, the spacing has to be exceeded: 5000 ms is too early, 5001 is
        // enough.
        QTest::newRow("5001 ms after the last") << 0.0 << 5001 << true;
    }
    void frontVehicleStart() {
        QFETCH(double, kmh);
        QFETCH(int, sinceLast);
        QFETCH(bool, sound);
        Rig rig;
        // Motion reports are acted on only while detection is switched on.
        rig.ctrl.SetEnableMotionDetect(true);
        if (sinceLast >= 0) {
            rig.ctrl.m_FvsaTimer.start();
            g_nowMs += sinceLast;
        }
        // The car has to be standing when the motion arrives; ACC is on from resetWorld().
        g_ShData.fSpeed = 0.f;
        rig.fake.takeLog();
        // Enters the queue directly, past the observer's one-second filter, which would hold this
        // report back because the clock has hardly moved.
        rig.ctrl.CallObserverSignal(CB_PREVIEW_MOTION, 0, 0, 40);
        rig.drain();
        QCOMPARE(rig.fake.takeLog(), Calls{"previewEnableMotionDetect(0)"});
        QVERIFY(!rig.ctrl.m_bMotionDetect);
        QVERIFY(rig.ctrl.m_pFvsaCheckTimer->isActive());
        QCOMPARE(rig.ctrl.m_pFvsaCheckTimer->interval(), 2000);
        // The speed two seconds later.
        g_ShData.fSpeed = float(kmh);
        // The check timer is a QTimer and runs on real time, not on the stepped clock. Stopping it
        // and calling its slot by hand saves the two seconds and keeps it from firing later.
        rig.ctrl.m_pFvsaCheckTimer->stop();
        rig.ctrl.FVSAWarning();
        QCOMPARE(rig.fake.count("PlaySound(112)"), sound ? 1 : 0);
    }

    // ---------------------------------------------------------------------
    // What the live view draws

    void vehicleRecords() {
        Rig rig;
        quenor::ui::CarInfo cars[7];
        // The distances differ per vehicle and only the fourth is yellow, so a mix-up of entries
        // would show.
        for (int i = 0; i < 7; ++i)
            cars[i] = car(100 + i, 100, 64, 37, i == 3 ? 1 : 0, 10.f + i, 2.f);
        QSignalSpy changed(&rig.ctrl, &CQuenorCtrl::AdasRecordsChanged);
        rig.observer().onAdasCars(0, 7, cars);
        QCOMPARE(rig.ctrl.m_nCarNum, 0); // not before the GUI thread takes it over
        rig.handOver();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.ctrl.m_nCarNum, 7);
        // 640 x 372 to 480 x 320: x 100 -> 75, y 100 -> 86, 64 x 37 -> 48 x 31.
        QCOMPARE(rig.ctrl.m_AdasCars[0].rect, QRect(QPoint(75, 86), QPoint(122, 116)));
        // The fifth vehicle lies at x 104, and 104 * 480 / 640 is 78. Its distance, 10 + 4, is
        // passed on unscaled.
        QCOMPARE(rig.ctrl.m_AdasCars[4].rect.left(), 78);
        QCOMPARE(rig.ctrl.m_AdasCars[4].fDistance, 14.f);
        QCOMPARE(rig.ctrl.m_AdasCars[3].nType, 1);
        // One yellow vehicle anywhere in the list sets the flag, not just the first.
        QVERIFY(rig.ctrl.m_bAdasYellow);

        // A report whose first vehicle has no distance leaves the boxes.
        quenor::ui::CarInfo none[1] = {car(0, 0, 10, 10, 0, 0.f, 1.f)};
        rig.observer().onAdasCars(0, 1, none);
        rig.handOver();
        // Such a report is dropped as a whole: the boxes stay and no change is signalled.
        QCOMPARE(rig.ctrl.m_nCarNum, 7);
        QCOMPARE(changed.count(), 1);

        // The cars have gone: the library reports none (its first entry all
        // zeros) and the boxes go with them.
        quenor::ui::CarInfo empty[1] = {};
        // The first entry has distance 0 here too. The count of 0 is what tells "no vehicles" from
        // the report ignored above.
        rig.observer().onAdasCars(0, 0, empty);
        rig.handOver();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(rig.ctrl.m_nCarNum, 0);
        QVERIFY(!rig.ctrl.m_bAdasYellow);
    }

    void laneLines() {
        Rig rig;
        quenor::ui::LaneInfo lane;
        // The points are in the library's 640 x 372 picture, with y 372 as its lower edge.
        lane.lt_x1 = 120, lane.lt_y1 = 372, lane.lt_x2 = 290, lane.lt_y2 = 200;
        lane.rt_x1 = 520, lane.rt_y1 = 372, lane.rt_x2 = 350, lane.rt_y2 = 200;
        // From a library thread, as on the board.
        std::thread([&] { rig.observer().onAdasLane(0, lane, 0, 0); }).join();
        rig.handOver();
        // Scaled like the boxes and cut to whole pixels: 290 * 480 / 640 is 217.5 and becomes 217,
        // 200 * 320 / 372 is 172.04 and becomes 172, and 372 becomes 320.
        QCOMPARE(rig.ctrl.m_LaneLine[0], QLine(90, 320, 217, 172));
        QCOMPARE(rig.ctrl.m_LaneLine[1], QLine(390, 320, 262, 172));
        // The timer that clears the lines when reports stop is running after a report.
        QVERIFY(rig.ctrl.m_pLanePosTimer->isActive());
        QCOMPARE(rig.ctrl.m_pLanePosTimer->interval(), 1000);

        // Only the right line found: the left is all zeros, a null line.
        quenor::ui::LaneInfo right;
        right.rt_x1 = 520, right.rt_y1 = 372, right.rt_x2 = 350, right.rt_y2 = 200, right.isDisp = 1;
        rig.observer().onAdasLane(0, right, 0, 0);
        rig.handOver();
        QVERIFY(rig.ctrl.m_LaneLine[0].isNull());
        QCOMPARE(rig.ctrl.m_LaneLine[1], QLine(390, 320, 262, 172));

        // A second without lane reports: no line stays.
        rig.ctrl.m_nLaneWarn = 1;
        // Called by hand in place of waiting for the timer's second. It also clears the side of
        // the last warning and stops the timer.
        rig.ctrl.ResetLanePos();
        QVERIFY(rig.ctrl.m_LaneLine[0].isNull());
        QVERIFY(rig.ctrl.m_LaneLine[1].isNull());
        QCOMPARE(rig.ctrl.m_nLaneWarn, 0);
        QVERIFY(!rig.ctrl.m_pLanePosTimer->isActive());
    }

    // Reports from library threads while the GUI thread drains and reads
    // the records: the race detector watches that nothing is shared.
    void reportsFromLibraryThreads() {
        Rig rig;
        rig.ctrl.m_bAdasTable = true;
        // Atomic because both threads use it; it is set after the last report has been delivered.
        std::atomic<bool> done{false};
        std::thread library([&] {
            quenor::ui::CarInfo cars[2] = {car(10, 10, 40, 30, 1), car(200, 50, 40, 30, 0)};
            quenor::ui::LaneInfo lane;
            lane.lt_x2 = 300;
            for (int i = 0; i < 300; ++i) {
                rig.observer().onAdasCars(0, 2, cars);
                rig.observer().onAdasLane(0, lane, i % 2 ? 128 : 0, 0);
                // The crash warning writes type 2 into the record it gets, so it is given a copy
                // and "cars" stays as it was for the next round.
                quenor::ui::CarInfo crash = cars[1];
                rig.observer().onAdasCarCrashWarning(0, crash);
                rig.observer().onMotionDetected(0, 10);
            }
            done = true;
        });
        int seen = 0;
        // Only the callback timer's tick, as in the running system.
        while (!done || rig.ctrl.PendingCallbacks() > 0) {
            // This one slot both works off the queue and takes over the stored records, which is
            // why handOver() is not called here.
            rig.ctrl.ObserverCBSlot();
            // The largest count seen must be exactly 2: a higher one would mean a record the
            // library never reported.
            seen = std::max(seen, rig.ctrl.m_nCarNum);
            if (rig.ctrl.m_LaneLine[0].x2() > 0)
                seen = std::max(seen, 2);
        }
        // After the join no report can follow, and one more tick takes over whatever came last.
        library.join();
        rig.ctrl.ObserverCBSlot();
        QCOMPARE(seen, 2);
        // 300 * 480 / 640 is 225.
        QCOMPARE(rig.ctrl.m_LaneLine[0].x2(), 225);
    }

    // ---------------------------------------------------------------------
    // Calibration data

    void calibrationFile() {
        Rig rig;
        // Three by two values; 0x1234 and 0xfffe have two different bytes each and so reveal the
        // byte order.
        unsigned short table[6] = {1, 2, 0x1234, 4, 5, 0xfffe};
        // Starts from mode 0 to show that storing a table requests mode 1.
        rig.ctrl.m_nAdasMode = 0;
        rig.observer().onAdasSaveData(0, 170, 1, 3, 2, table);
        rig.handOver();
        // The first byte, aa, is the 170 passed in. The sizes 3 and 2 follow as four bytes each
        // and then the six values as two bytes each, lowest byte first: 0x1234 becomes 34 12. That
        // makes 3 + 8 + 12 = 23 bytes. fromHex() skips the blank.
        const QByteArray want = QByteArray::fromHex("aa0001"
                                                    "03000000"
                                                    "02000000"
                                                    "0100020034120400 0500feff");
        QCOMPARE(m_root.read(QStringLiteral("/mnt/extsd/AdasTable.txt")).toHex(), want.toHex());
        QCOMPARE(rig.ctrl.m_nAdasMode, 1);
        QCOMPARE(rig.fake.count("PlaySound(77)"), 1);
        // Later deliveries are stored silently, unless the user asked for a
        // calibration.
        rig.observer().onAdasSaveData(0, 171, 1, 3, 2, table);
        rig.handOver();
        QCOMPARE(rig.fake.count("PlaySound(77)"), 1);
        // The new delivery replaces the old file, so its first byte is now 171. The cast is needed
        // because at() returns a char, which may be signed.
        QCOMPARE(m_root.read(QStringLiteral("/mnt/extsd/AdasTable.txt")).at(0), char(171));
        // A calibration the user asked for is confirmed by the sound again, and its delivery ends
        // the request.
        rig.ctrl.m_bAdasCalib = true;
        rig.observer().onAdasSaveData(0, 172, 0, 3, 2, table);
        rig.handOver();
        QCOMPARE(rig.fake.count("PlaySound(77)"), 2);
        QVERIFY(!rig.ctrl.m_bAdasCalib);
    }

    void nightVision() {
        Rig rig;
        // While this folder with its file is on the card, night vision makes no library call.
        m_root.write(QStringLiteral("/mnt/extsd/hawkview/keep"), "");
        rig.ctrl.SetNightVision(true);
        QVERIFY(rig.fake.takeLog().isEmpty());
        m_root.remove(QStringLiteral("/mnt/extsd/hawkview/keep"));
        // rmdir() removes empty folders only, so the file has to go first.
        QDir().rmdir(m_root.path(QStringLiteral("/mnt/extsd/hawkview")));
        rig.ctrl.SetNightVision(true);
        QCOMPARE(rig.fake.takeLog(), Calls({"previewGetCameraFD(0)", "SetISP(7,1)"}));
        // Asking again for the state already set makes no call.
        rig.ctrl.SetNightVision(true);
        QVERIFY(rig.fake.takeLog().isEmpty());
    }

    // ---------------------------------------------------------------------
    // Motion detection

    // Steps of the filter: the time since the previous report and whether
    // this one passes. The first report counts from the controller's start.
    void motionFilter() {
        Rig rig;
        rig.ctrl.SetEnableMotionDetect(true);
        // With ACC off motion starts a recording; with ACC on it would lead to the check for a
        // vehicle moving off.
        g_Log.bACC = false;
        // The gap counts from the previous report, whether that one passed or not: the second
        // comes 1998 ms after the start but only 999 after the first, and is held back. Exactly
        // 1000 ms passes, so steady motion reported more often than once a second gets through
        // only after a pause.
        const struct {
            int gap;
            bool passes;
        } steps[] = {{999, false}, {999, false}, {1000, true}, {1, false}, {500, false}, {1001, true}};
        int passed = 0;
        for (const auto& s : steps) {
            g_nowMs += s.gap;
            rig.observer().onMotionDetected(1, 25);
            passed += s.passes ? 1 : 0;
            // Nothing is drained inside the loop, so the queue's length is the number of reports
            // that have passed so far.
            QCOMPARE(rig.ctrl.PendingCallbacks(), passed);
        }
        rig.drain();
        QCOMPARE(rig.fake.count("startMotionRecording"), 1); // the second waits for the first clip
        // Reports of a library that still watches after the system switched
        // detection off are not acted on.
        rig.ctrl.SetEnableMotionDetect(false);
        // Takes away the running clip as a reason for not recording, which leaves the switched-off
        // detection as the one being tested.
        rig.fake.motionRec = false;
        // Two seconds, so that the observer's filter is not what stops the report.
        g_nowMs += 2000;
        rig.observer().onMotionDetected(0, 25);
        rig.drain();
        QCOMPARE(rig.fake.count("startMotionRecording"), 1);
    }

    void enableDetectionByAcc_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<Calls>("calls");
        // With ACC on the rear camera is switched off explicitly, and slot 0 goes to camera 0.
        QTest::newRow("ACC on: front camera, slot 0")
            << true
            << Calls{"previewEnableMotionDetect(0,1)", "previewEnableMotionDetect(1,0)",
                     "previewSetMotionDetectSensitivityLevel(2)", "previewRemoveMotionDetectROIRegion(-1)",
                     "previewAddMotionDetectROIRegion(0,1,2,3,4,1)"};
        // With ACC off slot 1 goes to camera 0 and slot 2 to camera 1. In both cases the old
        // regions are removed before new ones are added.
        QTest::newRow("ACC off: both cameras, slots 1 and 2")
            << false
            << Calls{"previewEnableMotionDetect(0,1)",
                     "previewEnableMotionDetect(1,1)",
                     "previewSetMotionDetectSensitivityLevel(2)",
                     "previewRemoveMotionDetectROIRegion(-1)",
                     "previewAddMotionDetectROIRegion(0,5,6,7,8,1)",
                     "previewAddMotionDetectROIRegion(1,9,10,11,12,1)"};
    }
    void enableDetectionByAcc() {
        QFETCH(bool, acc);
        QFETCH(Calls, calls);
        Rig rig(false);
        g_Log.bACC = acc;
        // Numbers the fields from 1 to 12, so that each argument in the log names its slot and
        // field: slot 1 holds 5, 6, 7 and 8.
        for (int slot = 0; slot < 3; ++slot) {
            g_ShData.nRoiX[slot] = 4 * slot + 1;
            g_ShData.nRoiY[slot] = 4 * slot + 2;
            g_ShData.nRoiW[slot] = 4 * slot + 3;
            g_ShData.nRoiH[slot] = 4 * slot + 4;
        }
        rig.ctrl.SetEnableMotionDetect(true);
        QCOMPARE(rig.fake.takeLog(), calls);
        // Switching on again while already on makes no call, so the regions are not added twice.
        rig.ctrl.SetEnableMotionDetect(true);
        QVERIFY(rig.fake.takeLog().isEmpty());
        rig.ctrl.SetEnableMotionDetect(false);
        QCOMPARE(rig.fake.takeLog(), Calls{"previewEnableMotionDetect(0)"});
    }

    void regionFiles_data() {
        QTest::addColumn<bool>("accOn");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("frontHD");
        QTest::addColumn<bool>("read");
        QTest::addColumn<Values>("regions"); // x, y, w, h of the file's slots
        // The default region ends at the picture's lower edge: 450 + 270 is 720. The 1080p row is
        // the same region times 1.5.
        QTest::newRow("ACC on missing, 720p")
            << true << QByteArray() << true << false << Values{480, 450, 320, 270};
        QTest::newRow("ACC on missing, 1080p")
            << true << QByteArray() << false << false << Values{720, 675, 480, 405};
        // "abc" and "4.5" are not whole numbers and give 0, the blanks around 30 are dropped, and
        // the fifth line has no effect.
        QTest::newRow("ACC on with bad and extra lines")
            << true << QByteArray("10\nabc\n 30 \n4.5\n99\n") << true << true << Values{10, 0, 30, 0};
        // Eight values: the front camera's slot 1, then the rear camera's slot 2. Only the front
        // part depends on the camera size.
        QTest::newRow("ACC off missing, 720p")
            << false << QByteArray() << true << false << Values{0, 190, 1280, 530, 0, 180, 1080, 540};
        QTest::newRow("ACC off missing, 1080p")
            << false << QByteArray() << false << false << Values{0, 270, 1920, 810, 0, 180, 1080, 540};
        // A line that is missing from an existing file gives 0 and not the default.
        QTest::newRow("ACC off with seven lines: no rear height")
            << false << QByteArray("1\n2\n3\n4\n5\n6\n7\n") << true << true << Values{1, 2, 3, 4, 5, 6, 7, 0};
    }
    void regionFiles() {
        QFETCH(bool, accOn);
        QFETCH(QByteArray, file);
        QFETCH(bool, frontHD);
        QFETCH(bool, read);
        QFETCH(Values, regions);
        g_Log.bFrontHD = frontHD;
        const QString path = accOn ? QStringLiteral("/mnt/extsd/SetMotionROI_AccOn.txt")
                                   : QStringLiteral("/mnt/extsd/SetMotionROI_AccOff.txt");
        if (!file.isNull())
            m_root.write(path, file);
        QCOMPARE(accOn ? g_SettingInfo.LoadFileMotionROISetup_On()
                       : g_SettingInfo.LoadFileMotionROISetup_Off(),
                 read);
        Values got;
        // Slot 0 alone for the ACC-on file, slots 1 and 2 for the ACC-off file.
        for (int slot = accOn ? 0 : 1; slot <= (accOn ? 0 : 2); ++slot)
            got << g_ShData.nRoiX[slot] << g_ShData.nRoiY[slot] << g_ShData.nRoiW[slot]
                << g_ShData.nRoiH[slot];
        QCOMPARE(got, regions);
    }

    void motionTuningFile() {
        CFakeCalls fake;
        // This loader talks to the library through the global controller, so a Rig with a
        // controller of its own would not see the calls.
        g_Quenor.SetCalls(&fake);
        // Without a file one threshold is set and read back; the other values are left alone.
        QVERIFY(!g_SettingInfo.LoadFileMotionSetup());
        QCOMPARE(fake.takeLog(),
                 Calls({"previewSetMotionDetectThreshold(100)", "previewGetMotionDetectThreshold(0)"}));

        m_root.write(QStringLiteral("/mnt/extsd/SetMotion.txt"),
                     "30\n6\n0.25\n.3\nnan\n1e-2\n 0.5 \nextra\n");
        QVERIFY(g_SettingInfo.LoadFileMotionSetup());
        // Of the seven lines ".3" is accepted without a leading zero, while "nan" and the exponent
        // form "1e-2" count as no number and give 0. The eighth line has no effect.
        QCOMPARE(g_ShData.fMotionWindowThreshold, 0.3f);
        QCOMPARE(g_ShData.fMotionShadowFactor, 0.f);
        QCOMPARE(g_ShData.fMotionWeightFactor, 0.f);
        const Calls calls = fake.takeLog();
        // Detection is off in the library while the values change and is switched on again as the
        // last call.
        QCOMPARE(calls.first(), QStringLiteral("previewEnableMotionDetect(0)"));
        QCOMPARE(calls.last(), QStringLiteral("previewEnableMotionDetect(1)"));
        // Leaves out the reads, which are logged between the set calls.
        const Calls sets = calls.filter(QRegularExpression(QStringLiteral("^previewSetMotionDetect")));
        QCOMPARE(
            sets,
            Calls({"previewSetMotionDetectThreshold(30)", "previewSetMotionDetectStateSize(6)",
                   "previewSetMotionDetectWindowScale(0.25)", "previewSetMotionDetectWindowThreshold(0.3)",
                   "previewSetMotionDetectShadowFactor(0)", "previewSetMotionDetectWeightFactor(0)",
                   "previewSetMotionDetectWeightThreshold(0.5)"}));
        // Each camera's eight values before and after.
        QCOMPARE(calls.filter(QStringLiteral("previewGetMotionDetect")).size(), 32);
        // The loader's switching off and on does not touch the controller's own flag.
        QVERIFY(!g_Quenor.m_bMotionDetect);

        // A number with more digits than a float holds is not infinity.
        m_root.write(QStringLiteral("/mnt/extsd/SetMotion.txt"),
                     "30\n6\n" + QByteArray(50, '9') + "\n.3\n0\n0\n0.5\n");
        // Fifty nines are about 1e50, while a float ends near 3.4e38. The value is taken as 0,
        // both in the shared data and in the call to the library.
        QVERIFY(g_SettingInfo.LoadFileMotionSetup());
        QCOMPARE(g_ShData.fMotionWindowScale, 0.f);
        QVERIFY(fake.takeLog().contains(QStringLiteral("previewSetMotionDetectWindowScale(0)")));
        g_Quenor.SetCalls(nullptr);
    }
};

// Supplies main() with an application object, which the timers and queued signals need. The moc
// file is included because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestAdas)
#include "test_adas.moc"
