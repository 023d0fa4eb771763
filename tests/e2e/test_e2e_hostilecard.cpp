// A card laid out to lead the camera off it or to make it lose footage, on
// the simulated board: links out of the card in place of the card files and
// of a recording folder, FIFOs in place of card files, a user's video in a
// recording folder, and a full card (a 64 MB tmpfs of this program's own
// mount namespace) holding a 50 MB recording a power cut left unfinished.
// The camera records, nothing outside the card changes, and the unfinished
// recording survives, mended. A card with other settings put back while
// the camera runs is read anew and keeps its settings.
#include "e2epower.h"
#include "privatemounts.h"
#include "smallcard.h"

#include "avifile.h"
#include "repair.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace e2epower;

namespace {

constexpr qint64 kCard = 64ll << 20;
const char* const kLeft = "/DRIVING/REC_20240101_000000_1.avi";

// About `bytes` of front-camera recording, left as a killed writer leaves it.
bool writeUnfinished(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).path());
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        quenor::detail::FileLayout l;
        l.frontWidth = 640;
        l.frontHeight = 480;
        l.frontFps = 15;
        std::string error;
        int err = 0;
        auto f = quenor::detail::AviFile::create(QFile::encodeName(path).toStdString(), l, error, err);
        if (!f)
            _exit(2);
        std::vector<uint8_t> frame(30000, 0x55);
        const uint8_t idr[] = {0, 0, 0, 1, 0x65}, p[] = {0, 0, 0, 1, 0x41};
        for (int i = 0; int64_t(i) * int64_t(frame.size()) < bytes; ++i) {
            const bool key = i % 15 == 0;
            std::copy(key ? idr : p, (key ? idr : p) + 5, frame.begin());
            f->writeVideo(quenor::detail::StreamKind::Front, frame.data(), frame.size(), key,
                          int64_t(i) * 1000000000LL / 15);
        }
        f->sync();
        _exit(0); // never closed, as after a power cut
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every file below a folder with a digest of its bytes and mode.
QStringList contents(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        out << path + " " + QString::number(int(file.permissions()), 16) + " " +
                   QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
    }
    out.sort();
    return out;
}

bool link(const QString& target, const QString& name) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0;
}

bool fifo(const QString& name) {
    return ::mkfifo(QFile::encodeName(name).constData(), 0644) == 0;
}

} // namespace

