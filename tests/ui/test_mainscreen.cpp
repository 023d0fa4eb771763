// The main menu as a user meets it: the clock and date pictures, the volume
// button, the GPS icon, where each button leads and the time-out. Timers are
// driven by hand.
#include "testroot.h"

#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "platform/pointerinput.h"
#include "sim/boardlayout.h"
#include "ui/mainscreen.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Returns the path between "url(" and the next ")" of the named child's style sheet:
// "url(:/Main/main_gps.png)" gives ":/Main/main_gps.png", the 4 being the length of "url(". The
// child must exist and its sheet must name a picture, as neither is checked here.
QString picture(QWidget* screen, const char* name) {
    const QString s = screen->findChild<QWidget*>(QLatin1String(name))->styleSheet();
    const int from = s.indexOf(QLatin1String("url(")) + 4;
    return s.mid(from, s.indexOf(QLatin1Char(')'), from) - from);
}

// The clock as the digit pictures show it, e.g. "01:07 pm".
QString shownClock(QWidget* screen) {
    // A digit picture's file name ends in "_<digit>.png", so the text after the last underscore
    // and before the first dot is the digit: "c_7.png" gives "7".
    auto digit = [&](const char* name) { return picture(screen, name).section('_', -1).section('.', 0, 0); };
    return digit("TimeC10") + digit("TimeC1") + ":" + digit("TimeM10") + digit("TimeM1") + " " +
           picture(screen, "TimePA").section('/', -1).section('.', 0, 0);
}

// The date as the digit pictures show it, "yyyy.mm.dd Wn".
QString shownDate(QWidget* screen) {
    auto digit = [&](const char* name) { return picture(screen, name).section('_', -1).section('.', 0, 0); };
    // The weekday picture has no underscore part to cut; its whole base name, such as "W6", is the
    // text.
    return digit("Y1000") + digit("Y100") + digit("Y10") + digit("Y1") + "." + digit("M10") + digit("M1") +
           "." + digit("D10") + digit("D1") + " " +
           picture(screen, "MainWeek").section('/', -1).section('.', 0, 0);
}

} // namespace

// Runs the menu on its own under a plain window, so the page and popup signals reach just the
// spies a test sets up. The settings, log and board objects are globals that outlive each test;
// init() therefore puts the values the tests depend on back before every test function and data
// row, and cleanup() deletes the menu after it.
class TestMainScreen : public QObject {
    Q_OBJECT

    TestRoot m_root;
    QWidget m_mainWindow;
    // Becomes null by itself if the menu is deleted, so cleanup() can never delete it twice.
    QPointer<CMainScreen> m_menu;

