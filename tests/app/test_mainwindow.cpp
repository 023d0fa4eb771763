// The main window's page switch and its page-change popup, on the offscreen
// platform with a recording stand-in of the media library and a simulated
// board's files: which screen each page shows, that a second request shows
// the same screen, how the popup stops recording before a screen opens and
// restarts it on the way back, when the recording beep follows, and that a
// power-off blocks the popup. The popup's timers are driven by hand.
#include "fakecalls.h"
#include "isolation.h"
#include "commandwait.h"
#include "testroot.h"
#include "timerdrive.h"

#include "base/polledword.h"

#include "app/mainwindow.h"
#include "board/eventhandler.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "sim/boardlayout.h"
#include "ui/mainscreen.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/recfilelist.h"
#include "ui/setting.h"
#include "ui/videoplayer.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The screen a page shows; empty for none.
QString shownScreen(CMainWindow& w) {
    const struct {
        QWidget* page;
        const char* name;
    } pages[] = {{w.m_pMainScreen, "main menu"},
                 {w.m_pSetting, "settings"},
                 {w.m_pRecFileList, "file list"},
                 {w.m_pVideoPlayer, "player"}};
    for (const auto& p : pages) {
        if (p.page && p.page->isVisible())
            return QLatin1String(p.name);
    }
    return QString();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    TestRoot m_root;
    CFakeCalls m_fake;
    std::unique_ptr<CMainWindow> m_window;

    CMainWindow& w() { return *m_window; }
    void changeWidget(int page) {
        QMetaObject::invokeMethod(m_window.get(), "ChangeWidget", Q_ARG(int, page));
    }
    void showPopup(int page) { QMetaObject::invokeMethod(m_window.get(), "ShowPopup", Q_ARG(int, page)); }

    // Lets the popup close itself and waits until it is gone.
    bool closePopup() {
        QPointer<CPopup> popup = w().m_pPopup;
        if (!popup || !expire(popup, "closeTimer"))
            return false;
        return QTest::qWaitFor([&] { return popup.isNull(); }, 2000);
    }

private slots:
    void initTestCase() {
        if (!LauncherIsolation::failure().isEmpty())
            QSKIP(qPrintable(LauncherIsolation::failure()));
        QString error;
        QVERIFY2(sim::layOutBoard(m_root.path(QString()), sim::BoardLayoutOptions(), &error),
                 qPrintable(error));
        g_Quenor.SetCalls(&m_fake);
        m_window = std::make_unique<CMainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitFor(
            [&] { return m_fake.log().contains("startRecording(recorder,observer,parking=0)"); }));
        QVERIFY(m_window->m_pEventHandler->bEventActive);
        // The motion tuning is read a moment after the start (here without
        // its file: the library's default threshold), not at once.
        QVERIFY(!m_fake.log().contains("previewSetMotionDetectThreshold(100)"));
        QTRY_VERIFY(m_fake.log().contains("previewSetMotionDetectThreshold(100)"));
    }

    void cleanupTestCase() { m_window.reset(); }

    // Back to the live view with no other screen and no popup.
    void init() {
        w().m_bPopupBlocked = false;
        w().ClosePopup();
        w().CloseSetting();
        w().CloseList();
        w().ClosePlayer();
        w().m_pMainScreen->hide();
        changeWidget(PREVIEW_SCREEN);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A calibration program a case started has ended (it locks the touches).
        QVERIFY(commandsDone());
        // The ADC worker polls the flag meanwhile.
        polledWrite(g_ShData.bScreenStopRec, false);
        m_fake.takeLog();
    }

    void pageSwitch_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("liveView");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("impacts"); // G-sensor events: 1 on, 0 off, -1 as before
        QTest::newRow("0 main menu over the live view") << 0 << "main menu" << true << 0 << -1;
        // Impacts stay armed behind the menu screens: one returns to the live view.
        QTest::newRow("1 settings") << 1 << "settings" << false << 1 << 1;
        QTest::newRow("2 file list") << 2 << "file list" << false << 1 << 1;
        QTest::newRow("3 player") << 3 << "player" << false << 1 << -1;
        QTest::newRow("4 live view") << 4 << "" << true << 0 << 1;
        QTest::newRow("5 calibration page of the settings") << 5 << "settings" << true << 1 << 0;
        QTest::newRow("6 out of range") << 6 << "" << true << 0 << -1;
        QTest::newRow("-1 out of range") << -1 << "" << true << 0 << -1;
    }
    void pageSwitch() {
        QFETCH(int, page);
        QFETCH(QString, screen);
        QFETCH(bool, liveView);
        QFETCH(int, listed);
        QFETCH(int, impacts);
        changeWidget(page);
        QCOMPARE(shownScreen(w()), screen);
        QCOMPARE(w().m_pPreviewScreen->isVisible(), liveView);
        QCOMPARE(w().m_PageList.size(), listed);
        if (impacts >= 0)
            QCOMPARE(w().m_pEventHandler->bEventActive, impacts == 1);
        // Page changes never touch recording; only the popup does.
        QVERIFY(m_fake.takeLog().filter("Recording").isEmpty());
    }

    // With the backlight off the panel shows nothing, also on a PC display;
    // a tap on the dark live view reaches it and only wakes the screen.
    void darkPanelUntilATap() {
        g_SystemFn.SetBackLight(true);
        const QImage lit = w().grab().toImage();
        g_SystemFn.SetBackLight(false);
        QImage black(lit.size(), lit.format());
        black.fill(Qt::black);
        QCOMPARE(w().grab().toImage(), black);
        QWidget* hit = w().childAt(100, 240);
        QVERIFY(hit);
        QCOMPARE(hit->objectName(), QString("ScreenBtn"));
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(&w(), QPoint(100, 240)));
        QVERIFY(g_SystemFn.GetBackLightState());
        QVERIFY(w().m_pMainScreen->isHidden());
        QVERIFY(w().grab().toImage() != black);
    }

    // The live view's red record dot, drawn where the main window repaints it.
    void recordDot() {
        CPreviewScreen* live = w().m_pPreviewScreen;
        for (bool on : {true, false}) {
            QMetaObject::invokeMethod(m_window.get(), "DrawRecAndLed", Q_ARG(bool, on));
            QCOMPARE(live->m_bRecDraw, on);
            const QColor c = live->grab().toImage().pixelColor(128, 15);
            QCOMPARE(c == QColor(Qt::red), on);
        }
    }

    // In diagnostic mode the live view draws the detector's vehicles in the
    // colour of their danger and the lane lines, the warned side red.
    void diagnosticOverlayColours_data() {
        QTest::addColumn<int>("carType");
        QTest::addColumn<QColor>("carColour");
        QTest::addColumn<int>("laneWarn");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("right");
        QTest::newRow("far vehicle, no lane warning")
            << 0 << QColor(Qt::green) << 0 << QColor(Qt::green) << QColor(Qt::green);
        QTest::newRow("near vehicle, left lane")
            << 1 << QColor(Qt::yellow) << 1 << QColor(Qt::red) << QColor(Qt::green);
        QTest::newRow("dangerous vehicle, right lane")
            << 2 << QColor(Qt::red) << 2 << QColor(Qt::green) << QColor(Qt::red);
    }
    void diagnosticOverlayColours() {
        QFETCH(int, carType);
        QFETCH(QColor, carColour);
        QFETCH(int, laneWarn);
        QFETCH(QColor, left);
        QFETCH(QColor, right);
        CPreviewScreen* live = w().m_pPreviewScreen;
        w().m_bShowOSD = true;
        g_Quenor.m_nCarNum = 1;
        g_Quenor.m_AdasCars[0].rect = QRect(200, 150, 80, 60);
        g_Quenor.m_AdasCars[0].nType = carType;
        g_Quenor.m_LaneLine[0] = QLine(60, 300, 180, 200);
        g_Quenor.m_LaneLine[1] = QLine(420, 300, 300, 200);
        g_Quenor.m_nLaneWarn = laneWarn;
        const QImage shot = live->grab().toImage();
        w().m_bShowOSD = false;
        g_Quenor.m_nCarNum = 0;
        g_Quenor.m_LaneLine[0] = g_Quenor.m_LaneLine[1] = QLine();
        QCOMPARE(shot.pixelColor(240, 150), carColour); // the box's top edge
        QCOMPARE(shot.pixelColor(120, 250), left);      // the middle of each lane line
        QCOMPARE(shot.pixelColor(360, 250), right);
    }

    // In diagnostic mode the test block moves off the vehicle boxes and
    // their labels: with two neighbouring cars low where it usually stands
    // it stands elsewhere, covering none of them; with cars all across the
    // screen's middle, where no place is free, it waits hidden. Each car's
    // distance label is drawn where it was placed, the two apart.
    void diagnosticBlockClearOfBoxes_data() {
        QTest::addColumn<QRect>("first");
        QTest::addColumn<QRect>("second");
        QTest::addColumn<bool>("shown");
        QTest::newRow("two cars near the bottom") << QRect(180, 185, 70, 50) << QRect(235, 187, 70, 50) << true;
        QTest::newRow("wide cars across the middle") << QRect(0, 110, 240, 120) << QRect(240, 105, 240, 125)
                                                     << false;
    }
    void diagnosticBlockClearOfBoxes() {
        QFETCH(QRect, first);
        QFETCH(QRect, second);
        QFETCH(bool, shown);
        CPreviewScreen* live = w().m_pPreviewScreen;
        QLabel* block = live->findChild<QLabel*>(QStringLiteral("HWTestTxt"));
        QVERIFY(block);
        w().m_bShowOSD = true;
        g_Quenor.m_nCarNum = 0;
        live->TestAdcOSD();
        const QRect home = block->geometry();
        g_Quenor.m_nCarNum = 2;
        g_Quenor.m_AdasCars[0].rect = first;
        g_Quenor.m_AdasCars[0].nType = 0;
        g_Quenor.m_AdasCars[0].fDistance = 14.5f;
        g_Quenor.m_AdasCars[1].rect = second;
        g_Quenor.m_AdasCars[1].nType = 1;
        g_Quenor.m_AdasCars[1].fDistance = 15.25f;
        emit g_Quenor.AdasRecordsChanged();
        const QRect moved = block->geometry();
        const bool visible = block->isVisibleTo(live);
        const QVector<QRect> labels = live->AdasLabels({first, second});
        const QImage shot = live->grab().toImage();
        w().m_bShowOSD = false;
        g_Quenor.m_nCarNum = 0;
        emit g_Quenor.AdasRecordsChanged();
        QVERIFY(home.intersects(first));
        QCOMPARE(visible, shown);
        QCOMPARE(labels.size(), 2);
        QVERIFY(!labels[0].intersects(labels[1]));
        if (visible) {
            for (const QRect& r : {first, second, labels[0], labels[1]})
                QVERIFY(!moved.intersects(r));
        }
        // Each label's text drawn in its box's pen where it was placed.
        auto inked = [&](const QRect& area, const QColor& pen) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (shot.pixelColor(x, y) == pen)
                        return true;
            return false;
        };
        QVERIFY(inked(labels[0], Qt::green));
        QVERIFY(inked(labels[1], Qt::yellow));
    }

    // Each lane line the detector found is drawn, one it did not find (a
    // null line) is not: a road with only its right line marked shows that line.
    void laneLinesAsFound_data() {
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::newRow("both lines") << true << true;
        QTest::newRow("only the right line") << false << true;
        QTest::newRow("only the left line") << true << false;
        QTest::newRow("no line") << false << false;
    }
    void laneLinesAsFound() {
        QFETCH(bool, left);
        QFETCH(bool, right);
        CPreviewScreen* live = w().m_pPreviewScreen;
        w().m_bShowOSD = true;
        g_Quenor.m_nCarNum = 0;
        g_Quenor.m_nLaneWarn = 0;
        g_Quenor.m_LaneLine[0] = left ? QLine(60, 300, 180, 200) : QLine();
        g_Quenor.m_LaneLine[1] = right ? QLine(420, 300, 300, 200) : QLine();
        const QImage shot = live->grab().toImage();
        w().m_bShowOSD = false;
        g_Quenor.m_LaneLine[0] = g_Quenor.m_LaneLine[1] = QLine();
        const QImage bare = live->grab().toImage();
        QCOMPARE(shot.pixelColor(120, 250) == QColor(Qt::green), left); // the middle of each line
        QCOMPARE(shot.pixelColor(360, 250) == QColor(Qt::green), right);
        QCOMPARE(shot.pixelColor(120, 250) == bare.pixelColor(120, 250), !left);
        QCOMPARE(shot.pixelColor(360, 250) == bare.pixelColor(360, 250), !right);
    }

    void secondRequestReusesScreen_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("close");
        QTest::newRow("settings") << 1 << "CloseSetting";
        QTest::newRow("file list") << 2 << "CloseList";
        QTest::newRow("player") << 3 << "ClosePlayer";
    }
    void secondRequestReusesScreen() {
        QFETCH(int, page);
        QFETCH(QString, close);
        changeWidget(page);
        QCOMPARE(w().m_PageList.size(), 1);
        QPointer<QWidget> first = w().m_PageList.first();
        first->hide();
        changeWidget(page);
        QCOMPARE(w().m_PageList.size(), 1);
        QCOMPARE(w().m_PageList.first(), first.data());
        QVERIFY(first->isVisible());

        QVERIFY(QMetaObject::invokeMethod(m_window.get(), close.toLatin1().constData()));
        QVERIFY(w().m_PageList.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }, 2000));
        // The next request makes a new one.
        changeWidget(page);
        QCOMPARE(w().m_PageList.size(), 1);
    }

    // A screen that closes itself leaves the list without a trace.
    void screenClosingItselfIsForgotten() {
        changeWidget(SETTING_SCREEN);
        QPointer<QWidget> setting = w().m_pSetting;
        delete setting.data();
        QVERIFY(w().m_PageList.isEmpty());
        QVERIFY(!w().m_pSetting);
    }

    void popupToSettingsAndBack() {
        showPopup(SETTING_SCREEN);
        QPointer<CPopup> popup = w().m_pPopup;
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        QVERIFY(w().m_PageList.contains(popup));
        QCOMPARE(g_Quenor.m_pWaitPopup, popup.data());
        QVERIFY(g_Log.bRecordStopped);
        // Recording stops a second after the popup appears, the screen opens
        // when it closes two seconds after it appeared.
        QCOMPARE(interval(popup, "exeTimer"), 1000);
        QCOMPARE(interval(popup, "closeTimer"), 2000);
        QVERIFY(w().m_pPreviewScreen->isVisible());
        QVERIFY(expire(popup, "exeTimer"));
        QVERIFY(g_ShData.bScreenStopRec);
        QVERIFY(m_fake.takeLog().contains("stopRecording()"));
        QVERIFY(closePopup());
        QCOMPARE(shownScreen(w()), QString("settings"));
        QVERIFY(!w().m_pPreviewScreen->isVisible());
        QCOMPARE(w().m_PageList, QList<QWidget*>{w().m_pSetting});
        QVERIFY(!w().m_pPopup);
        QVERIFY(!g_Quenor.m_pWaitPopup);

        // Back: the popup restarts recording after 1.5 s, the beep follows
        // at 2 s, and the live view is shown when the popup closes.
        showPopup(PREVIEW_SCREEN);
        popup = w().m_pPopup;
        QVERIFY(popup);
        QVERIFY(!g_Log.bRecordStopped);
        QCOMPARE(interval(popup, "exeTimer"), 1500);
        QCOMPARE(interval(&w(), "RecBeepTimer"), 2000);
        QVERIFY(expire(popup, "exeTimer"));
        QVERIFY(!g_ShData.bScreenStopRec);
        // The start follows the stop's report.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_fake.log().contains("startRecording(recorder,observer,parking=0)"); }));
        m_fake.takeLog();
        QVERIFY(closePopup());
        QVERIFY(w().m_pPreviewScreen->isVisible());
        QVERIFY(w().m_pEventHandler->bEventActive);
        QVERIFY(!g_Quenor.m_pWaitPopup);
        QVERIFY(!w().m_PageList.contains(popup.data()));
    }

    // A request while the popup is still up reuses it; the beep then comes
    // one second after the request.
    void popupIsReused() {
        showPopup(FILELIST_SCREEN);
        QPointer<CPopup> popup = w().m_pPopup;
        QVERIFY(popup);
        showPopup(PREVIEW_SCREEN);
        QCOMPARE(w().m_pPopup, popup.data());
        QCOMPARE(w().m_PageList.count(popup.data()), 1);
        QCOMPARE(interval(&w(), "RecBeepTimer"), 1000);
        QVERIFY(closePopup());
        QVERIFY(w().m_pPreviewScreen->isVisible());
        QVERIFY(!w().m_pRecFileList);
    }

    void powerOffBlocksPopup() {
        w().m_bPopupBlocked = true;
        showPopup(SETTING_SCREEN);
        QVERIFY(!w().m_pPopup);
        QVERIFY(w().m_PageList.isEmpty());
        QVERIFY(!g_Log.bRecordStopped);
    }

    // Back from the player the file list gives the driver its whole quiet
    // spell again to pick the next file, however long the clip played and
    // whatever showed the list meanwhile (here a page change to it while
    // the player stays on top).
    void fileListBackFromThePlayer() {
        QDir().mkpath(m_root.path("/mnt/extsd/DRIVING"));
        for (int i = 0; i < 3; ++i)
            m_root.write(QStringLiteral("/mnt/extsd/DRIVING/REC_20250101_00000%1_1.avi").arg(i), QByteArray());
        changeWidget(FILELIST_SCREEN);
        QPointer<CRecFileList> list = w().m_pRecFileList;
        QVERIFY(list && list->isVisible());
        QTimer* inactivity = list->findChild<QTimer*>(QStringLiteral("inactivityTimer"));
        // A tap on the highlighted (last) row plays it; the list waits.
        QTest::mouseClick(list, Qt::LeftButton, {},
                          QPoint(100, 65 + 50 * (list->selected() - list->pageStart()) + 25));
        QTRY_VERIFY(w().m_pVideoPlayer && w().m_pVideoPlayer->isVisible());
        QVERIFY(!list->isVisible());
        QVERIFY(!inactivity->isActive());
        changeWidget(FILELIST_SCREEN);
        QTest::qWait(2000);
        QPointer<CVideoPlayer> player = w().m_pVideoPlayer;
        QElapsedTimer back;
        back.start();
        player->close();
        QTRY_VERIFY(player.isNull());
        QVERIFY(list && list->isVisible());
        QVERIFY(inactivity->isActive());
        // A coarse timer of 10 s may be due up to 5 % early.
        QVERIFY2(inactivity->remainingTime() >= 9500 - back.elapsed() - 50,
                 qPrintable(QString::number(inactivity->remainingTime())));
    }

    // The calibration page asked for by a closing popup: the settings run
    // the calibration program, stay while it runs (the G-sensor's events
    // off) and go when it has ended, back to the live view as settings go;
    // the popup is not closed a second time.
    void calibrationPageFromPopup() {
        m_root.remove(QStringLiteral("/run/commands.log"));
        m_root.remove(QStringLiteral("/release"));
        const QByteArray mcal = m_root.read(QStringLiteral("/system/app/mcal"));
        m_root.write(QStringLiteral("/system/app/mcal"), slowCommand(m_root.path(QString())));
        showPopup(CALIBRATIONSCREEN);
        QVERIFY(closePopup());
        QTRY_VERIFY(m_root.read(QStringLiteral("/run/commands.log")).contains("mcal"));
        QVERIFY(!w().m_pEventHandler->bEventActive);
        QVERIFY(!w().m_pPopup);
        QVERIFY(w().m_pSetting && w().m_pSetting->isVisible());
        m_root.write(QStringLiteral("/release"), QByteArray());
        QVERIFY(commandsDone());
        QTRY_VERIFY(!w().m_pSetting);
        QVERIFY(closePopup());
        QTRY_VERIFY(w().m_PageList.isEmpty());
        QVERIFY(w().m_pEventHandler->bEventActive);
        m_root.write(QStringLiteral("/system/app/mcal"), mcal);
        m_root.remove(QStringLiteral("/release"));
    }
};

int main(int argc, char** argv) {
    LauncherIsolation isolation;
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow.moc"
