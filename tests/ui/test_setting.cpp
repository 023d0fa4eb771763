// The settings screen as a user meets it: every tap through QTest on the
// offscreen platform, checked by the picture the button shows, the settings
// record, the setup file on the card, the board's lines and commands, and
// what the screen asks of the main window. Timers are driven by hand.
#include "commandwait.h"
#include "testroot.h"

#include "board/system.h"
#include "platform/pointerinput.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "sim/boardlayout.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/setting.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

namespace {

// Ends the whole test run with qFatal when the name is not found, so callers can use the result
// without a null check. A mistyped name in a data row therefore shows up at once as "no button
// ...".
QPushButton* button(QWidget* screen, const char* name) {
    QPushButton* b = screen->findChild<QPushButton*>(QLatin1String(name));
    if (!b)
        qFatal("no button %s", name);
    return b;
}

// Sends the click to the centre of the named button itself, whatever may lie over it on the
// screen. What a touch at a point would really hit needs childAt(), as in
// tapOnTheVoltageBoxReachesTheButtonUnderIt().
void tap(QWidget* screen, const char* name) {
    QTest::mouseClick(button(screen, name), Qt::LeftButton);
}

// The name must exist below the given widget, because the result of findChild is used at once.
// Looking for a QWidget rather than a QPushButton lets the popup tests read labels such as
// Msglabel through it too.
QString style(QWidget* screen, const char* name) {
    return screen->findChild<QWidget*>(QLatin1String(name))->styleSheet();
}

// Gives the object name of the page in front. The numbers in these names are not the order of the
// pages: going forward from Page_2 leads to Page_6.
QString page(QWidget* screen) {
    return screen->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName();
}

// Looks the timer up anew at each call, because it belongs to the screen and goes away with it.
// Ask for it only while the screen exists.
QTimer* inactivity(CSetting* screen) {
    return screen->findChild<QTimer*>("inactivityTimer");
}

// The normal picture of a button's style sheet (the first url).
QString normalPicture(QWidget* screen, const char* name) {
    // Takes the text between the first "url(" and the next ")". A sheet starting
    // "#YearBtn{border-image: url(:/SetTime/s_set1_tapbg1_nor.png);" gives
    // ":/SetTime/s_set1_tapbg1_nor.png". The path comes back exactly as written, so ":Adas/x" and
    // ":/Adas/x" compare as different. The sheet must contain a url.
    const QString s = style(screen, name);
    const int from = s.indexOf(QLatin1String("url(")) + 4;
    return s.mid(from, s.indexOf(QLatin1Char(')'), from) - from);
}

// Same cut as normalPicture(), but the search begins at ":pressed", which skips the picture of the
// normal state. A sheet without a pressed state gives an empty string.
QString pressedPicture(QWidget* screen, const char* name) {
    const QString s = style(screen, name);
    const int pressed = s.indexOf(QLatin1String(":pressed"));
    if (pressed < 0)
        return QString();
    const int from = s.indexOf(QLatin1String("url("), pressed) + 4;
    return s.mid(from, s.indexOf(QLatin1Char(')'), from) - from);
}

// The value of a setup line in the file on the card.
QString fileLine(const TestRoot& root, int index) {
    // The index is one of the CSettingInfo::LINE_ constants and counts non-empty lines only. The
    // value is what stands between the first and the second colon, without surrounding blanks, so
    // "name: 2" gives "2". An index past the end gives an empty string, which makes a comparison
    // fail instead of the program.
    const QStringList lines =
        QString::fromLatin1(root.read("/mnt/extsd/setup.cfg")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (index >= lines.size())
        return QString();
    return lines.at(index).section(QLatin1Char(':'), 1).trimmed();
}

// The value of a setup line as held in memory.
QString memoryLine(int index) {
    // Cuts the value out the same way as fileLine(), so that the two can be held against the same
    // expected text. A change can already be here while the file still has the old value, until
    // the screen saves.
    return g_SettingInfo.m_SetupLines.value(index).section(QLatin1Char(':'), 1).trimmed();
}

// Lets one test body check settings held in different members: the data row names the line, and
// this reads the member that goes with it. Night vision comes back as 0 or 1; a line without a
// case gives -1, which no row expects.
int settingOfLine(int line) {
    switch (line) {
    case CSettingInfo::LINE_VIDEO_QUALITY:
        return g_SettingInfo.m_nVideoQuality;
    case CSettingInfo::LINE_REC_AUDIO:
        return g_SettingInfo.m_nRecAudio;
    case CSettingInfo::LINE_ACC_TRIGGER_LEVEL:
        return g_SettingInfo.m_nAccTriggerLevel;
    case CSettingInfo::LINE_LCD_OFF_TIME:
        return g_SettingInfo.m_nLCDOffTime;
    case CSettingInfo::LINE_VIDEO_CHANNEL:
        return g_SettingInfo.m_nVideo_Channel;
    case CSettingInfo::LINE_CUTOFF_VOLT:
        return g_SettingInfo.m_nCutOffVolt;
    case CSettingInfo::LINE_POWER_OFF_TIMER:
        return g_SettingInfo.m_nPowerOffTimer;
    case CSettingInfo::LINE_NIGHT_VISION:
        return g_SettingInfo.m_bNightVision;
    }
    return -1;
}

// Counterpart of settingOfLine(). It changes the record alone, neither the setup line in memory
// nor the file, and is called before open() so that the screen starts from this value. A line
// without a case is ignored; a new setting needs its case in both functions.
void setSettingOfLine(int line, int v) {
    switch (line) {
    case CSettingInfo::LINE_VIDEO_QUALITY:
        g_SettingInfo.m_nVideoQuality = v;
        break;
    case CSettingInfo::LINE_REC_AUDIO:
        g_SettingInfo.m_nRecAudio = v;
        break;
    case CSettingInfo::LINE_ACC_TRIGGER_LEVEL:
        g_SettingInfo.m_nAccTriggerLevel = v;
        break;
    case CSettingInfo::LINE_LCD_OFF_TIME:
        g_SettingInfo.m_nLCDOffTime = v;
        break;
    case CSettingInfo::LINE_VIDEO_CHANNEL:
        g_SettingInfo.m_nVideo_Channel = v;
        break;
    case CSettingInfo::LINE_CUTOFF_VOLT:
        g_SettingInfo.m_nCutOffVolt = v;
        break;
    case CSettingInfo::LINE_POWER_OFF_TIMER:
        g_SettingInfo.m_nPowerOffTimer = v;
        break;
    case CSettingInfo::LINE_NIGHT_VISION:
        g_SettingInfo.m_bNightVision = v != 0;
        break;
    }
}

// Searches the whole tree below the screen and takes the last popup found. Null means that no
// popup is open, which several tests check for, so callers that need one must verify the result
// first.
CPopup* childPopup(QWidget* screen) {
    const QList<CPopup*> popups = screen->findChildren<CPopup*>();
    return popups.isEmpty() ? nullptr : popups.last();
}

// Finds a popup that is a window of its own, whoever its parent is. The low-speed notice of the
// lane button is looked up this way; the first one found is returned, so an earlier popup must be
// gone before the next search.
CPopup* topLevelPopup() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (CPopup* p = qobject_cast<CPopup*>(w))
            return p;
    return nullptr;
}

} // namespace

// The tests share one board directory, one main window and the global records; init() puts the
// records back before each test. A test sets the globals it needs, calls open(), taps, and then
// compares the picture, the record, the memory line or the file. Presets come before open()
// because a screen shows the state it found when it was opened.
class TestSetting : public QObject {
    Q_OBJECT

