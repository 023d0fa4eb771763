// A drive through the menus on the simulated board, with the real main
// window, live view, media library and files: a tap on the live view opens
// the main menu with the clock; the settings stop recording behind the
// popup with message 22; the quality is lowered; the settings' time-out
// (driven here) returns through the popup with message 8 to the live view,
// recording starts again and the next file is recorded at the lower bit rate.
// Then parking priority for the card, confirmed, reaches the launcher as its
// format command.
#include "testroot.h"

#include "app/mainwindow.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "sim/boardlayout.h"
#include "sim/ipcnamespace.h"
#include "ui/mainscreen.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/setting.h"

#include <avireader.h>

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Short files. The front camera films noise at a size where the encoder's
// quantiser range can meet both the high and the middle quality's bit rate,
// so a file's size tells the rate it was recorded with.
const QByteArray kMediaConfig = "front-source = videotestsrc is-live=true pattern=snow\n"
                                "rear-source = videotestsrc is-live=true pattern=black\n"
                                "front-capture-resolution = 400x304\n"
                                "rear-capture-resolution = 480p\n"
                                "front-fps = 15\n"
                                "rear-fps = 15\n"
                                "file-duration-secs = 3\n";

// The launcher's two ends as far as this drive needs them: it serves "MLCH"
// for the application to connect to, and reads what the application sends
// on its "MAPP".
class Launcher {
public:
    bool listen() { return m_server.listen(QStringLiteral("MLCH")); }
    bool connectToApplication() {
        m_fromApp.connectToServer(QStringLiteral("MAPP"));
        return m_fromApp.waitForConnected(2000);
    }
    // The whole messages received so far.
    QStringList messages() {
        m_received += m_fromApp.readAll();
        QStringList texts;
        QDataStream in(m_received);
        in.setVersion(QDataStream::Qt_4_8);
        while (!in.atEnd()) {
            QString text;
            in >> text;
            if (in.status() != QDataStream::Ok)
                break;
            texts << text;
        }
        return texts;
    }

private:
    QLocalServer m_server;
    QLocalSocket m_fromApp;
    QByteArray m_received;
};

// With DASHCAM_SCREENSHOT_DIR set, the window as the user sees it is saved there.
void shoot(QWidget& window, const char* name) {
    const QByteArray dir = qgetenv("DASHCAM_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + ".png");
}

QString styleOf(QWidget* w, const char* child) {
    return w->findChild<QWidget*>(QLatin1String(child))->styleSheet();
}

} // namespace

class TestMenuScenario : public QObject {
    Q_OBJECT

public:
    explicit TestMenuScenario(bool ownIpc) : m_bOwnIpc(ownIpc) {}

private:
    bool m_bOwnIpc;
    TestRoot m_root;

    QStringList recordings() const {
        QStringList names = QDir(m_root.path("/mnt/extsd/DRIVING"))
                                .entryList({QStringLiteral("REC_*.avi")}, QDir::Files, QDir::Name);
        for (QString& n : names)
            n = m_root.path("/mnt/extsd/DRIVING/") + n;
        return names;
    }

    // Front-video bit rate of a finished file, bit/s.
    static double frontBitrate(const QString& file) {
        const quenor::reader::Recording rec = quenor::reader::read(file.toStdString());
        const quenor::reader::Stream* front = rec.video(0);
        if (!rec.ok() || !front || front->durationSecs <= 0)
            return 0;
        return double(front->bytes) * 8 / front->durationSecs;
    }

private slots:
    void initTestCase() {
        // The launcher's segments and keys of this run stay with this run.
        if (!m_bOwnIpc)
            QSKIP("no IPC namespace of our own: the run would share the host's launcher keys");
        QString error;
        QVERIFY2(sim::layOutBoard(m_root.path("/"), sim::BoardLayoutOptions(), &error), qPrintable(error));
        m_root.write("/system/app/Ma/quenor.conf", kMediaConfig);
    }

