// The popup as a user meets it: which page, picture and buttons each layout
// shows, when it stops or restarts recording and closes, what its buttons and
// taps do. Its timers are driven by hand.
#include "isolation.h"
#include "launcherear.h"
#include "commandwait.h"
#include "testroot.h"

#include "board/system.h"

#include "config/fbtl.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "ui/popup.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Searches the popup's children by object name, so a test can reach a timer without an accessor.
// The result is null when no QTimer child has that name; callers that use it directly count on the
// popup having created it.
QTimer* timer(CPopup* popup, const char* name) {
    return popup->findChild<QTimer*>(QLatin1String(name));
}

// Lets a running timer expire now.
void expire(CPopup* popup, const char* name) {
    // A failed check returns from this helper and not from the calling test, which goes on with
    // the failure recorded.
    QTimer* t = timer(popup, name);
    QVERIFY(t && t->isActive());
    // Restarting with zero only queues the timeout, so the effect comes once the event loop runs
    // and callers wait for it with a QTRY_ macro. The interval is overwritten too: compare it
    // before calling expire(), as pageChange() does.
    t->start(0);
}

QString page(CPopup* popup) {
    return popup->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName();
}

// The popup sets its pictures through style sheets. Tests look for the file name in that text, so
// they check which picture was chosen, not that it could be loaded.
QString style(CPopup* popup, const char* widget) {
    return popup->findChild<QWidget*>(QLatin1String(widget))->styleSheet();
}

// isVisibleTo() tells whether the button would show if the popup did, so this also works on a
// popup that was never shown. A button on a stack page that is not the current one counts as
// hidden.
bool buttonShown(CPopup* popup, const char* name) {
    return popup->findChild<QPushButton*>(QLatin1String(name))->isVisibleTo(popup);
}

// The click goes to the popup itself, whatever child lies under the point, so it exercises the
// popup's own mouse handling. Buttons are clicked through their own widgets instead.
void tap(CPopup* popup, QPoint pos) {
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, pos);
}

} // namespace

// Each test builds its own popup, but the settings, log and system globals live as long as the
// process. init() resets just the state named there; a test that needs another global in a certain
// state has to set it itself.
class TestPopup : public QObject {
    Q_OBJECT

    TestRoot m_root;

    // The launcher channel, for the popup's sounds.
    LauncherEar m_ear;

    // The command log is read only after commandsDone() has returned true. When that returns
    // false, the answer here is false as well.
    bool rebooted() { return commandsDone() && m_root.commands().contains(QStringLiteral("reboot -f")); }

private slots:
    void initTestCase() {
        // Skipping in initTestCase() skips the whole class, so no test runs when the isolation set
        // up in main() reports a failure.
        if (!LauncherIsolation::failure().isEmpty())
            QSKIP(qPrintable(LauncherIsolation::failure()));
        m_root.installStandIns();
        // rebooted() is asked straight after the click or the delete that should cause the reboot,
        // so no delay may lie between them.
        g_SystemFn.m_nRebootDelayMs = 0;
        QVERIFY(m_ear.openChannel());
    }

    // Runs before each data row too, and the rows depend on it: "reset complete" expects neither a
    // reboot nor a setup.cfg and comes right after "formatted", which produces both.
    void init() {
        m_root.clearCard();
        m_root.installStandIns();
        g_SystemFn.bSystemReboot = false;
        m_ear.clear();
    }