    // The tests restart this timer with their own interval: 0 to make the time-out happen at once,
    // or a few seconds to see whether a touch sets it back to 10000.
    QTimer* closeTimer() { return m_menu->findChild<QTimer*>("closeTimer"); }
    void tap(const char* name) {
        QTest::mouseClick(m_menu->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }
    // Value of one line of the setup file on the card, counted from 0: everything after the first
    // colon, trimmed, so "REC Video Qulity        : 1" gives "1". An index past the end gives an
    // empty string.
    QString fileLine(int index) {
        const QStringList lines = QString::fromLatin1(m_root.read("/mnt/extsd/setup.cfg")).split('\n');
        return lines.value(index).section(':', 1).trimmed();
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(sim::layOutBoard(m_root.path("/"), sim::BoardLayoutOptions(), &error), qPrintable(error));
        m_mainWindow.resize(480, 320);
        m_mainWindow.show();
    }

    // The card is cleared before the setup is loaded, so no volume written by an earlier test
    // comes back. The volume tests count on the file holding 5 after this.
    void init() {
        m_root.clearCard();
        g_SettingInfo.LoadVersion();
        g_SettingInfo.InitLoadSetupFile();
        // With the ACC on, a time-out does not power the board off; the tests for a parked car
        // switch it off themselves.
        g_Log.bACC = true;
        g_Log.bGPSFix = false;
        g_SystemFn.bSystemDestory = false;
        // A power-off closes every window.
        m_mainWindow.show();
        m_menu = new CMainScreen(&m_mainWindow);
        // The power-off the menu asks for, wired as the main window wires it.
        connect(m_menu, &CMainScreen::PowerOffAsked, &g_EmergencyWorkProc,
                &CWorkingProcedures::EmergencyProcedure);
    }

    void cleanup() { delete m_menu.data(); }

    // The live view's orange status line stays under the menu: nothing of
    // it shows through, at the top or the bottom.
    void statusLineHiddenUnderTheMenu() {
        // Created after the menu and under the same parent, this widget would lie on top of it,
        // hence the raise() below.
        QWidget liveView(&m_mainWindow);
        liveView.setGeometry(0, 0, 480, 320);
        liveView.setStyleSheet("background:transparent;");
        // Sixty full-block characters paint each label as a solid orange band, so even a slightly
        // transparent spot of the menu would change the picture.
        for (const QRect& at : {QRect(10, 2, 460, 20), QRect(5, 298, 460, 20)}) {
            auto* text = new QLabel(QString(60, QChar(0x2588)), &liveView);
            text->setGeometry(at);
            text->setStyleSheet("color:rgb(243, 156, 17);background:transparent;");
        }
        liveView.show();
        m_menu->raise();
        m_menu->show();
        // Only the live view's visibility differs between the two grabs; equal images mean that
        // none of it shows through.
        const QImage with = m_mainWindow.grab().toImage();
        liveView.hide();
        const QImage without = m_mainWindow.grab().toImage();
        QVERIFY(with == without);
    }

    void startsHiddenAndShowsWithTimers() {
        QVERIFY(m_menu->isHidden());
        m_menu->show();
        QCOMPARE(closeTimer()->interval(), 10000);
        QVERIFY(closeTimer()->isActive());
        QCOMPARE(m_menu->findChild<QTimer*>("clockTimer")->interval(), 5000);
        // Shown, it draws the current clock (either side of a minute change).
        auto expected = [](const QTime& t) {
            // Only hours above 12 are reduced: 13 becomes "01" and 12 stays "12", while midnight
            // stays "00" with "am".
            const int h = t.hour() > 12 ? t.hour() - 12 : t.hour();
            return QStringLiteral("%1:%2 %3")
                .arg(h, 2, 10, QLatin1Char('0'))
                .arg(t.minute(), 2, 10, QLatin1Char('0'))
                .arg(t.hour() < 12 ? "am" : "pm");
        };
        // The time is read before and after the redraw. If the minute changes in between, the menu
        // may show either one, and both are accepted.
        const QString before = expected(QTime::currentTime());
        m_menu->hide();
        m_menu->show();
        const QString after = expected(QTime::currentTime());
        QVERIFY2(shownClock(m_menu) == before || shownClock(m_menu) == after, qPrintable(shownClock(m_menu)));
    }

    // The rows cover the edges of the twelve-hour clock: the hour 0, the last minute of "am", the
    // hour 12 that stays 12, and hours from 13 on.
    void clock_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("00:05") << QTime(0, 5) << "00:05 am";
        QTest::newRow("11:59") << QTime(11, 59) << "11:59 am";
        QTest::newRow("12:30") << QTime(12, 30) << "12:30 pm";
        QTest::newRow("13:07") << QTime(13, 7) << "01:07 pm";
        QTest::newRow("23:40") << QTime(23, 40) << "11:40 pm";
    }
    void clock() {
        QFETCH(QTime, time);
        QFETCH(QString, shown);
        m_menu->show();
        m_menu->ShowTime(QDateTime(QDate(2024, 3, 9), time));
        QCOMPARE(shownClock(m_menu), shown);
    }

    // Weekdays count from Monday as 1: 9 March 2024 is a Saturday, W6, and 28 December 2031 a
    // Sunday, W7 and not W0. The two dates also cover months with and without a leading zero.
    void date() {
        m_menu->show();
        m_menu->ShowTime(QDateTime(QDate(2024, 3, 9), QTime(10, 0)));
        QCOMPARE(shownDate(m_menu), QString("2024.03.09 W6"));
        m_menu->ShowTime(QDateTime(QDate(2031, 12, 28), QTime(10, 0)));
        QCOMPARE(shownDate(m_menu), QString("2031.12.28 W7"));
    }