    void settingsChangeTheNextRecording() {
        Launcher launcher;
        QVERIFY(launcher.listen());
        CMainWindow window;
        window.show();
        QVERIFY(launcher.connectToApplication());
        QCOMPARE(g_SettingInfo.m_nVideoQuality, 2);

        // Two files: the first one is finished.
        QTRY_VERIFY_WITH_TIMEOUT(recordings().size() >= 2, 30000);
        const double highRate = frontBitrate(recordings().at(0));
        QVERIFY(highRate > 0);

        // A tap on the live view: the menu with the clock, recording goes on.
        QTest::mouseClick(window.m_pPreviewScreen->findChild<QPushButton*>("ScreenBtn"), Qt::LeftButton);
        CMainScreen* menu = window.m_pMainScreen;
        QTRY_VERIFY(menu->isVisible());
        const QTime now = QTime::currentTime();
        QVERIFY(styleOf(menu, "TimeM1").contains(QStringLiteral("c_%1.png").arg(now.minute() % 10)) ||
                styleOf(menu, "TimeM1").contains(QStringLiteral("c_%1.png").arg((now.minute() + 9) % 10)));
        QVERIFY(!g_ShData.bScreenStopRec);
        shoot(window, "scenario_1_main_menu");

        // Settings: the popup with message 22 stops recording, then the
        // settings show.
        QTest::mouseClick(menu->findChild<QPushButton*>("SettingBtn"), Qt::LeftButton);
        QVERIFY(menu->isHidden());
        QVERIFY(window.m_pPopup);
        QVERIFY(styleOf(window.m_pPopup, "MsgImg").contains("popup_msg_22.png"));
        shoot(window, "scenario_2_recording_stops");
        QTRY_VERIFY_WITH_TIMEOUT(g_ShData.bScreenStopRec, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window.m_pSetting && window.m_pSetting->isVisible(), 5000);
        QTRY_VERIFY(!window.m_pPopup);
        const int filesWhileStopped = recordings().size();

        CSetting* settings = window.m_pSetting;
        QTest::mouseClick(settings->findChild<QPushButton*>("VideoQCBtn"), Qt::LeftButton);
        QCOMPARE(g_SettingInfo.m_nVideoQuality, 1);
        shoot(window, "scenario_3_settings");

        // Ten seconds without a touch, driven: back through the popup with
        // message 8, which starts recording again.
        const int volumesBefore = launcher.messages().count("VOL-5");
        QTimer* idle = settings->findChild<QTimer*>("inactivityTimer");
        QCOMPARE(idle->interval(), 10000);
        idle->start(0);
        QTRY_VERIFY(!window.m_pSetting);
        QVERIFY(window.m_pPopup);
        QVERIFY(styleOf(window.m_pPopup, "MsgImg").contains("popup_msg_8.png"));
        shoot(window, "scenario_4_recording_starts");
        QTRY_VERIFY_WITH_TIMEOUT(!g_ShData.bScreenStopRec, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window.m_pPreviewScreen->isVisible() && !window.m_pPopup, 5000);
        QVERIFY(m_root.read("/mnt/extsd/setup.cfg").contains("REC Video Qulity        : 1"));
        // Closing the settings hands the speaker volume to the launcher again.
        QTRY_COMPARE(launcher.messages().count("VOL-5"), volumesBefore + 1);

        // The first file after the restart, once finished, is recorded at
        // the middle quality's rate.
        QTRY_VERIFY_WITH_TIMEOUT(recordings().size() >= filesWhileStopped + 2, 30000);
        const double middleRate = frontBitrate(recordings().at(filesWhileStopped));
        qInfo("front bit rate: high %.0f, middle %.0f bit/s", highRate, middleRate);
        // The front rates of a 720p front camera recorded with the rear one.
        QCOMPARE(CQuenorCtrl::FrontBitrate(true, 2, true), 8388608);
        QCOMPARE(CQuenorCtrl::FrontBitrate(true, 1, true), 6291456);
        QVERIFY2(qAbs(highRate / 8388608 - 1) < 0.2, qPrintable(QString::number(highRate)));
        QVERIFY2(qAbs(middleRate / 6291456 - 1) < 0.2, qPrintable(QString::number(middleRate)));
        QVERIFY2(middleRate < highRate * 0.9,
                 qPrintable(QStringLiteral("%1 -> %2").arg(highRate).arg(middleRate)));

        // Menu, settings again, and parking priority for the card: Yes on
        // the format question reaches the launcher as its parking format.
        QTest::mouseClick(window.m_pPreviewScreen->findChild<QPushButton*>("ScreenBtn"), Qt::LeftButton);
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu->findChild<QPushButton*>("SettingBtn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.m_pSetting && window.m_pSetting->isVisible() && !window.m_pPopup,
                                 5000);
        for (const char* name : {"NextBtn", "AssignSdBtn", "ParkingBtn", "ExitBtn_3"})
            QTest::mouseClick(window.m_pSetting->findChild<QPushButton*>(name), Qt::LeftButton);
        CPopup* question = window.m_pSetting->findChild<CPopup*>();
        QVERIFY(question);
        QVERIFY(styleOf(question, "MsgImg_2").contains("popup_msg_12.png"));
        shoot(window, "scenario_5_allocation_question");
        QTest::mouseClick(question->findChild<QPushButton*>("FirstBtn"), Qt::LeftButton);
        QTRY_VERIFY(launcher.messages().contains("PARKING-FORMAT"));
        QVERIFY(m_root.read("/mnt/extsd/setup.cfg").contains("SD Allocation           : 1"));
        // The format would restart the board; the settings go before the window.
        delete window.m_pSetting;
    }
};

int main(int argc, char** argv) {
    // Before Qt starts any thread.
    QString reason;
    const bool ownIpc = sim::enterOwnIpcNamespace(&reason);
    // The launcher's socket names of this run stay in a folder of its own.
    QTemporaryDir sockets;
    qputenv("TMPDIR", QFile::encodeName(sockets.path()));
    QApplication app(argc, argv);
    TestMenuScenario test(ownIpc);
    return QTest::qExec(&test, argc, argv);
}

#include "test_menu_scenario.moc"