    TestRoot m_root;
    // Parent of the settings screens. It is a plain widget that answers nothing, so what a screen
    // asks of the main window is read from signal spies instead.
    QWidget m_mainWindow;
    // Guarded pointer, because a screen that closes is deleted without the test doing it. It turns
    // null at that moment, and the tests wait for exactly that to know that the closing is
    // finished.
    QPointer<CSetting> m_screen;

    // A fresh settings screen on a card with the default setup file.
    CSetting* open() {
        // Overwrites m_screen without deleting an earlier screen. A test that opens a second one
        // must first delete the old one or wait until it is gone, otherwise cleanup() can no
        // longer reach it.
        m_screen = new CSetting(&m_mainWindow);
        m_screen->show();
        return m_screen;
    }

    // The command log of the board, one command with its arguments per line, oldest first.
    // Commands run outside the test, so wait with commandsDone() or QTRY_COMPARE before expecting
    // a line here.
    QStringList commands() {
        return QString::fromLatin1(m_root.read("/run/commands.log"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A failed QCOMPARE returns from this helper only: the failure is recorded, but the calling
    // test goes on with its next line on whatever page is showing.
    void goToSecondPage() {
        tap(m_screen, "NextBtn");
        QCOMPARE(page(m_screen), QString("Page_2"));
    }

private slots:
    // Runs once, before the first init(). The board's files have to be laid out under the test
    // root first, since init() resets only the card and the command log and the tests read board
    // files such as the GPIO value.
    void initTestCase() {
        QString error;
        QVERIFY2(sim::layOutBoard(m_root.path("/"), sim::BoardLayoutOptions(), &error), qPrintable(error));
        // The fixed points tapped further down, such as (440, 125) and (240, 300), lie within this
        // 480 by 320 area.
        m_mainWindow.resize(480, 320);
        m_mainWindow.show();
    }

    // Runs before each test and before each row of a data table. The card is cleared before the
    // setup is loaded, so no setup.cfg of an earlier row is read back. Afterwards the file with
    // the default values exists, which the tests count on when they read it before any save.
    void init() {
        m_root.clearCard();
        m_root.write("/run/commands.log", QByteArray());
        g_SettingInfo.LoadVersion();
        g_SettingInfo.InitLoadSetupFile();
        // Both ACC flags are set alike here and in the tests that park the vehicle.
        // inactivityClose() changes bACC alone, after opening, to play an ACC change that happens
        // while the screen is up.
        g_Log.bACC = true;
        g_Log.bSavedACC = true;
        g_Log.bGPSFix = false;
        g_Log.bGPSTimeSync = false;
        g_SystemFn.bSystemDestory = false;
        g_SystemFn.bAttachedGPS = false;
        g_SystemFn.bClockSet = false;
        g_Quenor.m_bAdasCalib = false;
        // cleanup() deletes the popups of the previous test, so a pointer to one of them must not
        // be carried into the next.
        g_Quenor.m_pWaitPopup = nullptr;
        // The countdown is global and outlives the screens. Left running, it could go off in the
        // middle of an unrelated test.
        g_EmergencyWorkProc.pPowerOffTimer->stop();
    }

    // Runs after each test and each data row, also after a failed one. If the screen has already
    // closed, the guarded pointer is null and the delete does nothing. The screen goes first and
    // takes its child popups with it; the loop then asks for a new list and removes the popups
    // that stand alone.
    void cleanup() {
        delete m_screen.data();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CPopup*>(w))
                delete w;
    }

    // Each tap steps the value, shows it in the picture and stores it in its
    // setup line at once.
    void valueCycles_data() {
        // The row gives the value before the first tap, then the expected values and pictures tap
        // by tap. Both lists run in parallel, so they must have the same length.
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<bool>("secondPage");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QStringList>("pictures");

        QTest::newRow("quality 2 -> 1, 0, 2")
            << "VideoQCBtn" << false << int(CSettingInfo::LINE_VIDEO_QUALITY) << 2 << QList<int>{1, 0, 2}
            << QStringList{":/Setting1/set1_video_quality_nor_1.png",
                           ":/Setting1/set1_video_quality_nor_0.png",
                           ":/Setting1/set1_video_quality_nor_2.png"};
        QTest::newRow("microphone toggles")
            << "MicBtn" << false << int(CSettingInfo::LINE_REC_AUDIO) << 1 << QList<int>{0, 1}
            << QStringList{":/Setting1/set1_mic_nor_0.png", ":/Setting1/set1_mic_nor_1.png"};
        QTest::newRow("sensitivity 5 -> 6, 0")
            << "SensingBtn" << false << int(CSettingInfo::LINE_ACC_TRIGGER_LEVEL) << 5 << QList<int>{6, 0}
            << QStringList{":/Setting1/set1_sensitive_nor_6.png", ":/Setting1/set1_sensitive_nor_0.png"};
        QTest::newRow("LCD 2 -> 3, 0")
            << "LcdBtn" << false << int(CSettingInfo::LINE_LCD_OFF_TIME) << 2 << QList<int>{3, 0}
            << QStringList{":/Setting1/set1_lcd_nor_3.png", ":/Setting1/set1_lcd_nor_0.png"};
        QTest::newRow("channels 2 -> 1, 2")
            << "ChBtn" << false << int(CSettingInfo::LINE_VIDEO_CHANNEL) << 2 << QList<int>{1, 2}
            << QStringList{":/Setting1/set1_channel_nor_1.png", ":/Setting1/set1_channel_nor_2.png"};
        // The picture number is one below the stored value, because 0 means OFF and has a picture
        // of its own: 6 shows 12v_nor_5, the next tap wraps to 0 with no_nor, and 1 shows
        // 12v_nor_0.
        QTest::newRow("cut-off 5 -> 6, 0 (OFF), 1")
            << "BlockVoltageBtn" << true << int(CSettingInfo::LINE_CUTOFF_VOLT) << 5 << QList<int>{6, 0, 1}
            << QStringList{":/Setting2/set2_12v_nor_5.png", ":/Setting2/set2_no_nor.png",
                           ":/Setting2/set2_12v_nor_0.png"};
        // This cycle has no zero: after 4 comes 1.
        QTest::newRow("timer 3 -> 4, 1")
            << "BlockTimeBtn" << true << int(CSettingInfo::LINE_POWER_OFF_TIMER) << 3 << QList<int>{4, 1}
            << QStringList{":/Setting2/set2_Timer_nor_4.png", ":/Setting2/set2_Timer_nor_1.png"};
        // These two paths have no slash after the colon. The comparison is on the text of the
        // style sheet, so the row has to spell them the same way.
        QTest::newRow("night vision toggles")
            << "NightvisionBtn" << true << int(CSettingInfo::LINE_NIGHT_VISION) << 0 << QList<int>{1, 0}
            << QStringList{":Adas/adas_nv_on_nor.png", ":Adas/adas_nv_off_nor.png"};
    }
    void valueCycles() {
        QFETCH(QString, buttonName);
        QFETCH(bool, secondPage);
        QFETCH(int, line);
        QFETCH(int, start);
        QFETCH(QList<int>, values);
        QFETCH(QStringList, pictures);

        // Has to come before open(), so that the screen is built with the start value and the
        // first tap steps from it.
        setSettingOfLine(line, start);
        open();
        if (secondPage)
            goToSecondPage();
        for (int i = 0; i < values.size(); ++i) {
            tap(m_screen, qPrintable(buttonName));
            // After each tap the record, the setup line in memory and the picture must agree.
            // Checking at each step, not just at the end, also catches a wrong value in the middle
            // of a cycle that would end correctly.
            QCOMPARE(settingOfLine(line), values.at(i));
            QCOMPARE(memoryLine(line), QString::number(values.at(i)));
            QCOMPARE(normalPicture(m_screen, qPrintable(buttonName)), pictures.at(i));
            // The pressed picture is derived from the normal one by replacing "_nor":
            // set1_mic_nor_0.png becomes set1_mic_press_0.png, while the Adas pictures use the
            // shorter "_pre", so adas_nv_on_nor.png becomes adas_nv_on_pre.png. In set2_no_nor.png
            // only the second part matches, giving set2_no_press.png.
            QCOMPARE(
                pressedPicture(m_screen, qPrintable(buttonName)),
                QString(pictures.at(i)).replace("_nor", pictures.at(i).contains("Adas") ? "_pre" : "_press"));
        }
    }

    // Battery setting 1 picks the 24 V picture set, and cut-off value 6 again shows number 5. The
    // button is on the second page but is read while the first is in front, so the pictures of all
    // pages must be ready when the screen opens.
    void cutOffPicturesOfA24VoltVehicle() {
        g_SettingInfo.m_nCarBatteryVolt = 1;
        g_SettingInfo.m_nCutOffVolt = 6;
        open();
        QCOMPARE(normalPicture(m_screen, "BlockVoltageBtn"), QString(":/Setting2/set2_24v_nor_5.png"));
    }

    // From two channels the first tap goes to one and the GPIO value must drop to 0; the second
    // tap returns to two channels and the value goes back to 1. The value is trimmed so that a
    // line end in the file does not matter.
    void channelsDriveTheRearCameraPower() {
        g_SettingInfo.m_nVideo_Channel = 2;
        open();
        tap(m_screen, "ChBtn");
        QCOMPARE(m_root.read("/sys/class/gpio/gpio132/value").trimmed(), QByteArray("0"));
        tap(m_screen, "ChBtn");
        QCOMPARE(m_root.read("/sys/class/gpio/gpio132/value").trimmed(), QByteArray("1"));
    }

    // The file follows the record on page changes and on close, not on every tap.
    void setupFileOnPageChangeAndClose() {
        open();
        QSignalSpy exit(m_screen.data(), &CSetting::ExitAndShowPopup);
        tap(m_screen, "VideoQCBtn");
        // The tap has already changed the record from 2 to 1, but the file must still hold the
        // default 2. The page change below is what writes the 1.
        QCOMPARE(fileLine(m_root, CSettingInfo::LINE_VIDEO_QUALITY), QString("2"));
        goToSecondPage();
        QCOMPARE(fileLine(m_root, CSettingInfo::LINE_VIDEO_QUALITY), QString("1"));

        tap(m_screen, "BlockVoltageBtn");
        QCOMPARE(fileLine(m_root, CSettingInfo::LINE_CUTOFF_VOLT), QString("3"));
        tap(m_screen, "ExitBtn_2");
        // The screen goes away through the event loop, not inside the tap, so this waits for it.
        // The spy keeps its recorded signals after the sender is deleted and can be read
        // afterwards.
        QTRY_VERIFY(m_screen.isNull());
        QCOMPARE(fileLine(m_root, CSettingInfo::LINE_CUTOFF_VOLT), QString("4"));
        QCOMPARE(exit.count(), 1);
        QCOMPARE(exit.at(0).at(0).toInt(), 4);
        // The backup follows the file.
        QCOMPARE(m_root.read("/mnt/extsd/setup_bak.cfg"), m_root.read("/mnt/extsd/setup.cfg"));
    }

    // The buttons carry the number of their page: NextBtn_2 sits on Page_2 and PrevBtn_6 on
    // Page_6, while the first page's buttons have no number. Page_6 is the third page in the
    // order; Page_3 to Page_5 are reached by buttons of their own.
    void navigation_data() {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QString>("page");
        QTest::newRow("first page has no previous") << QStringList{"PrevBtn"} << "Page_1";
        QTest::newRow("next, next") << QStringList{"NextBtn", "NextBtn_2"} << "Page_6";
        QTest::newRow("third page has no next")
            << QStringList{"NextBtn", "NextBtn_2", "NextBtn_6"} << "Page_6";
        QTest::newRow("back from the third page")
            << QStringList{"NextBtn", "NextBtn_2", "PrevBtn_6"} << "Page_2";
        QTest::newRow("back to the first page") << QStringList{"NextBtn", "PrevBtn_2"} << "Page_1";
        QTest::newRow("allocation page and back")
            << QStringList{"NextBtn", "AssignSdBtn", "ExitBtn_3"} << "Page_2";
        QTest::newRow("driver assistance and back")
            << QStringList{"NextBtn", "AdasBtn", "AdasExitBtn"} << "Page_2";
        QTest::newRow("calibration notice, No")
            << QStringList{"NextBtn", "NextBtn_2", "TouchCalibrationBtn", "NoBtn"} << "Page_6";
        QTest::newRow("time page, cancel") << QStringList{"TimeBtn", "CancelBtn"} << "Page_1";
    }
    void navigation() {
        QFETCH(QStringList, taps);
        QFETCH(QString, page);
        open();
        for (const QString& name : taps)
            tap(m_screen, qPrintable(name));
        // The scope operator is needed because QFETCH declares a local variable named page, which
        // hides the helper function.
        QCOMPARE(::page(m_screen), page);
        // Whatever way the taps took, including the pages and notices left by No or Cancel, the
        // screen must still be able to close by itself at the end.
        QVERIFY(inactivity(m_screen)->isActive());
    }

    // Ten seconds without a touch close the screen; the main window is asked
    // for the live view through its popup (message 8) unless ACC changed
    // meanwhile, and for nothing during a shutdown.
    void inactivityClose_data() {
        QTest::addColumn<bool>("accChanged");
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<int>("popupAsked");
        QTest::addColumn<int>("pageAsked");
        QTest::newRow("through the popup") << false << false << 1 << 0;
        QTest::newRow("ACC changed: straight to the live view") << true << false << 0 << 1;
        QTest::newRow("shutdown: nothing") << false << true << 0 << 0;
    }
    void inactivityClose() {
        QFETCH(bool, accChanged);
        QFETCH(bool, shutdown);
        QFETCH(int, popupAsked);
        QFETCH(int, pageAsked);

        open();
        QSignalSpy popup(m_screen.data(), &CSetting::ExitAndShowPopup);
        QSignalSpy overlapped(m_screen.data(), &CSetting::OverlappedPage);
        // Leaves an unsaved change behind: the record goes from 2 to 1 while the file still has 2.
        // The last check tells from it whether closing wrote the file.
        tap(m_screen, "VideoQCBtn");
        QCOMPARE(inactivity(m_screen)->interval(), 10000);
        if (accChanged)
            g_Log.bACC = false;
        g_SystemFn.bSystemDestory = shutdown;
        // Restarting with 0 ms makes the timer run out at the next turn of the event loop instead
        // of after ten seconds. The interval is compared before this line because start(0)
        // overwrites it.
        inactivity(m_screen)->start(0);
        QTRY_VERIFY(m_screen.isNull());
        QCOMPARE(popup.count(), popupAsked);
        QCOMPARE(overlapped.count(), pageAsked);
        // A spy is a list of argument lists, so the two can be joined and checked in one loop. In
        // the shutdown row both are empty and the loop does nothing.
        for (const auto& args : popup + overlapped)
            QCOMPARE(args.at(0).toInt(), 4);
        // A shutdown writes nothing more.
        QCOMPARE(fileLine(m_root, CSettingInfo::LINE_VIDEO_QUALITY), shutdown ? QString("2") : QString("1"));
    }

    // A counted touch starts the ten seconds again; selecting a time field
    // does not count.
    void whatCountsAsActivity_data() {
        // The taps in "before" only lead to the page with the button under test and are not
        // judged. The last row relies on the default setup, in which the driver-assistance speed
        // is off.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("touch");
        QTest::addColumn<bool>("counts");
        QTest::newRow("setting button") << QStringList{} << "MicBtn" << true;
        QTest::newRow("next page") << QStringList{} << "NextBtn" << true;
        QTest::newRow("greyed previous page does nothing") << QStringList{} << "PrevBtn" << false;
        QTest::newRow("time field") << QStringList{"TimeBtn"} << "YearBtn" << false;
        QTest::newRow("time plus") << QStringList{"TimeBtn"} << "PlusBtn" << true;
        QTest::newRow("lane warning while driver assistance is off")
            << QStringList{"NextBtn", "AdasBtn"} << "LaneAlramBtn" << false;
    }
    void whatCountsAsActivity() {
        QFETCH(QStringList, before);
        QFETCH(QString, touch);
        QFETCH(bool, counts);
        open();
        for (const QString& name : before)
            tap(m_screen, qPrintable(name));
        QTimer* timer = inactivity(m_screen);
        // 4000 ms is a marker that the screen itself does not use. A counted touch starts the
        // timer with its own period and the interval reads 10000; after a touch that does not
        // count it still reads 4000. In both cases the timer must keep running.
        timer->start(4000);
        tap(m_screen, qPrintable(touch));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval() == 10000, counts);
    }

    // Choosing the other allocation needs a format: No keeps the old choice,
    // Yes stores the new one and asks the launcher for the format.
    void allocationQuestion() {
        // Follows the choice through its three states: tapped on the page, which changes the
        // pictures only; asked about on leaving the page; and stored in the record and the file
        // after Yes. The record must stay at 0 until then.
        open();
        QSignalSpy format(m_screen.data(), &CSetting::NotifyFormat);
        goToSecondPage();
        tap(m_screen, "AssignSdBtn");
        QCOMPARE(page(m_screen), QString("Page_3"));
        // On this page the chosen button has the "nor" picture as its normal one and the other
        // button the "press" picture, so the pair below swaps when ParkingBtn is tapped.
        QCOMPARE(normalPicture(m_screen, "AlwaysBtn"), QString(":/Setting3/s_AssignSD_Always_nor_0.png"));
        QCOMPARE(normalPicture(m_screen, "ParkingBtn"), QString(":/Setting3/s_AssignSD_Parking_press_1.png"));
        tap(m_screen, "ParkingBtn");
        QCOMPARE(normalPicture(m_screen, "AlwaysBtn"), QString(":/Setting3/s_AssignSD_Always_press_0.png"));
        QCOMPARE(normalPicture(m_screen, "ParkingBtn"), QString(":/Setting3/s_AssignSD_Parking_nor_1.png"));
        QCOMPARE(g_SettingInfo.m_nSDAllocation, 0);

        tap(m_screen, "ExitBtn_3");
        QPointer<CPopup> question = childPopup(m_screen);
        QVERIFY(question);
        QVERIFY(style(question, "MsgImg_2").contains("popup_msg_12.png"));
        // An open question must stop the quiet-spell timer, or the screen could close under the
        // popup and take the question with it. Answering No starts it again, as checked below.
        QVERIFY(!inactivity(m_screen)->isActive());
        // SecondBtn is No and FirstBtn is Yes. The popup deletes itself some time after the tap,
        // hence the guarded pointer and the wait.
        tap(question, "SecondBtn");
        QTRY_VERIFY(question.isNull());
        QCOMPARE(g_SettingInfo.m_nSDAllocation, 0);
        QVERIFY(inactivity(m_screen)->isActive());

        // No restored the choice: leaving the page again asks nothing.
        tap(m_screen, "AssignSdBtn");
        QCOMPARE(normalPicture(m_screen, "AlwaysBtn"), QString(":/Setting3/s_AssignSD_Always_nor_0.png"));
        tap(m_screen, "ExitBtn_3");
        QVERIFY(!childPopup(m_screen));

        tap(m_screen, "AssignSdBtn");
        tap(m_screen, "ParkingBtn");
        tap(m_screen, "ExitBtn_3");
        question = childPopup(m_screen);
        QVERIFY(question);
        tap(question, "FirstBtn");
        QCOMPARE(format.count(), 1);
        // The argument tells the two requests apart: 1 after a changed allocation, 0 for the plain
        // format asked for in formatQuestion().
        QCOMPARE(format.at(0).at(0).toInt(), 1);
        QCOMPARE(g_SettingInfo.m_nSDAllocation, 1);
        QCOMPARE(fileLine(m_root, CSettingInfo::LINE_SD_ALLOCATION), QString("1"));
        // The popup waits for the format; the screen stays with it, also
        // when the wait is touched.
        QVERIFY(style(question, "Msglabel").contains("popup_msg_4.png"));
        QVERIFY(!inactivity(m_screen)->isActive());
        // A touch on the waiting popup must not count as activity of the screen. If it restarted
        // the timer, the screen could close while the format is still going on.
        QTest::mouseClick(question, Qt::LeftButton, Qt::NoModifier, QPoint(240, 300));
        QVERIFY(!inactivity(m_screen)->isActive());
    }

    void formatQuestion() {
        open();
        QSignalSpy format(m_screen.data(), &CSetting::NotifyFormat);
        tap(m_screen, "VideoQCBtn");
        tap(m_screen, "SdBtn");
        // The change reaches the card before the format is asked.
        QCOMPARE(fileLine(m_root, CSettingInfo::LINE_VIDEO_QUALITY), QString("1"));
        CPopup* question = childPopup(m_screen);
        QVERIFY(question);
        QVERIFY(style(question, "MsgImg_2").contains("popup_msg_3.png"));
        tap(question, "FirstBtn");
        QCOMPARE(format.count(), 1);
        QCOMPARE(format.at(0).at(0).toInt(), 0);
    }

    void resetRestoresDefaults() {
        // Taken right after init(), so it is the untouched default file. It is compared as a
        // whole, which also covers settings that this test does not change.
        const QByteArray defaults = m_root.read("/mnt/extsd/setup.cfg");
        open();
        tap(m_screen, "VideoQCBtn");
        tap(m_screen, "MicBtn");
        // Going forward and back makes the screen write the file. Without this the changes would
        // be in memory only, the file would still equal the defaults, and the check after the
        // reset would prove nothing.
        tap(m_screen, "NextBtn");
        tap(m_screen, "PrevBtn_2");
        QVERIFY(m_root.read("/mnt/extsd/setup.cfg") != defaults);

        tap(m_screen, "ResetBtn");
        QPointer<CPopup> question = childPopup(m_screen);
        QVERIFY(question);
        QVERIFY(style(question, "MsgImg_2").contains("popup_msg_9.png"));
        tap(question, "FirstBtn");
        // The file must be back to the defaults as soon as Yes is tapped, while the popup is still
        // open. The buttons are compared after the popup has closed.
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), defaults);
        question->close();
        QTRY_VERIFY(question.isNull());
        QCOMPARE(normalPicture(m_screen, "VideoQCBtn"), QString(":/Setting1/set1_video_quality_nor_2.png"));
        QCOMPARE(normalPicture(m_screen, "MicBtn"), QString(":/Setting1/set1_mic_nor_1.png"));
        QVERIFY(inactivity(m_screen)->isActive());
    }

    // Parked, parking recording is locked and shows the pressed picture of
    // its state; driving, a tap writes the setup file at once.
    void parkingRecording_data() {
        // The setting is on by default. Driving, one tap switches it off and shows the normal
        // "off" picture; parked, the tap changes nothing and the "on" state shows its pre picture.
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("picture");
        QTest::newRow("ACC on") << true << false << ":Setting2/set_record_off_nor.png";
        QTest::newRow("ACC off: locked") << false << true << ":Setting2/set_record_on_pre.png";
    }
    void parkingRecording() {
        QFETCH(bool, acc);
        QFETCH(bool, after);
        QFETCH(QString, picture);
        g_Log.bACC = acc;
        g_Log.bSavedACC = acc;
        open();
        goToSecondPage();
        tap(m_screen, "ParkingRecordBtn");
        QCOMPARE(g_SettingInfo.m_bParkingRecord, after);
        // No page change lies between the tap and this check, so the value can only have been
        // written by the tap itself. QString::number turns the bool into the "0" or "1" of the
        // setup line.
        QCOMPARE(fileLine(m_root, CSettingInfo::LINE_PARKING_RECORD), QString::number(after));
        QCOMPARE(normalPicture(m_screen, "ParkingRecordBtn"), picture);
    }

    // Parked, a new power-off period starts the countdown again with what is
    // left of it when the settings screen is left; a period already spent
    // ends it at once then. The taps themselves change no countdown.
    void powerOffTimerWhileParked_data() {
        // One tap leads from period 2 to 3, which is 24 hours. Expected is 24 h less the time
        // saved on the card and the time since the start: with 1 h and 5 h that is 18 h. With 25 h
        // spent the difference would be negative, so the interval is 0. The driving row's interval
        // is not looked at.
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("spentMs");      // saved on the card before a restart
        QTest::addColumn<int>("sinceStartMs"); // parked since this start
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<int>("interval");
        const int hour = 3600 * 1000;
        QTest::newRow("parked") << false << 0 << 0 << true << 24 * hour;
        QTest::newRow("parked for an hour before a restart") << false << hour << 0 << true << 23 * hour;
        QTest::newRow("parked for five hours since the start") << false << 0 << 5 * hour << true << 19 * hour;
        QTest::newRow("both") << false << hour << 5 * hour << true << 18 * hour;
        QTest::newRow("parked longer than the new period") << false << 25 * hour << 0 << true << 0;
        QTest::newRow("driving") << true << 0 << 0 << false << 0;
    }
    void powerOffTimerWhileParked() {
        QFETCH(bool, acc);
        QFETCH(int, spentMs);
        QFETCH(int, sinceStartMs);
        QFETCH(bool, restarted);
        QFETCH(int, interval);
        // Static so that the lambda can read it without a capture. It keeps its value between data
        // rows, so each row sets it again before use.
        static qint64 s_now;
        s_now = 1000;
        CElapsedClock::SetSource([] { return s_now; });
        // The parking clock starts at the simulated time 1000; moving s_now afterwards makes it
        // show sinceStartMs without any waiting. In the driving row it is not started.
        if (!acc)
            g_Quenor.m_ParkingElapsed.start();
        s_now += sinceStartMs;
        m_root.write("/mnt/extsd/ElapsedTime", QByteArray::number(spentMs) + "\n");
        g_Log.bACC = acc;
        g_Log.bSavedACC = acc;
        QTimer* countdown = g_EmergencyWorkProc.pPowerOffTimer;
        // Gives the countdown a known interval of 1000 ms and leaves it stopped. An active timer
        // with another interval at the end can then only come from the screen restarting it.
        countdown->start(1000);
        countdown->stop();
        g_SettingInfo.m_nPowerOffTimer = 2;
        open();
        goToSecondPage();
        tap(m_screen, "BlockTimeBtn");
        // The tap has stored the new period, but the countdown may start only when the screen is
        // left by the exit button below.
        QVERIFY(!countdown->isActive());
        tap(m_screen, "ExitBtn_2");
        QCOMPARE(countdown->isActive(), restarted);
        if (restarted) {
            QCOMPARE(countdown->interval(), interval);
            countdown->stop();
        }
        // The clock source and the parking clock are global and are not reset by init(), so they
        // are put back here for the tests that follow.
        m_root.remove("/mnt/extsd/ElapsedTime");
        g_Quenor.m_ParkingElapsed.invalidate();
        CElapsedClock::SetSource(nullptr);
    }

    // Stepping through the periods to reach a longer one passes shorter
    // ones (48 H to 12 H passes 6 H): parked for 6.1 h, no step between
    // ends the stop; the one chosen counts when the screen is left.
    void powerOffTimerStepsBetweenDoNothing() {
        static qint64 s_now;
        s_now = 1000;
        CElapsedClock::SetSource([] { return s_now; });
        g_Quenor.m_ParkingElapsed.start();
        s_now += 6 * 3600 * 1000 + 360 * 1000;
        g_Log.bACC = false;
        g_Log.bSavedACC = false;
        QTimer* countdown = g_EmergencyWorkProc.pPowerOffTimer;
        // An odd interval that matches none of the periods, so any restart by the screen would
        // show. At almost 17 minutes it is also too long to run out during the test.
        countdown->start(1000000);
        g_SettingInfo.m_nPowerOffTimer = 2;
        open();
        goToSecondPage();
        // The periods by number are 6, 12, 24 and 48 hours, so going from 2 all the way round
        // passes 24, 48 and 6 before returning to 12. Parked for 6.1 h, the step at 1 would
        // already be overdue if a tap took effect at once.
        for (int step : {3, 4, 1, 2}) {
            tap(m_screen, "BlockTimeBtn");
            QCOMPARE(g_SettingInfo.m_nPowerOffTimer, step);
            QCOMPARE(countdown->interval(), 1000000); // the countdown running before, untouched
        }
        tap(m_screen, "ExitBtn_2");
        // Back at the period it had: nothing changed.
        QCOMPARE(countdown->interval(), 1000000);
        // The first screen must be gone before open() replaces the pointer to it.
        QTRY_VERIFY(m_screen.isNull());
        open();
        goToSecondPage();
        tap(m_screen, "BlockTimeBtn");
        tap(m_screen, "ExitBtn_2");
        QCOMPARE(g_SettingInfo.m_nPowerOffTimer, 3);
        QVERIFY(countdown->isActive());
        // 24 h less 6.1 h leaves 17.9 h, or 64440000 ms. The time already spent parked counts
        // against the new period although it was chosen only now.
        QCOMPARE(countdown->interval(), 24 * 3600 * 1000 - (6 * 3600 * 1000 + 360 * 1000));
        countdown->stop();
        g_Quenor.m_ParkingElapsed.invalidate();
        CElapsedClock::SetSource(nullptr);
    }

    // The voltage box cuts the second decimal.
    void voltageText() {
        open();
        goToSecondPage();
        const QString text = m_screen->findChild<QLabel*>("VoltageLabel")->text();
        // The real reading is not fixed, so only the form is checked: digits, a point, exactly one
        // decimal and a V, as in "12.3V".
        QVERIFY2(QRegularExpression("^\\d+\\.\\dV$").match(text).hasMatch(), qPrintable(text));
        QTimer* reader = m_screen->findChild<QTimer*>("voltageTimer");
        QVERIFY(reader->isActive());
        // Leaving the page ends the readings, whichever page comes next, and
        // coming back by any way starts them again.
        const QList<QPair<const char*, const char*>> ways = {
            {"NextBtn_2", "PrevBtn_6"}, {"AdasBtn", "AdasExitBtn"}, {"AssignSdBtn", "ExitBtn_3"}};
        // The pairs lead away from the second page and back by its three side ways. The button
        // name is passed as the failure message, so a failing check tells which way broke.
        for (const auto& way : ways) {
            tap(m_screen, way.first);
            QVERIFY2(!reader->isActive(), way.first);
            tap(m_screen, way.second);
            QCOMPARE(page(m_screen), QString("Page_2"));
            QVERIFY2(reader->isActive(), way.second);
        }
    }

    // Cutting the second decimal works on hundredths, not on the float's
    // binary value (9.40 V is 9.3999996 as a float).
    void voltageTextCutsHundredths_data() {
        QTest::addColumn<float>("volt");
        QTest::addColumn<QString>("text");
        QTest::newRow("9.40") << 9.40f << "9.4V";
        QTest::newRow("9.90") << 9.90f << "9.9V";
        QTest::newRow("12.38") << 12.38f << "12.3V";
        QTest::newRow("16.30") << 16.30f << "16.3V";
        QTest::newRow("20.30") << 20.30f << "20.3V";
        QTest::newRow("24.99") << 24.99f << "24.9V";
    }
    // The "%0.1f" format rounds, so DisplayVoltage() must have cut the value beforehand: 12.38
    // printed directly would read 12.4 instead of 12.3. Cutting the raw float would fail the other
    // way and turn 9.40 into 9.3.
    void voltageTextCutsHundredths() {
        QFETCH(float, volt);
        QFETCH(QString, text);
        QCOMPARE(QString::asprintf("%0.1fV", double(CPreviewScreen::DisplayVoltage(volt))), text);
    }

    // The voltage box lies over the edges of the exit and next buttons; a
    // tap there reaches the button, as the driver sees it.
    void tapOnTheVoltageBoxReachesTheButtonUnderIt_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("button");
        QTest::newRow("exit") << QPoint(440, 80) << "ExitBtn_2";
        QTest::newRow("next") << QPoint(440, 125) << "NextBtn_2";
    }
    void tapOnTheVoltageBoxReachesTheButtonUnderIt() {
        QFETCH(QPoint, at);
        QFETCH(QString, button);
        open();
        goToSecondPage();
        // childAt() gives the widget that a touch at this point would reach, passing over those
        // that let mouse events through. tap() would not notice a box in the way, because it sends
        // the click straight to the named button.
        QWidget* hit = m_screen->childAt(at);
        QVERIFY(hit);
        QCOMPARE(hit->objectName(), button);
        // The point is given in the coordinates of the screen, but the click needs those of the
        // button, hence mapFrom().
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(m_screen, at));
        if (button == "ExitBtn_2")
            QTRY_VERIFY(m_screen.isNull());
        else
            QCOMPARE(page(m_screen), QString("Page_6"));
    }

    // Taps on the three zones of the bottom band of the second page, in the
    // service order, show the first-boot time.
    void serviceGesture_data() {
        QTest::addColumn<QList<int>>("xs");
        QTest::addColumn<bool>("shown");
        // Zone centres: left 80, middle 240, right 400; 160 lies between zones.
        auto zones = [](std::initializer_list<int> zs) {
            // Turns zone numbers into x positions: 0, 1 and 2 become 80, 240 and 400, and a
            // negative number becomes 160, on the border between two zones.
            QList<int> xs;
            for (int z : zs)
                xs << (z < 0 ? 160 : 80 + 160 * z);
            return xs;
        };
        // The order is read from the class, not repeated here, so the rows follow when it is
        // changed. The reversed row expects nothing to show, so the order must not read the same
        // backwards.
        const auto& g = CSetting::kServiceGesture;
        QTest::newRow("the service order") << zones({g[0], g[1], g[2], g[3]}) << true;
        // Two correct taps followed by the first zone again must count as a new start, not as a
        // mistake that throws the new first tap away.
        QTest::newRow("started again on the first zone")
            << zones({g[0], g[1], g[0], g[1], g[2], g[3]}) << true;
        QTest::newRow("a stray tap between zones resets") << zones({g[0], g[1], -1, g[2], g[3]}) << false;
        QTest::newRow("three of four") << zones({g[0], g[1], g[2]}) << false;
        QTest::newRow("reversed") << zones({g[3], g[2], g[1], g[0]}) << false;
    }
    void serviceGesture() {
        QFETCH(QList<int>, xs);
        QFETCH(bool, shown);
        open();
        goToSecondPage();
        // The clicks go to the screen itself at y = 300, in the bottom band, and not to a button.
        for (int x : xs)
            QTest::mouseClick(m_screen, Qt::LeftButton, Qt::NoModifier, QPoint(x, 300));
        CPopup* popup = childPopup(m_screen);
        QCOMPARE(popup != nullptr, shown);
        if (shown) {
            QVERIFY(m_screen->findChild<QLabel*>("MsgImg", Qt::FindChildrenRecursively)
                        ->text()
                        .startsWith("FBT: "));
            QVERIFY(!inactivity(m_screen)->isActive());
        }
    }

    // The taps that open the popup on the second page must do nothing on the first one, which is
    // in front right after opening.
    void gestureOnlyOnTheSecondPage() {
        open();
        const auto& g = CSetting::kServiceGesture;
        for (int z : g)
            QTest::mouseClick(m_screen, Qt::LeftButton, Qt::NoModifier, QPoint(80 + 160 * z, 300));
        QVERIFY(!childPopup(m_screen));
    }

    void touchCalibration() {
        // Puts a small shell script in the place of the calibration program. All it does is add
        // "mcal" to the command log, so the test can see that it was started. It has to be
        // executable, hence the permissions below.
        m_root.write("/system/app/mcal", QByteArray("#!/bin/sh\necho mcal >> '") +
                                             QFile::encodeName(m_root.path("/run/commands.log")) + "'\n");
        QFile::setPermissions(m_root.path("/system/app/mcal"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        open();
        tap(m_screen, "NextBtn");
        tap(m_screen, "NextBtn_2");
        tap(m_screen, "TouchCalibrationBtn");
        QCOMPARE(page(m_screen), QString("Page_4"));
        // The slow program is let go by writing /release further down. A file left from before has
        // to be removed first, so that the test can look at the screen while the program is still
        // running.
        m_root.remove("/release");
        m_root.write("/system/app/mcal", slowCommand(m_root.path(QString())));
        tap(m_screen, "YesBtn");
        // While the program runs the screen stays, and takes no touch.
        QTRY_COMPARE(commands().value(0).trimmed(), QString("mcal"));
        QVERIFY(platform::isPointerLocked());
        QCOMPARE(page(m_screen), QString("Page_6"));
        QVERIFY(!inactivity(m_screen)->isActive());
        // Lets the program end. Only after commandsDone() has seen it finish may the touch lock be
        // lifted and the quiet-spell timer run again.
        m_root.write("/release", "");
        QVERIFY(commandsDone());
        QVERIFY(!platform::isPointerLocked());
        m_root.remove("/release");
        // Back to the quick script, since the second part has no one to release the slow one while
        // it waits.
        m_root.write("/system/app/mcal", QByteArray("#!/bin/sh\necho mcal >> '") +
                                             QFile::encodeName(m_root.path("/run/commands.log")) + "'\n");
        QCOMPARE(page(m_screen), QString("Page_6"));
        QVERIFY(inactivity(m_screen)->isActive());

        // Opened for the calibration page, the screen only runs the program.
        delete m_screen.data();
        // Empties the log so that the comparison below sees the second run alone. The screen is
        // created without open() because ChangeCalibrationWindow() is called on it directly; it
        // must run the program once, close itself and ask for the popup.
        m_root.write("/run/commands.log", QByteArray());
        m_screen = new CSetting(&m_mainWindow);
        QSignalSpy popup(m_screen.data(), &CSetting::ExitAndShowPopup);
        m_screen->ChangeCalibrationWindow();
        QVERIFY(commandsDone());
        QCOMPARE(commands(), QStringList{"mcal"});
        QTRY_VERIFY(m_screen.isNull());
        QCOMPARE(popup.count(), 1);
    }

    // The time page: opening shows the clock, plus and minus step the chosen
    // field within its range, the day follows the month.
    void timeSteps_data() {
        // A step is a field number, 0 for the year up to 4 for the minute, followed by the sign. A
        // field that runs over wraps within its own range and does not carry: minute 59 plus gives
        // 00 and the hour stays 09. The day is pulled back when the month or year gets shorter, so
        // 31 March minus one month is 28 February.
        QTest::addColumn<QDateTime>("opened");
        QTest::addColumn<QString>("steps");      // field index then + or -, e.g. "1-"
        QTest::addColumn<QStringList>("fields"); // year, month, day, hour, minute

        const QDateTime march31(QDate(2021, 3, 31), QTime(9, 5));
        QTest::newRow("opened at 09:05 in March")
            << march31 << "" << QStringList{"2021", "3", "31", "09", "05"};
        QTest::newRow("31 March, month minus")
            << march31 << "1-" << QStringList{"2021", "2", "28", "09", "05"};
        QTest::newRow("31 March 2024, month minus") << QDateTime(QDate(2024, 3, 31), QTime(9, 5)) << "1-"
                                                    << QStringList{"2024", "2", "29", "09", "05"};
        QTest::newRow("28 Feb 2021, day plus") << QDateTime(QDate(2021, 2, 28), QTime(9, 5)) << "2+"
                                               << QStringList{"2021", "2", "1", "09", "05"};
        QTest::newRow("1 March, day minus") << QDateTime(QDate(2021, 3, 1), QTime(9, 5)) << "2-"
                                            << QStringList{"2021", "3", "31", "09", "05"};
        QTest::newRow("29 Feb 2024, year plus") << QDateTime(QDate(2024, 2, 29), QTime(9, 5)) << "0+"
                                                << QStringList{"2025", "2", "28", "09", "05"};
        QTest::newRow("year stays at 2037")
            << QDateTime(QDate(2037, 1, 1), QTime(9, 5)) << "0+" << QStringList{"2037", "1", "1", "09", "05"};
        QTest::newRow("year stays at 2019")
            << QDateTime(QDate(2019, 1, 1), QTime(9, 5)) << "0-" << QStringList{"2019", "1", "1", "09", "05"};
        QTest::newRow("a clock before 2019 shown, minus raises it")
            << QDateTime(QDate(2010, 1, 1), QTime(9, 5)) << "" << QStringList{"2010", "1", "1", "09", "05"};
        // The lower limit works as a clamp: 2010 minus one would be 2009, which is below the
        // range, so the year goes up to 2019.
        QTest::newRow("2010 minus") << QDateTime(QDate(2010, 1, 1), QTime(9, 5)) << "0-"
                                    << QStringList{"2019", "1", "1", "09", "05"};
        QTest::newRow("minute 59 plus") << QDateTime(QDate(2021, 5, 1), QTime(9, 59)) << "4+"
                                        << QStringList{"2021", "5", "1", "09", "00"};
        QTest::newRow("hour 00 minus")
            << QDateTime(QDate(2021, 5, 1), QTime(0, 5)) << "3-" << QStringList{"2021", "5", "1", "23", "05"};
        QTest::newRow("month 12 plus") << QDateTime(QDate(2021, 12, 1), QTime(9, 5)) << "1+"
                                       << QStringList{"2021", "1", "1", "09", "05"};
        // Field 9 does not exist, so the loop taps no field button and goes straight to plus,
        // which then has nothing to change.
        QTest::newRow("no field chosen") << march31 << "9+" << QStringList{"2021", "3", "31", "09", "05"};
    }
    void timeSteps() {
        QFETCH(QDateTime, opened);
        QFETCH(QString, steps);
        QFETCH(QStringList, fields);
        const char* names[5] = {"YearBtn", "MonthBtn", "DayBtn", "HourBtn", "MinuteBtn"};

        open();
        tap(m_screen, "TimeBtn");
        QCOMPARE(page(m_screen), QString("Page_5"));
        // Replaces the current time shown on opening with the row's fixed one. It must come after
        // the tap on TimeBtn, which loads the clock itself.
        m_screen->LoadTime(opened);
        // Reads the steps two characters at a time; an empty string runs no step and checks just
        // the display.
        for (int i = 0; i + 1 < steps.size(); i += 2) {
            const int field = steps.at(i).digitValue();
            if (field < 5)
                tap(m_screen, names[field]);
            tap(m_screen, steps.at(i + 1) == '+' ? "PlusBtn" : "MinusBtn");
        }
        // The text is compared, not the number: hour and minute have two digits ("05"), month and
        // day have no leading zero ("3").
        for (int f = 0; f < 5; ++f)
            QCOMPARE(button(m_screen, names[f])->text(), fields.at(f));
    }

    void timeFieldSelection() {
        open();
        tap(m_screen, "TimeBtn");
        tap(m_screen, "MonthBtn");
        QVERIFY(style(m_screen, "MonthBtn").contains(":/SetTime/s_set1_tapbg2_press.png"));
        // Compares the whole sheet, not just the picture, so colour and alignment of a field that
        // is not chosen are fixed here as well.
        QCOMPARE(style(m_screen, "YearBtn"),
                 QString("#YearBtn{border-image: url(:/SetTime/s_set1_tapbg1_nor.png);"
                         "color: rgb(255, 255, 255);text-align:center;}"));
        // Choosing a second field must give the first one its normal picture back, so that one
        // field at most looks chosen.
        tap(m_screen, "YearBtn");
        QVERIFY(style(m_screen, "YearBtn").contains(":/SetTime/s_set1_tapbg1_press.png"));
        QVERIFY(style(m_screen, "MonthBtn").contains(":/SetTime/s_set1_tapbg2_nor.png"));
        // Opening the page again clears the choice.
        tap(m_screen, "CancelBtn");
        tap(m_screen, "TimeBtn");
        QVERIFY(style(m_screen, "YearBtn").contains("_nor.png"));
    }

    // The exit button sets the clock through the board's date and hwclock
    // only when something changed; either way the GPS may set it again.
    void timeApplied_data() {
        QTest::addColumn<bool>("change");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("unchanged") << false << QStringList{};
        // The argument of date is month, day, hour, minute, year and seconds: 03 31 09 06 2021
        // .00. The page was loaded with 09:05:42, so plus makes it 09:06 and the seconds start at
        // 00 instead of keeping 42. hwclock -w then copies the system time to the hardware clock,
        // so it has to come second.
        QTest::newRow("minute plus") << true << QStringList{"date -u 033109062021.00", "hwclock -w"};
    }
    void timeApplied() {
        QFETCH(bool, change);
        QFETCH(QStringList, commands);
        // Set beforehand so that the test can see the exit button clear it, with or without a
        // change.
        g_SystemFn.bClockSet = true;
        open();
        tap(m_screen, "TimeBtn");
        m_screen->LoadTime(QDateTime(QDate(2021, 3, 31), QTime(9, 5, 42)));
        if (change) {
            tap(m_screen, "MinuteBtn");
            tap(m_screen, "PlusBtn");
        }
        tap(m_screen, "ExitBtn_5");
        QCOMPARE(page(m_screen), QString("Page_1"));
        QVERIFY(commandsDone());
        // this-> is needed because the fetched column named commands hides the method.
        QCOMPARE(this->commands(), commands);
        QCOMPARE(g_Log.bGPSTimeSync, change);
        QVERIFY(!g_SystemFn.bClockSet);
        QVERIFY(inactivity(m_screen)->isActive());
    }

    // The hour is really changed first, so there is something to drop. Unlike the exit button,
    // Cancel must leave bClockSet as it was and run no command.
    void timeCancelChangesNothing() {
        g_SystemFn.bClockSet = true;
        open();
        tap(m_screen, "TimeBtn");
        tap(m_screen, "HourBtn");
        tap(m_screen, "PlusBtn");
        tap(m_screen, "CancelBtn");
        QCOMPARE(page(m_screen), QString("Page_1"));
        QVERIFY(commands().isEmpty());
        QVERIFY(g_SystemFn.bClockSet);
        QVERIFY(!g_Log.bGPSTimeSync);
    }

    // The fix has to be set before open(), which then disables the button and gives it the press
    // picture as its normal one. The tap is ignored and the first page stays.
    void timePageClosedWithGpsFix() {
        g_Log.bGPSFix = true;
        open();
        QVERIFY(!button(m_screen, "TimeBtn")->isEnabled());
        QCOMPARE(normalPicture(m_screen, "TimeBtn"), QString(":/Setting1/set1_time_press.png"));
        tap(m_screen, "TimeBtn");
        QCOMPARE(page(m_screen), QString("Page_1"));
    }

    // Driver-assistance page.
    void adasSpeedOffLocksThePage() {
        // Everything is switched on first, so that the single tap on the speed button, which wraps
        // from 3 to 0, has something to lock.
        g_SettingInfo.m_nADASSensitivity = 3;
        g_SettingInfo.m_nADASLaneAlram = 2;
        g_SettingInfo.m_bFCWS = true;
        g_SystemFn.bAttachedGPS = true;
        open();
        goToSecondPage();
        tap(m_screen, "AdasBtn");
        QCOMPARE(page(m_screen), QString("Adas_Page"));
        QCOMPARE(normalPicture(m_screen, "SetAdasBtn"), QString(":/Adas/adas_speed_3_nor.png"));
        QCOMPARE(normalPicture(m_screen, "LaneAlramBtn"), QString(":/Adas/adas_ldw_mid_n.png"));
        QCOMPARE(normalPicture(m_screen, "CollisionAlramBtn"), QString(":/Adas/adas_cw_on_n.png"));
        QVERIFY(button(m_screen, "CollisionAlramBtn")->isEnabled());

        tap(m_screen, "SetAdasBtn");
        QCOMPARE(g_SettingInfo.m_nADASSensitivity, 0);
        QCOMPARE(memoryLine(CSettingInfo::LINE_ADAS_SENSITIVITY), QString("0"));
        QCOMPARE(normalPicture(m_screen, "SetAdasBtn"), QString(":Adas/adas_speed_off_nor.png"));
        QCOMPARE(normalPicture(m_screen, "LaneAlramBtn"), QString(":/Adas/adas_ldw_off_n.png"));
        QCOMPARE(normalPicture(m_screen, "CollisionAlramBtn"), QString(":/Adas/set_cw_off_dis.png"));
        QCOMPARE(normalPicture(m_screen, "AheadInfoAlramBtn"), QString(":/Adas/set_inform_off_dis.png"));
        QVERIFY(!button(m_screen, "CollisionAlramBtn")->isEnabled());
        QVERIFY(!button(m_screen, "AheadInfoAlramBtn")->isEnabled());

        // The lane button does nothing while the speed is off; its stored value stays.
        tap(m_screen, "LaneAlramBtn");
        // The picture says off but the stored lane level stays 2: the page shows what is in
        // effect, while the record keeps what the user had chosen.
        QCOMPARE(g_SettingInfo.m_nADASLaneAlram, 2);
        QCOMPARE(normalPicture(m_screen, "LaneAlramBtn"), QString(":/Adas/adas_ldw_off_n.png"));
        tap(m_screen, "CollisionAlramBtn");
        QVERIFY(g_SettingInfo.m_bFCWS);
    }

    void adasVehicleWarnings_data() {
        QTest::addColumn<bool>("gps");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("with GPS") << true << true;
        QTest::newRow("without GPS: greyed") << false << false;
    }
    // Both warnings are off by default, so one tap must turn them on with GPS and leave them off
    // without it. That is why "enabled" serves as the expected value of the button state, the
    // record and the memory line alike.
    void adasVehicleWarnings() {
        QFETCH(bool, gps);
        QFETCH(bool, enabled);
        g_SettingInfo.m_nADASSensitivity = 1;
        g_SystemFn.bAttachedGPS = gps;
        open();
        goToSecondPage();
        tap(m_screen, "AdasBtn");
        QCOMPARE(button(m_screen, "CollisionAlramBtn")->isEnabled(), enabled);
        QCOMPARE(button(m_screen, "AheadInfoAlramBtn")->isEnabled(), enabled);
        tap(m_screen, "CollisionAlramBtn");
        tap(m_screen, "AheadInfoAlramBtn");
        QCOMPARE(g_SettingInfo.m_bFCWS, enabled);
        QCOMPARE(g_SettingInfo.m_bFVSA, enabled);
        QCOMPARE(memoryLine(CSettingInfo::LINE_FCWS), QString::number(enabled));
        QCOMPARE(memoryLine(CSettingInfo::LINE_FVSA), QString::number(enabled));
        QCOMPARE(normalPicture(m_screen, "CollisionAlramBtn"),
                 enabled ? QString(":/Adas/adas_cw_on_n.png") : QString(":/Adas/set_cw_off_dis.png"));
        QCOMPARE(normalPicture(m_screen, "AheadInfoAlramBtn"),
                 enabled ? QString(":/Adas/adas_inform_on_nor.png")
                         : QString(":/Adas/set_inform_off_dis.png"));
    }

    // Lane taps cycle off, low, normal, high; switching on without GPS shows
    // the low-speed notice for two seconds.
    void adasLaneCycle_data() {
        QTest::addColumn<bool>("gps");
        QTest::newRow("without GPS") << false;
        QTest::newRow("with GPS") << true;
    }
    void adasLaneCycle() {
        QFETCH(bool, gps);
        g_SettingInfo.m_nADASSensitivity = 2;
        g_SystemFn.bAttachedGPS = gps;
        open();
        goToSecondPage();
        tap(m_screen, "AdasBtn");
        // Entry i is the picture after tap i + 1, when the level is (i + 1) % 4: the taps give 1,
        // 2, 3 and 0, shown as low, mid, high and off.
        const QStringList pictures{"low", "mid", "high", "off"};
        for (int i = 0; i < 4; ++i) {
            tap(m_screen, "LaneAlramBtn");
            QCOMPARE(g_SettingInfo.m_nADASLaneAlram, (i + 1) % 4);
            QCOMPARE(memoryLine(CSettingInfo::LINE_LDWS), QString::number((i + 1) % 4));
            QCOMPARE(normalPicture(m_screen, "LaneAlramBtn"),
                     QString(":/Adas/adas_ldw_%1_n.png").arg(pictures[i]));
            CPopup* notice = topLevelPopup();
            // Expected after the first tap alone, the one that goes from off to low, and only
            // without GPS. The later taps change the level but do not switch the warning on.
            QCOMPARE(notice != nullptr, !gps && i == 0);
            if (notice) {
                QVERIFY(style(notice, "Msglabel").contains("popup_msg_24.png"));
                QCOMPARE(notice->findChild<QTimer*>("closeTimer")->interval(), 2000);
                // Removed by hand instead of waiting two seconds for its timer; otherwise
                // topLevelPopup() would find it again after the next tap.
                delete notice;
            }
        }
    }

    // The calibration does not run inside this screen: it sets the request flag, closes itself and
    // asks the main window once through the popup signal.
    void adasCalibrationRequest() {
        open();
        QSignalSpy popup(m_screen.data(), &CSetting::ExitAndShowPopup);
        goToSecondPage();
        tap(m_screen, "AdasBtn");
        tap(m_screen, "adascalibration");
        QVERIFY(g_Quenor.m_bAdasCalib);
        QTRY_VERIFY(m_screen.isNull());
        QCOMPARE(popup.count(), 1);
    }
};

// Creates the QApplication before the test object, which is needed because that object has a
// widget as a member.
QTEST_MAIN(TestSetting)
#include "test_setting.moc"