    void dateRedrawnOnlyWhenItChanges() {
        m_menu->show();
        m_menu->ShowTime(QDateTime(QDate(2024, 3, 9), QTime(10, 0)));
        QLabel* day = m_menu->findChild<QLabel*>("D1");
        // The emptied style sheet is a marker: it stays empty as long as the date is not drawn
        // again. Five minutes later on the same day it must still be empty; at midnight the new
        // date must fill it.
        day->setStyleSheet(QString());
        m_menu->ShowTime(QDateTime(QDate(2024, 3, 9), QTime(10, 5)));
        QVERIFY(day->styleSheet().isEmpty());
        m_menu->ShowTime(QDateTime(QDate(2024, 3, 10), QTime(0, 0)));
        QCOMPARE(shownDate(m_menu), QString("2024.03.10 W7"));
    }

    void clockIdleWhileHidden() {
        m_menu->show();
        m_menu->hide();
        QLabel* minute = m_menu->findChild<QLabel*>("TimeM1");
        // Emptied after hide(), so that a digit drawn by UpdateTime() on the hidden menu would be
        // noticed.
        minute->setStyleSheet(QString());
        m_menu->UpdateTime();
        QVERIFY(minute->styleSheet().isEmpty());
    }

    void gpsIcon() {
        m_menu->show();
        QCOMPARE(picture(m_menu, "MainGPS"), QString(":/Main/main_gps_nosignal.png"));
        g_Log.bGPSFix = true;
        // The icon is drawn from the flag when DrawGPS() runs, so the test calls it after changing
        // the flag.
        m_menu->DrawGPS();
        QCOMPARE(picture(m_menu, "MainGPS"), QString(":/Main/main_gps.png"));
    }

    // Volume taps 5 -> 0 (mute) -> 1; the setup line follows at once, the
    // file when the menu is left through a button that writes it.
    void volume() {
        g_SettingInfo.m_nSpkVolume = 4;
        m_menu->show();
        QCOMPARE(picture(m_menu, "VolBtn"), QString(":/Main/main_volume4_nor.png"));
        const QList<int> expected{5, 0, 1};
        const QStringList pictures{":/Main/main_volume5_nor.png", ":/Main/main_mute_nor.png",
                                   ":/Main/main_volume1_nor.png"};
        for (int i = 0; i < expected.size(); ++i) {
            // A different interval first, so that the 10000 checked below can only come from the
            // tap.
            closeTimer()->start(3000);
            tap("VolBtn");
            QCOMPARE(g_SettingInfo.m_nSpkVolume, expected[i]);
            QCOMPARE(picture(m_menu, "VolBtn"), pictures[i]);
            QCOMPARE(
                g_SettingInfo.m_SetupLines.value(CSettingInfo::LINE_SPK_VOLUME).section(':', 1).trimmed(),
                QString::number(expected[i]));
            // The menu stays, its ten seconds start again.
            QVERIFY(m_menu->isVisible());
            QCOMPARE(closeTimer()->interval(), 10000);
        }
        // The volume in memory is 1 by now, but the file still has 5: tapping alone does not write
        // the card.
        QCOMPARE(fileLine(CSettingInfo::LINE_SPK_VOLUME), QString("5"));
    }

