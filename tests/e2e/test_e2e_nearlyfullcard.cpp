// A card that someone else filled, on the simulated board: a 60 MB card (a
// tmpfs in this program's own mount namespace) with 3 MB free. The camera
// keeps making files, its older ones making room in turn, and never stops
// with a full card.
#include "e2epower.h"
#include "privatemounts.h"
#include "smallcard.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace e2epower;

namespace {

constexpr qint64 kCard = 60ll << 20;

} // namespace

class TestE2eNearlyFullCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!privatemounts::failure().isEmpty())
            QSKIP(qPrintable("no mount namespace of our own: " + privatemounts::failure()));
    }

    void keepsRecordingWithAFewSecondsFree() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        SmallCard small(root.path(), kCard);
        QVERIFY2(small.mounted(), qPrintable(small.why()));
        const QString card = small.folder();
        // Someone else's files, up to 3 MB free.
        QVERIFY(writeFile(card + "/MyVideos/film.bin", kCard - (3 << 20)));

        SimHarness::Options o = options(false);
        o.root = root.path();
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        // Files in a row, each of them new, many more than fit at once.
        QSet<QString> seen;
        const bool made = sim.waitFor(
            [&] {
                for (const QString& name : sim.files("/mnt/extsd/DRIVING", "REC_*.avi"))
                    seen << name;
                return seen.size() >= 7 || sim.output().contains("Recording error, reason: 409");
            },
            90000);
        QVERIFY2(made, qPrintable(QStringLiteral("%1 files").arg(seen.size())));
        QVERIFY2(!sim.output().contains("Recording error, reason: 409"),
                 sim.output().right(3000).constData());
        qint64 largest = 0;
        for (const QFileInfo& file : QDir(card + "/DRIVING").entryInfoList({"REC_*.avi"}, QDir::Files))
            largest = qMax(largest, file.size());
        qInfo("%lld files made, %lld bytes the largest left", qint64(seen.size()), largest);
        QVERIFY(QFile::exists(card + "/MyVideos/film.bin"));
        QCOMPARE(state(sim), QStringLiteral("ok running"));
        sim.stop();
    }
};

QTEST_GUILESS_MAIN(TestE2eNearlyFullCard)
#include "test_e2e_nearlyfullcard.moc"
