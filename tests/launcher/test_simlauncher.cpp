// dashcam-sim's launcher against a stand-in application that runs the real
// launcher channel: messages both ways, the ACC and button segments, the
// format answer, the restart on reboot and the power-off, all through the
// simulation's control socket.
#include "isolation.h"
#include "simharness.h"
#include "timescale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#ifndef DASHCAM_SIM_PATH
#error "DASHCAM_SIM_PATH must name the dashcam-sim binary"
#endif
#ifndef FAKEAPP_PATH
#error "FAKEAPP_PATH must name the stand-in application"
#endif

namespace {

// The bound of a wait for the board to answer: a restart (the reboot's pause
// and a new start of the application) takes seconds on a loaded machine, and
// longer under the sanitizers; the waits end as soon as the answer is there.
const int kAnswerMs = int(timescale::scaledWait(30000));

// One dashcam-sim run with the stand-in application on a board root of its own.
class SimRun {
public:
    bool start(const QStringList& extra = {}, const QStringList& appArgs = {}) {
        SimHarness::Options options;
        options.simBinary = QStringLiteral(DASHCAM_SIM_PATH);
        options.appBinary = QStringLiteral(FAKEAPP_PATH);
        options.debug = false;
        options.accOff = extra.contains(QStringLiteral("--acc-off"));
        options.files << qMakePair(QStringLiteral("/sys/class/gpio/gpio68/value"), QByteArray("1\n"));
        options.appArguments = QStringList{QStringLiteral("--poll"), QStringLiteral("50")} + appArgs;
        if (!m_sim.start(options))
            return false;
        root = m_sim.root();
        return true;
    }

    void stop() { m_sim.stop(); }

    QString command(const QString& line) {
        const QString answer = m_sim.command(line);
        return answer == QLatin1String("(no answer)") ? QStringLiteral("error no answer") : answer;
    }

    QStringList listed(const QString& verb) {
        QStringList words = command(verb).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words.takeFirst() != QLatin1String("ok"))
            return {QStringLiteral("<error>")};
        return words;
    }

    bool waitForMessageCount(const QString& text, int n, int timeoutMs = kAnswerMs) {
        return QTest::qWaitFor([&] { return listed(QStringLiteral("messages")).count(text) >= n; },
                               timeoutMs);
    }

    QString output() { return QString::fromUtf8(m_sim.output()); }

    QString root;

private:
    SimHarness m_sim;
};

} // namespace

