// The platform's video layer widget on the offscreen platform: it paints the
// library's composed frames in each layout and during playback; the ISP
// night-mode switch records its mode on the board.
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include "platform/isp.h"
#include "platform/videolayer.h"
#include "support.h"

namespace {

// Names the colour at a point so that tests can compare words. The wide limits let red and blue
// survive encoding and scaling; blends, such as those at an inset's edge, give "other". A point
// outside the image, or a null image, yields an invalid QColor whose components are 0 and so reads
// as "black".
QString colourAt(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    if (c.red() > 170 && c.green() < 80 && c.blue() < 80)
        return "red";
    if (c.blue() > 170 && c.red() < 80 && c.green() < 80)
        return "blue";
    if (c.red() < 30 && c.green() < 30 && c.blue() < 30)
        return "black";
    return "other";
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first; the
// helpers above them are not slots and so are not run as tests. The camera setup of initTestCase
// serves both layouts and playback.
class VideoLayerWidgetTest : public QObject {
    Q_OBJECT

    // Screenshots go to QUENOR_SCREENSHOT_DIR when it is set.
    void shoot(QWidget& w, const QString& name)
    {
        // Unset and empty are treated alike: nothing is saved.
        const QByteArray dir = qgetenv("QUENOR_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
    // A point in the 480x320 picture and the colourAt name expected there.
    struct Spot {
        int x, y;
        QString colour;
    };
    // Lets a few composed frames reach the widget, then waits (up to 5 s) for
    // a frame of the layout asked for: frames composed before a change may
    // still be on their way. The caller checks what was shown.
    void settle(platform::VideoLayerWidget& w, const QList<Spot>& expected)
    {
        // Counts from here on, so frames shown before this call do not satisfy the loop below.
        QSignalSpy shown(&w, &platform::VideoLayerWidget::frameShown);
        // Waits only when fewer than i + 1 frames have come, since several may arrive during one
        // wait. A failing QVERIFY marks the test as failed but leaves only this helper; the caller
        // goes on.
        for (int i = 0; i < 4; ++i)
            QVERIFY(shown.count() > i || shown.wait(5000));
        // qWaitFor keeps the event loop running between tries, so new frames can still reach the
        // widget.
        const bool shows = QTest::qWaitFor(
            [&] {
                const QImage frame = w.frame();
                for (const Spot& s : expected)
                    if (colourAt(frame, s.x, s.y) != s.colour)
                        return false;
                return true;
            },
            5000);
        // Only a warning, because the caller's own comparisons then fail and name the point's
        // actual colour.
        if (!shows)
            qWarning("the layout asked for was not shown within 5 s");
    }

private slots:
    void initTestCase()
    {
        // One plain colour for each camera lets a single pixel tell which one is shown. The file
        // has to be written before configCameras is called.
        qtest::writeConfig(qtest::smallConfig(2.0, 15,
                                              "front-source = videotestsrc is-live=true pattern=red\n"
                                              "rear-source = videotestsrc is-live=true pattern=blue\n"
                                              "audio-output = none\n"
                                              // The file played must hold both cameras: give a
                                              // loaded machine time for the rear camera's first picture.
                                              "rear-media-wait-timeout-secs = 5\n"));
        // A failure here makes Qt Test skip the remaining test functions.
        QCOMPARE(quenor::configCameras({}), 0);
    }

    void layouts_data()
    {
        // The names and types must match the QFETCH lines in layouts.
        QTest::addColumn<int>("main");
        QTest::addColumn<int>("pip");
        QTest::addColumn<bool>("showFront");
        QTest::addColumn<bool>("showRear");
        QTest::addColumn<QString>("centre");
        QTest::addColumn<QString>("corner");
        // A pip of -1 means no inset, so the corner shows the same camera as the centre. Only the
        // last row expects two colours.
        QTest::newRow("front-only") << 0 << -1 << true << false << "red" << "red";
        QTest::newRow("rear-only") << 1 << -1 << false << true << "blue" << "blue";
        QTest::newRow("picture-in-picture") << 0 << 1 << true << true << "red" << "blue";
    }
    void layouts()
    {
        QFETCH(int, main);
        QFETCH(int, pip);
        QFETCH(bool, showFront);
        QFETCH(bool, showRear);
        QFETCH(QString, centre);
        QFETCH(QString, corner);
        platform::VideoLayerWidget w;
        w.resize(480, 320);
        w.show();
        auto preview = quenor::ui::createPreview(0, {{"rotation", "90"}});
        quenor::ui::setSize(preview, 480, 320);
        quenor::ui::previewSetPIPSize(preview, 240, 160);
        quenor::ui::previewAlignPIPSurface(preview, 1, 2);
        // Hidden first, and not shown again by this function: the picture-in-picture row expects
        // its blue corner from the calls that follow.
        quenor::ui::previewShowPIPSurface(preview, false);
        QCOMPARE(quenor::ui::previewSwapSurfaces(preview, main, pip), 0);
        quenor::ui::previewShowCameraStream(preview, 1, showRear);
        quenor::ui::previewShowCameraStream(preview, 0, showFront);
        QCOMPARE(quenor::ui::previewStart(preview), 0);
        // The inset is 240x160, a quarter of the widget. In the lower left corner it spans x 0 to
        // 239 and y 160 to 319, so it holds (60, 280), while (240, 80) lies above it and (400,
        // 280) to its right.
        settle(w, {{240, 80, centre}, {60, 280, corner}, {400, 280, centre}});
        // settle looked at the composed frame; grab makes the widget paint, so the checks below
        // cover the painting too.
        const QImage shot = w.grab().toImage();
        shoot(w, QString("layout-") + QTest::currentDataTag());
        // Stopped before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the preview running into the next row.
        quenor::ui::previewStop(preview);
        QCOMPARE(shot.size(), QSize(480, 320));
        QCOMPARE(colourAt(shot, 240, 80), centre);
        QCOMPARE(colourAt(shot, 60, 280), corner);
        QCOMPARE(colourAt(shot, 400, 280), centre);
    }

    void playback()
    {
        // Record a short two-camera file, then play it into the widget.
        const std::string card = qtest::newCard();
        auto rec = quenor::createRecorder(card, qtest::recorderParams());
        quenor::enableRearCameraRecording(rec, true);
        auto obs = std::make_shared<qtest::Observer>(card);
        const auto h = qtest::header(true);
        QCOMPARE(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
        QVERIFY(obs->waitFor("file", 1, 20));
        // The files are complete only once the end report has come, so the player must not be
        // given one earlier.
        qtest::stopAndWait(rec, *obs);
        const std::string file = obs->files().at(0);

        platform::VideoLayerWidget w;
        w.resize(480, 320);
        w.show();
        auto player = quenor::ui::createPlayer(0, {{"rotation", "90"}});
        quenor::ui::setSize(player, 480, 320);
        quenor::ui::playerSetPIPSize(player, 240, 160);
        quenor::ui::playerAlignPIPSurface(player, 1, 2);
        // The player takes the board path as the observer named it, without onDisk. Unlike the
        // preview, it is started before its surfaces are assigned.
        QCOMPARE(quenor::ui::playerStart(player, file.c_str(), nullptr, nullptr), 0);
        QCOMPARE(quenor::ui::playerSwapVideoSurfaces(player, 0, 1), 0);
        settle(w, {{240, 80, "red"}, {60, 280, "blue"}});
        const QImage shot = w.grab().toImage();
        shoot(w, "playback-front-with-rear");
        QCOMPARE(colourAt(shot, 240, 80), QString("red"));
        QCOMPARE(colourAt(shot, 60, 280), QString("blue"));
        // Rear camera alone: without an inset the middle of the widget must turn blue.
        QCOMPARE(quenor::ui::playerSwapVideoSurfaces(player, 1, -1), 0);
        settle(w, {{240, 160, "blue"}});
        shoot(w, "playback-rear");
        QCOMPARE(colourAt(w.grab().toImage(), 240, 160), QString("blue"));
        quenor::ui::playerStop(player);
        // The cleared frame arrives through the event loop after playerStop has returned, so the
        // comparison is retried until it holds or times out.
        QTRY_COMPARE(colourAt(w.frame(), 240, 160), QString("black"));
    }

    void nightModeIsRecorded()
    {
        // Holds only while nothing has been recorded below this test's root, so no earlier test
        // may call SetISP.
        QCOMPARE(GetISPRecordedMode(), -1);
        QCOMPARE(SetISP(5, true), 0);
        QCOMPARE(GetISPRecordedMode(), 1);
        QCOMPARE(SetISP(5, false), 0);
        QCOMPARE(GetISPRecordedMode(), 0);
        // Without a sensor descriptor the request is still recorded.
        QCOMPARE(SetISP(-1, true), -1);
        // The call before returned -1, yet the recorded mode went from 0 to 1.
        QCOMPARE(GetISPRecordedMode(), 1);
        // onDisk maps the board path to the test's own root. The file holds only the last request:
        // mode 1, then -1.
        QFile f(QString::fromStdString(qtest::onDisk("/data/isp/night-mode")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("1 -1\n"));
    }
};

// Supplies a main with the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(VideoLayerWidgetTest)
#include "videolayer_widget_test.moc"
