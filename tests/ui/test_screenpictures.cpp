// Every picture the menu and settings screens name, in their forms and in
// the style sheets their code builds for every value, loads from the
// compiled-in groups. A misspelt path would show an empty button.
#include "testroot.h"

#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "ui/mainscreen.h"
#include "ui/setting.h"

#include <QFile>
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Adds what stands between "url(" and the next closing bracket, trimmed, so "image:
// url(:/Main/c_9.png)" yields ":/Main/c_9.png". It needs no valid style sheet around the match,
// which lets the raw text of a .ui file go through it too.
void collect(const QString& styleSheets, QSet<QString>* paths) {
    static const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
    for (auto it = url.globalMatch(styleSheets); it.hasNext();)
        paths->insert(it.next().captured(1).trimmed());
}

void collectWidgets(QWidget* screen, QSet<QString>* paths) {
    for (QWidget* w : screen->findChildren<QWidget*>())
        collect(w->styleSheet(), paths);
    // findChildren descends through all levels but leaves out the screen itself, so its own sheet
    // is added here.
    collect(screen->styleSheet(), paths);
}

// With DASHCAM_SCREENSHOT_DIR set, the picture is also saved there.
void shoot(const QImage& image, const QString& name) {
    const QByteArray dir = qgetenv("DASHCAM_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Share of the picture's pixels that are neither black nor transparent.
double inkShare(const QImage& image) {
    // Samples every second pixel in both directions: a 480 x 320 page gives 240 x 160 = 38400
    // samples, which is also the divisor.
    int ink = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            ink += qAlpha(p) > 100 && qGray(p) > 40;
        }
    return double(ink) / ((image.width() / 2) * (image.height() / 2));
}

// The name must belong to a QPushButton below the screen, as the lookup result is passed on
// unchecked.
void tap(QWidget* screen, const char* name) {
    QTest::mouseClick(screen->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
}

} // namespace

// initTestCase drives both screens through their states and gathers picture paths in m_paths;
// QtTest runs it before the other slots, so everyPictureLoads_data can make a row of each path and
// allValuePicturesReached can look for particular ones.
class TestScreenPictures : public QObject {
    Q_OBJECT

    TestRoot m_root;
    QSet<QString> m_paths;

private slots:
    void initTestCase() {
        g_SettingInfo.LoadVersion();
        g_SettingInfo.InitLoadSetupFile();

        // The forms as written.
        for (const char* form : {"setting.ui", "mainscreen.ui"}) {
            QFile file(QStringLiteral(DASHCAM_UI_DIR "/") + QLatin1String(form));
            // A failure here ends initTestCase, and QtTest then runs none of the test functions.
            QVERIFY2(file.open(QIODevice::ReadOnly), form);
            collect(QString::fromUtf8(file.readAll()), &m_paths);
        }

        // The settings screen built for every value of every setting, with
        // and without ACC, GPS and a 24 V vehicle.
        for (int variant = 0; variant < 8; ++variant) {
            // The bits of variant choose ACC, battery setting and GPS: variant 5 (binary 101) has
            // ACC on, battery 0 and GPS attached. Eight steps of v suffice because the longest
            // cycle below is v % 7, which reaches 0 to 6.
            for (int v = 0; v < 8; ++v) {
                g_Log.bACC = variant & 1;
                g_SettingInfo.m_nCarBatteryVolt = (variant >> 1) & 1;
                g_SystemFn.bAttachedGPS = (variant >> 2) & 1;
                g_Log.bGPSFix = v & 1;
                g_SettingInfo.m_nVideoQuality = v % 3;
                g_SettingInfo.m_nRecAudio = v % 2;
                g_SettingInfo.m_nAccTriggerLevel = v % 7;
                g_SettingInfo.m_nLCDOffTime = v % 4;
                g_SettingInfo.m_nVideo_Channel = 1 + v % 2;
                g_SettingInfo.m_nCutOffVolt = v % 7;
                g_SettingInfo.m_nPowerOffTimer = 1 + v % 4;
                g_SettingInfo.m_bNightVision = v & 1;
                g_SettingInfo.m_bParkingRecord = (v >> 1) & 1;
                g_SettingInfo.m_nSDAllocation = (v >> 2) & 1;
                g_SettingInfo.m_nADASSensitivity = variant < 4 ? v % 4 : 1 + v % 3;
                // Adding variant shifts this value against the sensitivity: over variants 0 to 3
                // the two go through all 16 pairs, where v % 4 for both would only ever give equal
                // ones.
                g_SettingInfo.m_nADASLaneAlram = (v + variant) % 4;
                g_SettingInfo.m_bFCWS = v & 1;
                g_SettingInfo.m_bFVSA = (v >> 1) & 1;
                // The paths are read straight after construction, so the globals have to be set
                // before this line.
                CSetting screen;
                collectWidgets(&screen, &m_paths);
                // Pictures only taps produce: the pending allocation and the
                // selected time field.
                tap(&screen, "NextBtn");
                tap(&screen, "AssignSdBtn");
                tap(&screen, "ParkingBtn");
                // Read between the taps, since a style sheet replaced by the next tap can no
                // longer be collected.
                collectWidgets(&screen, &m_paths);
                tap(&screen, "AlwaysBtn");
                collectWidgets(&screen, &m_paths);
                screen.FocusSetTime(v % 5);
                collectWidgets(&screen, &m_paths);
            }
        }

        // The menu for every digit, weekday, volume and GPS state.
        CMainScreen menu;
        menu.show();
        for (int i = 0; i < 10; ++i) {
            g_SettingInfo.m_nSpkVolume = i % 6;
            g_Log.bGPSFix = i & 1;
            menu.DrawVolume();
            menu.DrawGPS();
            // The year offset is (i * 111) % 90, so i = 1 gives 2031 and i = 4 gives 2094. Months
            // run from 1 to 10 and days from 10 to 28, so each date exists before addDays moves
            // it.
            const QDate date(2010 + i * 111 % 90, 1 + i, 10 + i * 2);
            menu.ShowTime(QDateTime(date.addDays(i), QTime(i + 10, i * 6 + i)));
            collectWidgets(&menu, &m_paths);
            menu.ShowTime(QDateTime(date.addDays(-i - 1), QTime(i, i * 6)));
            collectWidgets(&menu, &m_paths);
        }
    }

    // Every page of the screens as the user reaches it draws its own
    // picture: no page is left empty or looks like another.
    void everyPageDrawn() {
        // Clears the values initTestCase left in the shared settings. The ADAS values follow it so
        // that the defaults cannot replace them.
        g_SettingInfo.LoadDefaultSetup();
        g_Log.bACC = true;
        g_Log.bGPSFix = false;
        g_SystemFn.bAttachedGPS = true;
        g_SettingInfo.m_nADASSensitivity = 2;
        g_SettingInfo.m_nADASLaneAlram = 1;
        QMap<QString, QImage> pages;
        {
            CMainScreen menu;
            menu.show();
            pages.insert(QStringLiteral("main_menu"), menu.grab().toImage());
        }
        CSetting screen;
        screen.show();
        // The name is the map key: using one twice would replace the earlier picture and drop it
        // from the comparison below.
        auto grab = [&](const char* name) { pages.insert(QLatin1String(name), screen.grab().toImage()); };
        // From here the taps form one walk through a single screen. Each picture shows what the
        // earlier taps left on display, so leaving out or moving a tap can change the later ones.
        grab("settings_1_recording");
        tap(&screen, "NextBtn");
        grab("settings_2_power");
        tap(&screen, "AssignSdBtn");
        tap(&screen, "ParkingBtn");
        grab("settings_sd_allocation");
        tap(&screen, "AlwaysBtn");
        tap(&screen, "ExitBtn_3");
        tap(&screen, "AdasBtn");
        grab("settings_driver_assistance");
        tap(&screen, "AdasExitBtn");
        tap(&screen, "NextBtn_2");
        grab("settings_3_touch");
        tap(&screen, "TouchCalibrationBtn");
        grab("settings_calibration_notice");
        tap(&screen, "NoBtn");
        tap(&screen, "PrevBtn_6");
        tap(&screen, "PrevBtn_2");
        tap(&screen, "TimeBtn");
        tap(&screen, "MonthBtn");
        grab("settings_time");
        tap(&screen, "CancelBtn");
        tap(&screen, "SdBtn");
        grab("settings_format_question");

        QStringList names = pages.keys();
        for (int i = 0; i < names.size(); ++i) {
            const QImage& page = pages[names[i]];
            // Images of different sizes always compare unequal, so the fixed size keeps the
            // pairwise check below meaningful.
            QCOMPARE(page.size(), QSize(480, 320));
            // On a 480 x 320 page this asks for more than 1920 of the 38400 samples.
            QVERIFY2(inkShare(page) > 0.05, qPrintable(names[i]));
            for (int j = 0; j < i; ++j)
                QVERIFY2(page != pages[names[j]], qPrintable(names[i] + " = " + names[j]));
            shoot(page, names[i]);
        }
    }

    void everyPictureLoads_data() {
        QTest::addColumn<QString>("path");
        QStringList sorted = m_paths.values();
        // A QSet has no dependable order; sorting keeps the rows in the same order from run to
        // run.
        sorted.sort();
        for (const QString& path : sorted)
            QTest::newRow(qPrintable(path)) << path;
    }
    void everyPictureLoads() {
        QFETCH(QString, path);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // Reached only when the path exists, so a failure here means the picture does not decode
        // rather than that it is missing.
        QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
    }

    // The driven states reach every value picture of the screens' groups.
    void allValuePicturesReached() {
        // everyPictureLoads checks only what was collected, so a state no longer driven would drop
        // its pictures unnoticed; this list catches that. The comparison is by exact text, so a
        // path is spelt as the style sheet has it, even ":Setting2/" without the leading slash.
        for (const char* path :
             {":/Main/c_9.png", ":/Main/d_9.png", ":/Main/W7.png", ":/Main/main_mute_press.png",
              ":/Main/main_volume5_press.png", ":/Setting1/set1_sensitive_press_6.png",
              ":/Setting2/set2_24v_press_5.png", ":/Setting2/set2_Timer_press_4.png",
              ":Setting2/set_record_off_pre.png", ":/Adas/adas_ldw_high_p.png", ":/Adas/adas_speed_3_pre.png",
              ":/SetTime/s_set1_tapbg2_press.png", ":/Setting3/s_AssignSD_Always_press_0.png"})
            QVERIFY2(m_paths.contains(QLatin1String(path)), path);
    }
};

QTEST_MAIN(TestScreenPictures)
#include "test_screenpictures.moc"
