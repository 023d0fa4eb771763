// Watching the camera from another machine: the README's run command with
// --vnc on a free port shows the camera's test picture and the orange status
// line both on the virtual X display and through the VNC server on the
// loopback interface, which listens there only.
//
// The X display is grabbed by this program itself, started again as
// "test_e2e_vnc --grab-x DISPLAY FILE" on Qt's X11 platform.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// Pixels of the status line's orange (rgb 243, 156, 17 and its smoothed
// edges), and colours on a coarse grid.
int orangePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) > 200 && qGreen(c) > 110 && qGreen(c) < 200 && qBlue(c) < 80;
        }
    return n;
}

int colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            seen.insert(image.pixel(x, y) & 0xf0f0f0);
    return seen.size();
}

// The camera picture and the status line are on it.
bool showsCamera(const QImage& image) {
    return image.width() == 480 && image.height() == 320 && orangePixels(image) > 100 && colours(image) > 6;
}

// A VNC port (5900 + display number) nobody listens on now.
int freeVncPort() {
    for (int port = 5960; port < 6000; ++port) {
        QTcpServer loopback, any;
        if (loopback.listen(QHostAddress::LocalHost, quint16(port))) {
            loopback.close();
            if (any.listen(QHostAddress::Any, quint16(port)))
                return port;
        }
    }
    return 0;
}

int grabX(const char* display, const char* file) {
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "grab-x";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(file), "PNG") ? 0 : 1;
}

} // namespace

class TestE2eVnc : public QObject {
    Q_OBJECT

    QProcess m_run;
    QByteArray m_output;

    QByteArray output() {
        m_output += m_run.readAll();
        return m_output;
    }

private slots:
    void cameraOnXDisplayAndVnc() {
        for (const char* tool : {"Xvfb", "x11vnc", "vncsnapshot"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)")
                                     .arg(QLatin1String(tool))));
        const int port = freeVncPort();
        QVERIFY(port > 0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DASHCAM_BUILD_DIR"), QStringLiteral(DASHCAM_BUILD_DIR));
        env.insert(QStringLiteral("DASHCAM_NO_BUILD"), QStringLiteral("1"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_run.setProcessEnvironment(env);
        m_run.setProcessChannelMode(QProcess::MergedChannels);
        m_run.start(QStringLiteral("bash"),
                    {QStringLiteral(DASHCAM_SOURCE_DIR "/scripts/run-sim.sh"), QStringLiteral("--vnc"),
                     QString::number(port), QStringLiteral("--root"), dir.filePath(QStringLiteral("board"))});
        QVERIFY(m_run.waitForStarted());

        static const QRegularExpression ready(QStringLiteral(
            "X display (:\\d+), VNC on 127\\.0\\.0\\.1:(\\d+) \\(loopback only\\), password (\\w+)"));
        QRegularExpressionMatch m;
        QTRY_VERIFY2_WITH_TIMEOUT((m = ready.match(QString::fromUtf8(output()))).hasMatch(),
                                  output().right(2000).constData(), 30000);
        QCOMPARE(m.captured(2).toInt(), port);
        const QString display = m.captured(1);

        // The server listens on the loopback interface only: this
        // machine's other addresses refuse the port.
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QTcpSocket probe;
            probe.connectToHost(address, quint16(port));
            QVERIFY2(!probe.waitForConnected(3000), qPrintable(address.toString()));
        }

        QProcess store;
        const QString passwd = dir.filePath(QStringLiteral("passwd"));
        store.start(QStringLiteral("x11vnc"), {QStringLiteral("-storepasswd"), m.captured(3), passwd});
        QVERIFY(store.waitForFinished(10000));

        // Through VNC, until the live view is up.
        const QString vncFile = dir.filePath(QStringLiteral("vnc.jpg"));
        QImage vnc;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                QProcess snap;
                snap.start(QStringLiteral("vncsnapshot"),
                           {QStringLiteral("-quiet"), QStringLiteral("-passwd"), passwd,
                            QStringLiteral("127.0.0.1:%1").arg(port - 5900), vncFile});
                snap.waitForFinished(15000);
                vnc = QImage(vncFile);
                return showsCamera(vnc);
            }(),
            qPrintable(QStringLiteral("VNC picture %1x%2, %3 orange pixels, %4 colours")
                           .arg(vnc.width())
                           .arg(vnc.height())
                           .arg(orangePixels(vnc))
                           .arg(colours(vnc))),
            60000);

        // From the X display.
        const QString xFile = dir.filePath(QStringLiteral("x.png"));
        QProcess grab;
        grab.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--grab-x"), display, xFile});
        QVERIFY(grab.waitForFinished(15000));
        QCOMPARE(grab.exitCode(), 0);
        const QImage x(xFile);
        QVERIFY2(showsCamera(x), qPrintable(QStringLiteral("X picture %1x%2, %3 orange pixels, %4 colours")
                                                .arg(x.width())
                                                .arg(x.height())
                                                .arg(orangePixels(x))
                                                .arg(colours(x))));
    }

    void cleanup() {
        if (m_run.state() == QProcess::NotRunning)
            return;
        m_run.write("quit\n");
        if (!m_run.waitForFinished(20000)) {
            m_run.terminate();
            m_run.waitForFinished(10000);
        }
    }
};

int main(int argc, char* argv[]) {
    if (argc == 4 && !std::strcmp(argv[1], "--grab-x"))
        return grabX(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestE2eVnc test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e_vnc.moc"
