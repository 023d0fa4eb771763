// The picture gallery as CI makes it: scripts/gallery.sh on the offscreen
// platform walks the real application on a simulated board through every
// screen; its index lists each screen by name, and each picture is a whole
// screen with something drawn on it.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every screen and popup that exists, by its picture's name.
const char* const kScreens[] = {
    "live-view",
    "main-menu",
    "settings-1",
    "settings-2",
    "settings-3",
    "settings-touch-calibration",
    "settings-sd-allocation",
    "driver-assistance",
    "date-time",
    "file-list",
    "player",
    "screen-saver",
    "popup-page-change",
    "popup-back-to-live-view",
    "popup-wait",
    "popup-wait-icon",
    "popup-notice",
    "popup-ok",
    "popup-question",
    "popup-question-reset",
};

// Distinct colours on a coarse grid: a blank or single-colour picture has one.
int colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

} // namespace

class TestE2eGallery : public QObject {
    Q_OBJECT

private slots:
    void indexListsEveryScreen() {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DASHCAM_BUILD_DIR"), QStringLiteral(DASHCAM_BUILD_DIR));
        env.remove(QStringLiteral("DISPLAY"));
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral("bash"), {QStringLiteral(DASHCAM_SOURCE_DIR "/scripts/gallery.sh"),
                                              out.path(), QStringLiteral("--no-build")});
        QVERIFY(script.waitForFinished(240000));
        const QByteArray log = script.readAll();
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, log.constData());

        QFile index(out.filePath(QStringLiteral("index.html")));
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(index.readAll());
        for (const char* screen : kScreens) {
            const QString id = QLatin1String(screen);
            QVERIFY2(html.contains(QStringLiteral("<img src=\"%1.png\"").arg(id)), screen);
            const QImage picture(out.filePath(id + QStringLiteral(".png")));
            QCOMPARE(picture.size(), QSize(480, 320));
            QVERIFY2(colours(picture) > 4, screen);
        }
        // The camera's colour bars are under the live view.
        const QImage live(out.filePath(QStringLiteral("live-view.png")));
        QVERIFY2(colours(live) > 16, "live view");
    }
};

QTEST_GUILESS_MAIN(TestE2eGallery)
#include "test_e2e_gallery.moc"
