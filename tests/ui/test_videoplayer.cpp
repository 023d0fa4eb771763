// The player screen on the offscreen platform against a recording stand-in of
// the media library: the start on the file picked, play and pause, previous
// and next through the play list, the player's own advance to the end of the
// list, a file that cannot be played, the buttons hiding and coming back, and
// the front/rear view carried from file to file.
#include "fakecalls.h"
#include "testroot.h"

#include "board/system.h"
#include "config/log.h"
#include "media/observers.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "ui/popup.h"
#include "ui/recfilelist.h"
#include "ui/videoplayer.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using Calls = QStringList;

namespace {

const QStringList kList = {
    "/mnt/extsd/DRIVING/REC_20240131_230000_2.avi",
    "/mnt/extsd/DRIVING/REC_20240131_230100_1.avi",
    "/mnt/extsd/DRIVING/REC_20240131_230200_2.avi",
    "/mnt/extsd/DRIVING/REC_20240131_230300_2.avi",
};

void fire(QTimer* timer) {
    QVERIFY(timer);
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

QString started(const QString& path) {
    return "playerStart(" + path + ",observer)";
}

} // namespace

class TestVideoPlayer : public QObject {
    Q_OBJECT

    TestRoot m_root;
    CFakeCalls m_fake;
    QPointer<CVideoPlayer> m_player;

    QPushButton* button(const char* name) { return m_player->findChild<QPushButton*>(name); }
    // Clicks a button as a user does, after the half second in which the
    // screen ignores a second click.
    void click(const char* name) {
        fire(m_player->findChild<QTimer*>("lockTimer"));
        QTest::mouseClick(button(name), Qt::LeftButton);
    }
    // A player on entry index of the list, started as the 800 ms delay ends.
    void open(int index) {
        g_ShData.m_RecFileList = kList;
        g_ShData.m_nPlayIndex = index;
        m_player = new CVideoPlayer;
        m_player->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_player));
        QCOMPARE(m_player->findChild<QTimer*>("startTimer")->interval(), 800);
        fire(m_player->findChild<QTimer*>("startTimer"));
    }
    // The player's report at the end of the file, through the callback queue.
    void endOfFile() {
        m_fake.playing = false;
        g_Quenor.m_PlayerObserver->onStopped(nullptr, quenor::kPlayerEndOfFile, 0);
        while (g_Quenor.PendingCallbacks() > 0)
            g_Quenor.ObserverCBSlot();
    }
    QString picture(const char* name) {
        const QString style = button(name)->styleSheet();
        const int at = style.indexOf("/Player/") + 8;
        return style.mid(at, style.indexOf(')', at) - at);
    }