class TestE2eHostileCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!privatemounts::failure().isEmpty())
            QSKIP(qPrintable("no mount namespace of our own: " + privatemounts::failure()));
    }

    void recordsOnTheCardAndKeepsTheUnfinishedRecording() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        SmallCard small(root.path(), kCard);
        QVERIFY2(small.mounted(), qPrintable(small.why()));
        const QString card = small.folder();

        // Outside the card: what the links point at.
        const QString outside = root.path() + QStringLiteral("/outside");
        QVERIFY(writeFile(outside + "/victim", 1000, 0));
        QVERIFY(writeFile(outside + "/log", 1000, 0));
        QVERIFY(writeFile(outside + "/parked/MDI_20200101_000000_1.avi", 1 << 20, 9000));
        QVERIFY(link(outside + "/victim", card + "/setup.cfg.new"));
        QVERIFY(link(outside + "/log", card + "/system_info1.bin"));
        QVERIFY(link(outside + "/parked", card + "/PARKING"));
        QVERIFY(fifo(card + "/TimeZone.txt"));
        QVERIFY(fifo(card + "/ElapsedTime"));
        QVERIFY(fifo(card + "/SetADAS.txt"));
        const QStringList before = contents(outside);

        // A full card: a user's video, old recordings, the unfinished one, and
        // someone else's files up to 3 MB free.
        QVERIFY(writeFile(card + "/DRIVING/holiday.avi", 1 << 20, 20 * 365 * 86400));
        QStringList laid;
        for (int i = 0; i < 2; ++i) {
            laid << QStringLiteral("REC_20200101_00000%1_1.avi").arg(i);
            QVERIFY(writeFile(card + "/DRIVING/" + laid.last(), 4 << 20, 8000 - i));
        }
        QVERIFY(writeUnfinished(card + kLeft, 50ll << 20));
        laid << QFileInfo(kLeft).fileName();
        QVERIFY(quenor::detail::isUnfinished(QFile::encodeName(card + kLeft).toStdString()));
        const qint64 leftSize = QFileInfo(card + kLeft).size();
        const qint64 used = 2 * (4 << 20) + (1 << 20) + leftSize + (1 << 20) * 2;
        QVERIFY(writeFile(card + "/MyVideos/film.bin", kCard - used - (3 << 20), 0));

        SimHarness::Options o = options(false);
        o.root = root.path();
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        QVERIFY2(sim.waitForOutput("REC_20240101_000000_1.avi: repaired", 60000),
                 sim.output().right(3000).constData());
        // Files of its own in a row, room made for them from the old ones.
        QStringList made;
        sim.waitFor(
            [&] {
                made = sim.files("/mnt/extsd/DRIVING", "REC_*.avi");
                for (const QString& name : laid)
                    made.removeAll(name);
                return made.size() >= 3;
            },
            60000);
        QVERIFY2(made.size() >= 3, sim.output().right(3000).constData());
        QVERIFY2(!sim.output().contains("Recording error"), sim.output().right(3000).constData());
        QCOMPARE(state(sim), QStringLiteral("ok running"));
        sim.stop();

        QCOMPARE(contents(outside), before);
        QVERIFY(QFile::exists(card + "/DRIVING/holiday.avi"));
        QVERIFY(QFile::exists(card + "/MyVideos/film.bin"));
        const std::string left = QFile::encodeName(card + kLeft).toStdString();
        QVERIFY(!quenor::detail::isUnfinished(left));
        QVERIFY(QFileInfo(card + kLeft).size() >= leftSize - (1 << 16));
        // The recordings went to real folders of the card.
        QVERIFY(QFileInfo(card + "/DRIVING").isDir() && !QFileInfo(card + "/DRIVING").isSymLink());
        QVERIFY(QFileInfo(card + "/setup.cfg").isFile() && !QFileInfo(card + "/setup.cfg").isSymLink());
    }

    // Taken out and put back with other settings (edited on a computer):
    // the settings of the card put back are the ones in force and the ones
    // written to it, nineteen lines in the file and its backup.
    void cardWithOtherSettingsPutBackKeepsThem() {
        SimHarness sim;
        QVERIFY2(sim.start(options(false)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        QCOMPARE(sim.command("card remove"), QStringLiteral("ok"));
        QVERIFY(sim.waitForOutput("StopRecord", 20000));
        const QByteArray other = setupFile({{"Acc Trigger Level", "6"}, {"SPK Vol", "1"}});
        {
            QFile file(sim.path("/run/card-removed/setup.cfg"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(other);
        }
        const int from = sim.output().size();
        QCOMPARE(sim.command("card insert"), QStringLiteral("ok"));
        QVERIFY2(sim.waitForOutput("startRecording success", 60000, from),
                 sim.output().mid(from).right(3000).constData());
        // The shutdown order writes the settings in force to the card.
        QCOMPARE(sim.command("shutdown"), QStringLiteral("ok"));
        QVERIFY2(sim.waitFor([&] { return state(sim) == QLatin1String("ok powered-off"); }, 90000),
                 sim.output().right(3000).constData());
        QFile setup(sim.path("/mnt/extsd/setup.cfg"));
        QVERIFY(setup.open(QIODevice::ReadOnly));
        QCOMPARE(setup.readAll(), other);
        QFile backup(sim.path("/mnt/extsd/setup_bak.cfg"));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), other);
        sim.stop();
    }
};

QTEST_GUILESS_MAIN(TestE2eHostileCard)
#include "test_e2e_hostilecard.moc"