    // The notices that call for attention: no card sounds at once and, while
    // driving, reminds once a minute; the card check sounds once after 1.5 s.
    void cautionSounds_data() {
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("sound");
        QTest::addColumn<QString>("timer");
        QTest::addColumn<int>("interval");
        // True when showing the popup must already play the sound; false when the first sound has
        // to wait for the timer.
        QTest::addColumn<bool>("atShow");
        QTest::newRow("no SD card") << 13 << 28 << "cautionTimer" << 60000 << true;
        QTest::newRow("check the SD card") << 19 << 70 << "cautionOnce" << 1500 << false;
    }
    void cautionSounds() {
        QFETCH(int, message);
        QFETCH(int, sound);
        QFETCH(QString, timer);
        QFETCH(int, interval);
        QFETCH(bool, atShow);
        auto* popup = new CPopup;
        popup->SetScreen(1, message, 9, 99, 0);
        popup->show();
        QCOMPARE(m_ear.upToMarker().count(QString::number(sound) + ".wav"), atShow ? 1 : 0);
        // The fetched variable named timer hides the helper function of that name in this test,
        // hence the direct findChild().
        QTimer* t = popup->findChild<QTimer*>(timer);
        QVERIFY(t && t->isActive());
        QCOMPARE(t->interval(), interval);
        // With the sound at show, two reminders bring the total to 1 + 2 = 3. The card check
        // starts from 0 and one timeout makes it 1.
        for (int i = 1; i <= (atShow ? 2 : 1); ++i) {
            // Emitting the signal directly runs the connected slots at once, without waiting a
            // minute. Unlike expire() it leaves the timer's interval and running state alone, so
            // it can be repeated.
            QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection);
            QTRY_COMPARE(m_ear.heard().count(QString::number(sound) + ".wav"), (atShow ? 1 : 0) + i);
        }
        // The card check reboots when it goes.
        QVERIFY(!rebooted());
        // Destroying the popup is what triggers the reboot for message 19. The check just before
        // shows that neither the display nor the sound did it.
        delete popup;
        QCOMPARE(rebooted(), message == 19);
    }

    // Parked, the no-card notice sounds once and lights no screen: nobody
    // is there to hear it, and the backlight would stay on until the card
    // is back. Its reminders come again once the car is driven.
    void noCardNoticeWhileParked() {
        // Both are set before the popup exists, so a lit backlight further down could come only
        // from showing the notice.
        g_Log.bACC = false;
        g_SystemFn.SetBackLight(false);
        auto* popup = new CPopup;
        popup->SetScreen(1, 13, 5, 6, 0);
        popup->show();
        QCOMPARE(m_ear.upToMarker().count("28.wav"), 1);
        m_ear.clear();
        QVERIFY(!g_SystemFn.GetBackLightState());
        QTimer* t = popup->findChild<QTimer*>("cautionTimer");
        QVERIFY(t);
        // Three reminders fall due while parked and none may sound. One more on the same timer
        // after bACC turns true does, so the ignition state has to be looked at on each timeout,
        // not just when the popup is set up.
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection);
        QCOMPARE(m_ear.upToMarker().count("28.wav"), 0);
        m_ear.clear();
        g_Log.bACC = true;
        QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection);
        QCOMPARE(m_ear.upToMarker().count("28.wav"), 1);
        delete popup;
    }

    // OK on "formatted" writes the setup file and restarts the board; OK on
    // "reset complete" only closes.
    void okButton_data() {
        QTest::addColumn<int>("message");
        QTest::addColumn<bool>("reboot");
        QTest::newRow("formatted") << 5 << true;
        QTest::newRow("reset complete") << 11 << false;
    }
    void okButton() {
        QFETCH(int, message);
        QFETCH(bool, reboot);
        // Loading the settings leaves a setup.cfg on the card, as resetQuestionYes() also relies
        // on. It is removed again here, so finding it after the click proves that the OK button
        // wrote it.
        g_SettingInfo.InitLoadSetupFile();
        m_root.remove("/mnt/extsd/setup.cfg");
        // The popup deletes itself when it closes. A QPointer turns null at that moment, which
        // lets the test both wait for the closing and clean up afterwards.
        QPointer<CPopup> popup = new CPopup;
        popup->SetScreen(2, message, 5, 6, 10000);
        popup->show();
        QTest::mouseClick(popup->findChild<QPushButton*>("ConfirmBtn"), Qt::LeftButton);
        QCOMPARE(rebooted(), reboot);
        QCOMPARE(m_root.exists("/mnt/extsd/setup.cfg"), reboot);
        if (!reboot)
            QTRY_VERIFY(popup.isNull());
        // Deleting a null pointer does nothing, so this is also correct for the row whose popup
        // has already gone.
        delete popup.data();
    }

    void layouts_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("msec");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("messageWidget");
        QTest::addColumn<QString>("iconWidget");
        QTest::addColumn<bool>("okShown");
        QTest::addColumn<int>("closeAfter"); // 0: no close timer

        // The message and icon numbers are also the picture numbers: this row, with message 8 and
        // icon 3, expects popup_msg_8.png and sign_icon_3.png.
        QTest::newRow("back to the live view") << 2 << 8 << 3 << 2000 << "OneBtnPage"
                                               << "MsgImg"
                                               << "SignIcon" << false << 2000;
        QTest::newRow("leaving the live view") << 2 << 22 << 9 << 2000 << "OneBtnPage"
                                               << "MsgImg"
                                               << "SignIcon" << false << 2000;
        // Same layout as the two rows above, yet the OK button shows: the message decides about
        // the button, not the layout alone.
        QTest::newRow("formatted, with OK") << 2 << 5 << 5 << 10000 << "OneBtnPage"
                                            << "MsgImg"
                                            << "SignIcon" << true << 10000;
        QTest::newRow("cannot play") << 1 << 0 << 9 << 3000 << "OneBtnPage"
                                     << "MsgImg"
                                     << "SignIcon" << false << 3000;
        QTest::newRow("format question") << 3 << 3 << 5 << 10000 << "TwoBtnPage"
                                         << "MsgImg_2"
                                         << "SignIcon_2" << false << 10000;
        QTest::newRow("ADAS notice, icon instead of animation") << 0 << 24 << 10 << 2000 << "NoneBtnPage"
                                                                << "Msglabel"
                                                                << "Iconlabel" << false << 2000;
        // 5000 ms are passed in and must be ignored. The format ends when it ends, so a close
        // timer here would take the notice away too early.
        QTest::newRow("format wait has no end") << 0 << 4 << 0 << 5000 << "NoneBtnPage"
                                                << "Msglabel"
                                                << "" << false << 0;
    }
    void layouts() {
        QFETCH(int, layout);
        QFETCH(int, message);
        QFETCH(int, icon);
        QFETCH(int, msec);
        QFETCH(QString, page);
        QFETCH(QString, messageWidget);
        QFETCH(QString, iconWidget);
        QFETCH(bool, okShown);
        QFETCH(int, closeAfter);

        // The popup is neither shown nor given an event loop, so its timers can be inspected but
        // cannot expire during the test.
        CPopup popup;
        popup.SetScreen(layout, message, icon, 6, msec);
        // The scope operator is needed because the fetched column named page hides the helper
        // function.
        QCOMPARE(::page(&popup), page);
        QVERIFY(style(&popup, qPrintable(messageWidget))
                    .contains(QStringLiteral("popup_msg_%1.png").arg(message)));
        if (!iconWidget.isEmpty())
            QVERIFY(
                style(&popup, qPrintable(iconWidget)).contains(QStringLiteral("sign_icon_%1.png").arg(icon)));
        QCOMPARE(buttonShown(&popup, "ConfirmBtn"), okShown);
        QCOMPARE(timer(&popup, "closeTimer")->isActive(), closeAfter > 0);
        if (closeAfter > 0)
            QCOMPARE(timer(&popup, "closeTimer")->interval(), closeAfter);
    }

    void unknownLayoutStillCloses() {
        CPopup popup;
        // Layout 7 has no page of its own and falls back to the one without buttons. The close
        // timer must still start, or a wrong number would leave a notice with no button to dismiss
        // it.
        popup.SetScreen(7, 8, 3, 6, 2000);
        QCOMPARE(page(&popup), QString("NoneBtnPage"));
        QVERIFY(timer(&popup, "closeTimer")->isActive());
    }

    // The main window's page change: recording stops (or restarts) once the
    // popup has been seen, then the popup closes and asks for the page.
    void pageChange_data() {
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("exeAfter");
        QTest::addColumn<int>("exeCode");
        QTest::addColumn<QVariantList>("pageAsked");
        // Message 8 asks for action 2 after 1500 ms and message 22 for action 4 after 1000 ms.
        // Both fall before the 2000 ms at which the popup closes, so the action comes before the
        // page request.
        QTest::newRow("to the live view") << 8 << 4 << 1500 << 2 << QVariantList{4};
        QTest::newRow("to the settings") << 22 << 1 << 1000 << 4 << QVariantList{1};
        QTest::newRow("to the calibration") << 22 << 5 << 1000 << 4 << QVariantList{5};
        // For 6 and 99 the popup closes as usual but emits no CloseAndExcCode. Many other tests
        // pass 6 for this reason.
        QTest::newRow("no page: 6") << 22 << 6 << 1000 << 4 << QVariantList{};
        QTest::newRow("no page: 99") << 22 << 99 << 1000 << 4 << QVariantList{};
    }
    void pageChange() {
        QFETCH(int, message);
        QFETCH(int, next);
        QFETCH(int, exeAfter);
        QFETCH(int, exeCode);
        QFETCH(QVariantList, pageAsked);

        QPointer<CPopup> popup = new CPopup;
        // The spies keep what they recorded after the popup has deleted itself, so their contents
        // can still be read at the end.
        QSignalSpy exe(popup.data(), &CPopup::ExeFn);
        QSignalSpy asked(popup.data(), &CPopup::CloseAndExcCode);
        popup->SetScreen(2, message, 9, next, 2000);
        popup->show();
        QCOMPARE(timer(popup, "exeTimer")->interval(), exeAfter);
        expire(popup, "exeTimer");
        QTRY_COMPARE(exe.count(), 1);
        QCOMPARE(exe.at(0).at(0).toInt(), exeCode);

        // A popup given a new screen while shown does not stop or start again.
        popup->SetScreen(2, message, 9, next, 2000);
        QVERIFY(!timer(popup, "exeTimer")->isActive());

        expire(popup, "closeTimer");
        QTRY_VERIFY(popup.isNull());
        // Gathering the requests into a list catches a missing, a wrong and a repeated one in a
        // single comparison: {4} differs from {} and from {4, 4}.
        QVariantList got;
        for (const auto& args : asked)
            got << args.at(0).toInt();
        QCOMPARE(got, pageAsked);
        QCOMPARE(exe.count(), 1);
    }

    void waitAnimationEnds() {
        QPointer<CPopup> popup = new CPopup;
        // Message 6 runs an animation and gets no time of its own. The 3 s animation timer ends
        // the popup here, in place of the close timer.
        popup->SetScreen(0, 6, 0, 6, 0);
        QVERIFY(popup->findChild<QLabel*>("Iconlabel")->movie());
        QCOMPARE(timer(popup, "aniTimer")->interval(), 3000);
        QVERIFY(!timer(popup, "closeTimer")->isActive());
        popup->show();
        expire(popup, "aniTimer");
        QTRY_VERIFY(popup.isNull());
    }

    // Follows the factory reset through one popup: the question (9), the wait (10) and the result
    // (11), with each step replacing the screen of the one before.
    void resetQuestionYes() {
        g_SettingInfo.InitLoadSetupFile();
        const QByteArray defaults = m_root.read("/mnt/extsd/setup.cfg");
        QVERIFY(!defaults.isEmpty());
        // One setting is changed and saved, and the file is checked to differ from the defaults.
        // Without that, the comparison after the click would pass even if the reset did nothing.
        g_SettingInfo.SaveValue(1, "7");
        g_SettingInfo.SaveAlltoFile();
        QVERIFY(m_root.read("/mnt/extsd/setup.cfg") != defaults);

        QPointer<CPopup> popup = new CPopup;
        QSignalSpy clicks(popup.data(), &CPopup::ButtonClick);
        popup->SetScreen(3, 9, 4, 6, 10000);
        popup->show();
        QTest::mouseClick(popup->findChild<QPushButton*>("FirstBtn"), Qt::LeftButton);
        // Read without waiting: the defaults must be back in the file by the time the click
        // returns. The 2 s wait that follows is for show.
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), defaults);
        QCOMPARE(page(popup), QString("NoneBtnPage"));
        QVERIFY(style(popup, "Msglabel").contains("popup_msg_10.png"));
        QCOMPARE(timer(popup, "aniTimer")->interval(), 2000);

        expire(popup, "aniTimer");
        QTRY_COMPARE(page(popup), QString("OneBtnPage"));
        QVERIFY(style(popup, "MsgImg").contains("popup_msg_11.png"));
        QVERIFY(buttonShown(popup, "ConfirmBtn"));
        QCOMPARE(timer(popup, "closeTimer")->interval(), 10000);
        QVERIFY(timer(popup, "closeTimer")->isActive());
        QTest::mouseClick(popup->findChild<QPushButton*>("ConfirmBtn"), Qt::LeftButton);
        QTRY_VERIFY(popup.isNull());
        // The popup carries out the reset itself, so nobody outside hears of the Yes. The format
        // question differs: there ButtonClick reports the answer.
        QCOMPARE(clicks.count(), 0);
    }

    void questionAnswers_data() {
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("click");
        QTest::addColumn<bool>("closes");
        // The first button reports 1 and the second 2. After a Yes to either format question the
        // popup stays and shows message 4, so closes is false.
        QTest::newRow("format: yes waits for the format") << 3 << "FirstBtn" << 1 << false;
        QTest::newRow("allocation: yes waits for the format") << 12 << "FirstBtn" << 1 << false;
        QTest::newRow("format: no") << 3 << "SecondBtn" << 2 << true;
        QTest::newRow("reset: no") << 9 << "SecondBtn" << 2 << true;
    }
    void questionAnswers() {
        QFETCH(int, message);
        QFETCH(QString, button);
        QFETCH(int, click);
        QFETCH(bool, closes);

        QPointer<CPopup> popup = new CPopup;
        QSignalSpy clicks(popup.data(), &CPopup::ButtonClick);
        QSignalSpy asked(popup.data(), &CPopup::CloseAndExcCode);
        popup->SetScreen(3, message, 5, 6, 10000);
        popup->show();
        QTest::mouseClick(popup->findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), click);
        if (closes) {
            QTRY_VERIFY(popup.isNull());
            // The next page passed in is 6, which asks for none, so answering No closes the popup
            // silently.
            QCOMPARE(asked.count(), 0);
        } else {
            QCOMPARE(page(popup), QString("NoneBtnPage"));
            QVERIFY(style(popup, "Msglabel").contains("popup_msg_4.png"));
            // With neither timer running, nothing inside the popup ends this wait, and the test
            // has to delete it.
            QVERIFY(!timer(popup, "closeTimer")->isActive());
            QVERIFY(!timer(popup, "aniTimer")->isActive());
            delete popup;
        }
    }

    // Touching a question keeps it open; touching a notice does not; a wait
    // that ends by itself or never (the format) gets no close timer from a
    // tap, or its closing would restart recording during the format.
    void tapsKeepQuestionsOpen_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("afterTap"); // 0: no close timer runs
        // Every row starts with 2000 ms, so the 10000 expected here can only come from the tap,
        // which gives the question a fresh 10 s. The notices must keep their 2000.
        QTest::newRow("question") << 3 << 3 << 10000;
        QTest::newRow("loading wait") << 0 << 6 << 0;
        QTest::newRow("format wait") << 0 << 4 << 0;
        QTest::newRow("factory reset wait") << 0 << 10 << 0;
        QTest::newRow("notice with OK") << 2 << 5 << 2000;
        QTest::newRow("notice") << 1 << 0 << 2000;
        QTest::newRow("ADAS notice") << 0 << 24 << 2000;
    }
    void tapsKeepQuestionsOpen() {
        QFETCH(int, layout);
        QFETCH(int, message);
        QFETCH(int, afterTap);
        CPopup popup;
        QSignalSpy asked(&popup, &CPopup::CloseAndExcCode);
        popup.SetScreen(layout, message, 9, 6, 2000);
        popup.show();
        tap(&popup, QPoint(240, 120));
        tap(&popup, QPoint(100, 200));
        QCOMPARE(timer(&popup, "closeTimer")->isActive(), afterTap > 0);
        if (afterTap > 0)
            QCOMPARE(timer(&popup, "closeTimer")->interval(), afterTap);
    }

    // The format question answered Yes turns into the format wait: taps on it
    // leave it up until the system restarts.
    void formatWaitIgnoresTaps() {
        // Reaches the wait through the question instead of setting message 4 directly. That way
        // the question's own 10 s timer and its tap rule are shown to be gone after the Yes.
        QPointer<CPopup> popup = new CPopup;
        popup->SetScreen(3, 3, 5, 6, 10000);
        popup->show();
        QTest::mouseClick(popup->findChild<QPushButton*>("FirstBtn"), Qt::LeftButton);
        QVERIFY(style(popup, "Msglabel").contains("popup_msg_4.png"));
        for (int i = 0; i < 3; ++i)
            tap(popup, QPoint(240, 160));
        QVERIFY(!timer(popup, "closeTimer")->isActive());
        delete popup;
    }

    void eventCountShownOnce() {
        g_Log.m_nEvtFileNum = 3;
        CPopup first;
        first.SetScreen(1, 1, 9, 6, 2500);
        auto* count = first.findChild<QLabel*>("EvtNumText");
        QVERIFY(count->isVisibleTo(&first));
        QCOMPARE(count->text(), QString("3"));
        // The first popup takes the 3 into its label and leaves the global count at zero, so a
        // second one built straight after shows 0 while the first keeps its text.
        CPopup second;
        second.SetScreen(1, 1, 9, 6, 2500);
        QCOMPARE(second.findChild<QLabel*>("EvtNumText")->text(), QString("0"));
        // Other notices leave the count hidden.
        first.SetScreen(1, 0, 9, 6, 2500);
        QVERIFY(!count->isVisibleTo(&first));
    }

    void firstBootTime() {
        m_root.write("/data/FirstTime.bin", "2026.3.7.9.5");
        CPopup popup;
        popup.SetScreen(2, 21, 9, 6, 10000);
        QCOMPARE(popup.findChild<QLabel*>("MsgImg")->text(), QString("FBT: 2026.03.07 09:05"));
        // This message writes its text over a plain background, so the picture name does not
        // follow the popup_msg_21 pattern.
        QVERIFY(style(&popup, "MsgImg").contains("popup_msg_BG.png"));
        QVERIFY(buttonShown(&popup, "ConfirmBtn"));
    }

    // The service gesture on the reset question: the right four zone taps
    // reset the first-boot record and show it; others do nothing.
    void serviceGesture_data() {
        // Gives the middle of a zone 160 pixels wide: zone 1 lies at 80 + 160 = 240, halfway
        // between 160 and 320.
        const auto zoneX = [](int zone) { return 80 + 160 * zone; };
        // Taken from the class itself, so the taps follow the sequence if it is ever changed.
        const auto seq = CPopup::kFirstBootGesture;
        QList<QPoint> right;
        for (int zone : seq)
            right << QPoint(zoneX(zone), 30);
        QTest::addColumn<QList<QPoint>>("taps");
        QTest::addColumn<bool>("fires");
        QTest::newRow("the code") << right << true;
        QList<QPoint> restarted = right;
        // Five taps, the first two in the same zone. The second must count as a new beginning, so
        // that the last four still complete the code.
        restarted.prepend(QPoint(zoneX(seq[0]), 30));
        QTest::newRow("first zone again restarts") << restarted << true;
        QList<QPoint> low = right;
        // One tap at y = 70 instead of 30 is enough to spoil the sequence, though its zone is
        // right.
        low[1].setY(70);
        QTest::newRow("a tap below the band") << low << false;
        QList<QPoint> border = right;
        // x = 160 is where zone 0 meets zone 1 and must count for neither of them.
        border[1].setX(160);
        QTest::newRow("a tap on a zone border") << border << false;
        QTest::newRow("three of four") << right.mid(0, 3) << false;
    }
    void serviceGesture() {
        QFETCH(QList<QPoint>, taps);
        QFETCH(bool, fires);
        // Puts a recognisable record in place, so that a deleted, a rewritten and an untouched
        // file can be told apart.
        m_root.write("/data/FirstTime.bin", "2001.1.1.1.1");
        CPopup popup;
        popup.SetScreen(3, 9, 4, 6, 10000);
        popup.show();
        for (const QPoint& p : taps)
            tap(&popup, p);
        if (fires) {
            QCOMPARE(page(&popup), QString("OneBtnPage"));
            const QString text = popup.findChild<QLabel*>("MsgImg")->text();
            // The record is gone until the next start writes that start's time.
            QCOMPARE(popup.findChild<QLabel*>("MsgImg")->text(), QString("FBT: 0000.00.00 00:00"));
            QVERIFY(!m_root.exists("/data/FirstTime.bin"));
        } else {
            // A wrong sequence must leave no trace: the question is still up and the record is
            // unchanged byte for byte.
            QCOMPARE(page(&popup), QString("TwoBtnPage"));
            QCOMPARE(m_root.read("/data/FirstTime.bin"), QByteArray("2001.1.1.1.1"));
        }
    }
};

// Written out because the isolation must be in place before QApplication is constructed, which
// QTEST_MAIN leaves no room for. Being declared first, it is also destroyed last.
int main(int argc, char** argv) {
    LauncherIsolation isolation;
    QApplication app(argc, argv);
    TestPopup test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_popup.moc"
