// The file list and the player on the real media library, composed as the
// main window composes them: the video layer at the bottom, the screens
// above it. Two short two-camera recordings (red front, blue rear) are
// listed, the first is opened with two taps, its picture reaches the video
// layer under the transparent player, the view button shows the rear camera,
// and after the player's own advance through the last file the list returns.
// With DASHCAM_SCREENSHOT_DIR set, both screens are saved there.
#include "testroot.h"

#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/previewthread.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "platform/videolayer.h"
#include "ui/recfilelist.h"
#include "ui/videoplayer.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

QString colourAt(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    if (c.red() > 170 && c.green() < 80 && c.blue() < 80)
        return "red";
    if (c.blue() > 170 && c.red() < 80 && c.green() < 80)
        return "blue";
    return c.name();
}

void shoot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("DASHCAM_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

} // namespace

class TestPlaybackReal : public QObject {
    Q_OBJECT

    TestRoot m_root;

private slots:
    void listPlayAndReturn() {
        m_root.write("/system/app/Ma/quenor.conf", "front-source = videotestsrc is-live=true pattern=red\n"
                                                   "rear-source = videotestsrc is-live=true pattern=blue\n"
                                                   "front-capture-resolution = 320x180\n"
                                                   "rear-capture-resolution = 320x180\n"
                                                   "front-fps = 15\nrear-fps = 15\n"
                                                   "file-duration-secs = 2\n"
                                                   "rear-media-wait-timeout-secs = 5\n"
                                                   "audio-output = none\n");
        g_Log.bACC = g_Log.bSavedACC = true;
        g_SystemFn.bAttachedRear = true;
        g_SettingInfo.m_nVideo_Channel = 2;
        g_SettingInfo.m_nVideoQuality = 0;

        // The video layer exists before the media set-up, as under the main window.
        QWidget host;
        host.setGeometry(0, 0, 480, 320);
        auto* layer = new platform::VideoLayerWidget(&host);
        layer->setGeometry(0, 0, 480, 320);
        host.show();

        QThread thread;
        auto* worker = new CPreviewThread;
        worker->moveToThread(&thread);
        connect(&thread, &QThread::started, worker, &CPreviewThread::run);
        connect(worker, &CPreviewThread::ThreadStart, &g_Quenor, [] { g_Quenor.StartRecordAndPreview(); });
        thread.start(QThread::LowPriority);
        const QString driving = m_root.path("/mnt/extsd/DRIVING");
        QTRY_VERIFY_WITH_TIMEOUT(QDir(driving).entryList({"*.avi"}, QDir::Files).size() >= 3, 20000);
        // Opening the list stops recording first.
        g_Quenor.StopRecordAndPreview();

        auto* list = new CRecFileList(&host);
        QPointer<CVideoPlayer> player;
        connect(list, &CRecFileList::OverlappedPage, this, [&](int page) {
            QCOMPARE(page, 3);
            list->hide();
            player = new CVideoPlayer(&host);
            player->setGeometry(0, 0, 480, 320);
            connect(player, &CVideoPlayer::ExitAndShowWidget, list, &QWidget::show);
            player->show();
        });
        list->show();
        const int count = list->fileCount();
        QVERIFY(count >= 3);
        shoot(host, "filelist");

        // Two taps on the oldest recording.
        QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(200, 90));
        QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(200, 90));
        QVERIFY(player);
        QCOMPARE(g_ShData.m_nPlayIndex, 0);
        QSignalSpy frames(layer, &platform::VideoLayerWidget::frameShown);
        QTRY_VERIFY_WITH_TIMEOUT(player->playState() == 2, 5000);
        QCOMPARE(player->cameraCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(colourAt(host.grab().toImage(), 240, 120), QString("red"), 5000);
        shoot(host, "player");

        QTest::mouseClick(player->findChild<QPushButton*>("ViewModeBtn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(colourAt(host.grab().toImage(), 240, 120), QString("blue"), 5000);
        QVERIFY(!player->frontView());

        // The player moves on by itself and closes after the last file.
        QTRY_VERIFY_WITH_TIMEOUT(player.isNull(), 30000);
        QCOMPARE(g_ShData.m_nPlayIndex, count - 1);
        QVERIFY(list->isVisible());
        QCOMPARE(list->selected(), count - 1);

        delete list;
        worker->thrdStop();
        QVERIFY(thread.isFinished());
        delete worker;
        g_Quenor.m_pCallbackTimer->stop();
    }
};

QTEST_MAIN(TestPlaybackReal)
#include "test_playback_real.moc"