class TestSimLauncher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!LauncherIsolation::failure().isEmpty())
            QSKIP(qPrintable(LauncherIsolation::failure()));
    }

    void messagesBothWays() {
        SimRun sim;
        QVERIFY(sim.start());
        // The application connected both ways, read the ACC segment and played a sound.
        QVERIFY2(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-1"), 1), qPrintable(sim.output()));
        QTRY_COMPARE(sim.listed(QStringLiteral("sounds")), QStringList{"61"});
        QCOMPARE(sim.command(QStringLiteral("state")), QStringLiteral("ok running"));

        struct Case {
            const char* command;
            const char* reply;
        };
        const Case cases[] = {
            {"button short", "GOT-11"}, {"acc off", "GOT-14"},    {"acc on", "GOT-13"},
            {"card remove", "GOT-0"},   {"card insert", "GOT-1"}, {"button short shm", "GOT-11"},
        };
        int shortPresses = 0;
        for (const Case& c : cases) {
            QCOMPARE(sim.command(QLatin1String(c.command)), QStringLiteral("ok"));
            const QString reply = QLatin1String(c.reply);
            const int n = reply == QLatin1String("GOT-11") ? ++shortPresses : 1;
            QVERIFY2(sim.waitForMessageCount(reply, n), c.command);
        }
        QVERIFY(sim.command(QStringLiteral("button twice")).startsWith(QLatin1String("error")));
        QVERIFY(sim.command(QStringLiteral("acc maybe")).startsWith(QLatin1String("error")));
    }

    // A format request is answered as a launcher does: START-FORMAT, the card
    // emptied, COMPLETED-FORMAT, then the application started again with the
    // ACC segment written anew.
    void formatAndRestart() {
        SimRun sim;
        QVERIFY(sim.start());
        QVERIFY(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-1"), 1));
        QDir().mkpath(sim.root + QStringLiteral("/mnt/extsd/DRIVING"));
        QFile old(sim.root + QStringLiteral("/mnt/extsd/DRIVING/REC_old.avi"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();

        QCOMPARE(sim.command(QStringLiteral("acc off")), QStringLiteral("ok"));
        QCOMPARE(sim.command(QStringLiteral("button long")), QStringLiteral("ok"));
        QVERIFY(sim.waitForMessageCount(QStringLiteral("GOT-7"), 1));
        QVERIFY(sim.waitForMessageCount(QStringLiteral("GOT-3"), 1));
        QVERIFY(!QFileInfo::exists(sim.root + QStringLiteral("/mnt/extsd/DRIVING/REC_old.avi")));
        QVERIFY(QFileInfo(sim.root + QStringLiteral("/mnt/extsd")).isDir());
        QVERIFY(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-0"), 1));
        // START-FORMAT came in time: the command went out once.
        QCOMPARE(sim.listed(QStringLiteral("messages")).count(QStringLiteral("ALWAYS-FORMAT")), 1);
        QCOMPARE(sim.command(QStringLiteral("state")), QStringLiteral("ok running"));
    }

    void rebootAndPowerOff() {
        SimRun sim;
        QVERIFY(sim.start({QStringLiteral("--acc-off")}));
        QVERIFY(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-0"), 1));

        // The application reboots the board: the simulation starts it again.
        QCOMPARE(sim.command(QStringLiteral("shutdown")), QStringLiteral("ok"));
        QVERIFY(sim.waitForMessageCount(QStringLiteral("GOT-16"), 1));
        QVERIFY(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-0"), 2));
        QCOMPARE(sim.command(QStringLiteral("state")), QStringLiteral("ok running"));

        // Releasing the power hold switches the board off; the ignition powers it up.
        QCOMPARE(sim.command(QStringLiteral("allstop")), QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.command(QStringLiteral("state")), QStringLiteral("ok powered-off"),
                                  kAnswerMs);
        QVERIFY(sim.command(QStringLiteral("button short")).startsWith(QLatin1String("error")));
        QCOMPARE(sim.command(QStringLiteral("acc on")), QStringLiteral("ok powered on"));
        QVERIFY(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-1"), 1));
        QCOMPARE(sim.command(QStringLiteral("state")), QStringLiteral("ok running"));
    }

    // The ignition drives the board's ACC line, and a removed card is out of
    // the application's reach until it comes back with its files.
    void ignitionLineAndCard() {
        SimRun sim;
        QVERIFY(sim.start());
        QVERIFY(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-1"), 1));
        const struct {
            const char* command;
            const char* seen;
        } cases[] = {
            {"acc off", "ACCLINE-1"},
            {"acc on", "ACCLINE-0"},
            {"card remove", "CARD-0"},
            {"card insert", "CARD-1"},
        };
        QFile onCard(sim.root + QStringLiteral("/mnt/extsd/kept.txt"));
        QVERIFY(onCard.open(QIODevice::WriteOnly));
        onCard.write("kept");
        onCard.close();
        for (const auto& c : cases) {
            QCOMPARE(sim.command(QLatin1String(c.command)), QStringLiteral("ok"));
            QVERIFY2(sim.waitForMessageCount(QLatin1String(c.seen), 1), c.command);
        }
        QFile back(sim.root + QStringLiteral("/mnt/extsd/kept.txt"));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("kept"));
        // Removed twice is still removed; the sim's end puts the card back.
        QCOMPARE(sim.command(QStringLiteral("card remove")), QStringLiteral("ok"));
        QCOMPARE(sim.command(QStringLiteral("card remove")), QStringLiteral("ok"));
        QVERIFY(!QFileInfo(sim.root + QStringLiteral("/mnt/extsd")).isDir());
        sim.stop();
        QVERIFY(QFileInfo::exists(sim.root + QStringLiteral("/mnt/extsd/kept.txt")));
    }

    // An application that leaves its event loop has ended the run: the
    // launcher switches the board off, and the ignition powers it up again.
    void applicationEndingPowersOff() {
        SimRun sim;
        QVERIFY(sim.start({}, {QStringLiteral("--quit-code"), QStringLiteral("11")}));
        QVERIFY(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-1"), 1));
        QCOMPARE(sim.command(QStringLiteral("button short")), QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.command(QStringLiteral("state")), QStringLiteral("ok powered-off"),
                                  kAnswerMs);
        QCOMPARE(sim.command(QStringLiteral("acc on")), QStringLiteral("ok powered on"));
        QVERIFY(sim.waitForMessageCount(QStringLiteral("ACC-SEGMENT-1"), 2));
        QCOMPARE(sim.command(QStringLiteral("state")), QStringLiteral("ok running"));
    }
};

LAUNCHER_TEST_MAIN(TestSimLauncher)
#include "test_simlauncher.moc"