private slots:
    void initTestCase() {
        g_Quenor.SetCalls(&m_fake);
        g_Quenor.InitQuenor();
        g_Quenor.InitCamera();
        g_Quenor.InitPreview();
        g_Quenor.InitRecord();
        g_Quenor.InitPlayer();
        g_Quenor.InitObserver(OBSERVER_ALL);
        g_Quenor.CreateOject();
    }
    void init() {
        m_fake.takeLog();
        m_fake.results.clear();
        m_fake.playing = m_fake.paused = false;
        m_fake.videoTracks = 2;
        g_SystemFn.bSystemDestory = false;
        g_Log.bACC = g_Log.bSavedACC = true;
    }
    void cleanup() {
        delete m_player;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CPopup*>(w))
                delete w;
    }

    // The file picked starts on the front camera in playing state; the view
    // button tells whether the file has a rear camera.
    void start_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("viewPicture");
        QTest::newRow("two cameras") << 0 << "player_backview_nor.png";
        QTest::newRow("one camera") << 1 << "player_backview_dis.png";
    }
    void start() {
        QFETCH(int, index);
        QFETCH(QString, viewPicture);
        open(index);
        QCOMPARE(m_fake.takeLog(),
                 Calls({"playerSetPIPSize(240,160)", "playerAlignPIPSurface(1,2)", "playerShowPIPSurface(0)",
                        started(kList[index]), "playerSwapVideoSurfaces(0,-1)"}));
        QCOMPARE(m_player->playState(), 2);
        QVERIFY(m_player->buttonsShown());
        QVERIFY(button("PlayBtn")->isVisible());
        QCOMPARE(picture("ViewModeBtn"), viewPicture);
        // The buttons stay until a tap hides them.
        QVERIFY(!m_player->findChild<QTimer*>("buttonTimer")->isActive());

        // The view button of a one-camera file does nothing.
        click("ViewModeBtn");
        QCOMPARE(m_player->frontView(), index == 1 ? true : false);
    }

    void playPause() {
        open(0);
        click("PlayBtn");
        QCOMPARE(m_player->playState(), 1);
        QCOMPARE(picture("PlayBtn"), QString("player_play_nor.png"));
        click("PlayBtn");
        QCOMPARE(m_player->playState(), 2);
        QCOMPARE(picture("PlayBtn"), QString("player_pause_nor.png"));
        QVERIFY(m_fake.takeLog().join(' ').contains("playerPause() playerResume()"));

        // Paused, then next: the next file plays, with the pause picture.
        click("PlayBtn");
        click("NextBtn");
        QCOMPARE(m_player->playState(), 2);
        QCOMPARE(picture("PlayBtn"), QString("player_pause_nor.png"));
        QCOMPARE(g_ShData.m_nPlayIndex, 1);
    }

    // Previous and next step through the list and close the screen past
    // either end, which shows the file list again.
    void stepping_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("presses");
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<bool>("closed");
        QTest::newRow("next twice") << 1 << "NN" << QList<int>{2, 3} << false;
        QTest::newRow("previous then next") << 2 << "PN" << QList<int>{1, 2} << false;
        QTest::newRow("next on the last file") << 3 << "N" << QList<int>{3} << true;
        QTest::newRow("previous on the first file") << 0 << "P" << QList<int>{0} << true;
    }
    void stepping() {
        QFETCH(int, index);
        QFETCH(QString, presses);
        QFETCH(QList<int>, indexes);
        QFETCH(bool, closed);
        open(index);
        m_fake.takeLog();
        for (int i = 0; i < presses.size(); ++i) {
            click(presses[i] == 'N' ? "NextBtn" : "PrevBtn");
            QCOMPARE(g_ShData.m_nPlayIndex, indexes[i]);
        }
        const Calls log = m_fake.takeLog();
        if (closed) {
            QTRY_VERIFY(m_player.isNull());
            QVERIFY(!log.join(' ').contains("playerStart"));
        } else {
            QStringList starts;
            for (const QString& call : log)
                if (call.startsWith("playerStart") || call == "playerStop()" || call.startsWith("playerSwap"))
                    starts << call;
            // Each start is followed by the view kept from the file before.
            Calls expected;
            for (int idx : indexes)
                expected << "playerStop()" << started(kList[idx]) << "playerSwapVideoSurfaces(0,-1)"
                         << "playerSwapVideoSurfaces(0,-1)";
            QCOMPARE(starts, expected);
            QVERIFY(!m_player.isNull());
        }
    }

    // The rear view chosen on one file stays for the next two-camera file.
    void viewCarriesOver() {
        open(2);
        click("ViewModeBtn");
        QVERIFY(!m_player->frontView());
        QCOMPARE(picture("ViewModeBtn"), QString("player_front_nor.png"));
        QVERIFY(m_fake.takeLog().contains("playerSwapVideoSurfaces(1,-1)"));
        click("NextBtn");
        QCOMPARE(m_fake.takeLog().mid(3), Calls({"playerGetVideoTracks()", "playerSwapVideoSurfaces(1,-1)"}));
        QCOMPARE(picture("ViewModeBtn"), QString("player_front_nor.png"));
        // A one-camera file in between shows the front camera; the next
        // two-camera file starts from there.
        click("PrevBtn");
        click("PrevBtn");
        QCOMPARE(g_ShData.m_nPlayIndex, 1);
        QVERIFY(m_player->frontView());
        QCOMPARE(picture("ViewModeBtn"), QString("player_backview_dis.png"));
    }

    // The player advances by itself at the end of each file; after the last
    // one the screen closes and the file list returns on the last file played.
    void ownAdvanceToTheEnd() {
        g_ShData.m_RecFileList = kList;
        auto* list = new CRecFileList;
        list->show();
        list->hide();
        g_ShData.m_RecFileList = kList;
        open(1);
        connect(m_player, &CVideoPlayer::ExitAndShowWidget, list, &QWidget::show);
        click("ViewModeBtn"); // one camera: stays front
        m_fake.takeLog();

        endOfFile();
        QCOMPARE(g_ShData.m_nPlayIndex, 2);
        QCOMPARE(m_fake.takeLog(), Calls({started(kList[2]), "playerSwapVideoSurfaces(0,-1)",
                                          "playerGetVideoTracks()", "playerSwapVideoSurfaces(0,-1)"}));
        QCOMPARE(picture("ViewModeBtn"), QString("player_backview_nor.png"));
        endOfFile();
        QCOMPARE(g_ShData.m_nPlayIndex, 3);
        QVERIFY(!list->isVisible());

        endOfFile();
        QTRY_VERIFY(m_player.isNull());
        QVERIFY(list->isVisible());
        QCOMPARE(list->selected(), 3);
        delete list;
    }

    // A file that cannot be played: the notice "cannot play, check the file"
    // for three seconds, then the screen closes.
    void brokenFile_data() {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("cannot be opened") << true;
        QTest::newRow("breaks while playing") << false;
    }
    void brokenFile() {
        QFETCH(bool, atStart);
        if (atStart)
            m_fake.results["playerStart"] = -1;
        open(0);
        if (!atStart) {
            QCOMPARE(m_player->playState(), 2);
            g_Quenor.m_PlayerObserver->onError(nullptr, quenor::kPlayerErrorMediaBroken, 0);
            while (g_Quenor.PendingCallbacks() > 0)
                g_Quenor.ObserverCBSlot();
        }
        CPopup* popup = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<CPopup*>(w))
                popup = p;
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        QVERIFY(popup->findChild<QLabel*>("MsgImg")->styleSheet().contains("popup_msg_0.png"));
        QVERIFY(popup->findChild<QLabel*>("SignIcon")->styleSheet().contains("sign_icon_9.png"));
        auto* closeTimer = popup->findChild<QTimer*>("closeTimer");
        QCOMPARE(closeTimer->interval(), 3000);
        QVERIFY(!m_player.isNull());
        // A second report of the same fault raises no second notice.
        g_Quenor.PlayerPopupShow();
        int popups = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            popups += qobject_cast<CPopup*>(w) != nullptr;
        QCOMPARE(popups, 1);
        fire(closeTimer);
        QTRY_VERIFY(m_player.isNull());
    }

    // The buttons: a tap above them hides them, a tap brings them back for
    // ten seconds, and using one keeps them for another ten.
    void buttonsHideAndReturn() {
        open(0);
        auto* timer = m_player->findChild<QTimer*>("buttonTimer");
        QTest::mouseClick(m_player, Qt::LeftButton, {}, QPoint(240, 100));
        QVERIFY(!m_player->buttonsShown());
        QVERIFY(!button("NextBtn")->isVisible());
        QTest::mouseClick(m_player, Qt::LeftButton, {}, QPoint(240, 300));
        QVERIFY(m_player->buttonsShown());
        QVERIFY(button("NextBtn")->isVisible());
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 10000);
        fire(timer);
        QVERIFY(!m_player->buttonsShown());

        QTest::mouseClick(m_player, Qt::LeftButton, {}, QPoint(10, 10));
        click("PlayBtn");
        QVERIFY(timer->isActive());
        // A second click within half a second is ignored but keeps the buttons.
        timer->stop();
        QTest::mouseClick(button("PlayBtn"), Qt::LeftButton);
        QCOMPARE(m_player->playState(), 1);
        QVERIFY(timer->isActive());
    }

    void exitButton() {
        open(0);
        QSignalSpy shown(m_player.data(), &CVideoPlayer::ExitAndShowWidget);
        m_fake.takeLog();
        click("ExitBtn");
        QTRY_VERIFY(m_player.isNull());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toInt(), 2);
        QCOMPARE(m_fake.takeLog(), Calls({"playerStop()"}));
    }
};

QTEST_MAIN(TestVideoPlayer)
#include "test_videoplayer.moc"