    void buttons_data() {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<int>("popupPage");    // -1: none
        QTest::addColumn<int>("directPage");   // -1: none
        QTest::addColumn<bool>("fileWritten"); // the changed volume reached the card
        QTest::newRow("settings") << "SettingBtn" << 1 << -1 << true;
        QTest::newRow("file list") << "PlayBtn" << 2 << -1 << true;
        QTest::newRow("exit") << "ExitBtn" << -1 << 4 << true;
        QTest::newRow("screen off") << "LcdBtn" << -1 << 4 << false;
    }
    void buttons() {
        QFETCH(QString, buttonName);
        QFETCH(int, popupPage);
        QFETCH(int, directPage);
        QFETCH(bool, fileWritten);
        // One tap on the volume button makes this 3, so the file tells the cases apart: 3 if the
        // button wrote it, 5 if the loaded setup is still there.
        g_SettingInfo.m_nSpkVolume = 2;
        // The backlight starts on, so a brightness of 0 at the end is the work of the button under
        // test.
        g_SystemFn.SetBackLight(true);
        m_menu->show();
        QSignalSpy popup(m_menu.data(), &CMainScreen::ShowPopup);
        QSignalSpy page(m_menu.data(), &CMainScreen::OverlappedPage);
        tap("VolBtn");
        tap(qPrintable(buttonName));
        QVERIFY(m_menu->isHidden());
        QCOMPARE(popup.count(), popupPage < 0 ? 0 : 1);
        QCOMPARE(page.count(), directPage < 0 ? 0 : 1);
        if (popupPage >= 0)
            QCOMPARE(popup.at(0).at(0).toInt(), popupPage);
        if (directPage >= 0)
            QCOMPARE(page.at(0).at(0).toInt(), directPage);
        QCOMPARE(fileLine(CSettingInfo::LINE_SPK_VOLUME), fileWritten ? QString("3") : QString("5"));
        // Compares two truth values: the brightness must be 0 for the screen-off button and must
        // not be 0 for the others.
        QCOMPARE(m_root.read("/sys/class/backlight/lcd0/brightness").trimmed() == "0",
                 buttonName == "LcdBtn");
    }

    // Ten seconds without a touch return to the live view without a popup.
    void timeOut_data() {
        // Either the ACC or parking recording is enough to keep the board on. The case with
        // neither is timeOutParkedPowersOff().
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("parkingRecord");
        QTest::newRow("driving") << true << false;
        QTest::newRow("parked with parking recording") << false << true;
    }
    void timeOut() {
        QFETCH(bool, acc);
        QFETCH(bool, parkingRecord);
        g_Log.bACC = acc;
        g_SettingInfo.m_bParkingRecord = parkingRecord;
        m_menu->show();
        QSignalSpy popup(m_menu.data(), &CMainScreen::ShowPopup);
        QSignalSpy page(m_menu.data(), &CMainScreen::OverlappedPage);
        // Must come after show(), which starts the timer with its ten seconds. An interval of 0
        // fires as soon as QTRY_VERIFY runs the event loop.
        closeTimer()->start(0);
        QTRY_VERIFY(m_menu->isHidden());
        QCOMPARE(popup.count(), 0);
        QCOMPARE(page.count(), 1);
        QCOMPARE(page.at(0).at(0).toInt(), 4);
        QVERIFY(!g_SystemFn.bSystemDestory);
        // A timer left running would ask for the live view again while the menu is hidden.
        QVERIFY(!closeTimer()->isActive());
    }

    // Parked without parking recording, nobody is watching the menu: its
    // time-out powers the board off (level 2: touch locked, rear camera
    // unpowered) before it asks for the live view.
    void timeOutParkedPowersOff() {
        g_Log.bACC = false;
        g_SettingInfo.m_bParkingRecord = false;
        // Switched on first, so that the "0" read from the pin below shows that the power-off,
        // reached through the connection made in init(), has cut it.
        g_SystemFn.SetGPIO(GPIO_REAR_CAM_PWR, true);
        m_menu->show();
        QSignalSpy page(m_menu.data(), &CMainScreen::OverlappedPage);
        closeTimer()->start(0);
        QTRY_COMPARE(page.count(), 1);
        QVERIFY(platform::isPointerLocked());
        QCOMPARE(m_root.read("/sys/class/gpio/gpio132/value").trimmed(), QByteArray("0"));
        // The touch lock does not belong to the menu and would outlast it, so it is released for
        // the tests that follow.
        platform::setPointerLocked(false);
    }

    void tapBesideTheButtonsKeepsTheMenu() {
        m_menu->show();
        closeTimer()->start(2000);
        QTest::mouseClick(m_menu, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
        QCOMPARE(closeTimer()->interval(), 10000);
        // The interval alone would not show that the timer runs: remainingTime() is -1 for a
        // stopped one, and above 2000 only after a fresh start.
        QVERIFY(closeTimer()->remainingTime() > 2000);
    }
};

// Creates the QApplication before the test object, which is required because the object holds a
// QWidget as a member.
QTEST_MAIN(TestMainScreen)
#include "test_mainscreen.moc"
