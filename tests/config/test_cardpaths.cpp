// Every file the system opens on the card, when the card holds a link to a
// file elsewhere or a FIFO in its place: the file elsewhere is never read
// or changed, and a FIFO never blocks (the application runs as root on a
// card that is anyone's).
#include "adas/tuningfiles.h"
#include "board/localzone.h"
#include "config/cardfile.h"
#include "config/fbtl.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "testroot.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// What a case does with the card file.
enum Action {
    LoadSetup,
    SaveSetup,
    LoadScreenMode,
    LoadParkingTime,
    SaveParkingTime,
    AppendLogRecord,
    PowerOffMarker,
    LoadZone,
    LoadAdasTuning,
    ReadFirstBoot,
};

enum Shape { LinkOut, Fifo };

// Opens a FIFO from the other side when an open of it is still waiting
// after two seconds, so that a test of a blocking open fails instead of
// hanging; `unblocked` says it had to.
class FifoGuard {
public:
    explicit FifoGuard(const QByteArray& fifo) : m_fifo(fifo) {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::seconds(2), [this] { return m_done; }))
                return;
            m_unblocked = true;
            const int fd = ::open(m_fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            m_cv.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_done; });
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~FifoGuard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool unblocked() const { return m_unblocked; }

private:
    QByteArray m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_unblocked{false};
    std::thread m_thread;
};

} // namespace

class TestCardPaths : public QObject {
    Q_OBJECT
    TestRoot m_root;
    QTemporaryDir m_outside;

    void run(Action action) {
        CSettingInfo settings;
        settings.m_strVerProduct = "DC-2CH";
        switch (action) {
        case LoadSetup:
            settings.InitLoadSetupFile();
            QCOMPARE(settings.m_SetupLines.size(), 19);
            QCOMPARE(settings.m_nAccTriggerLevel, 3); // the defaults, never the file elsewhere
            break;
        case SaveSetup:
            settings.m_strSetupFile = "/mnt/extsd/setup.cfg";
            settings.LoadDefaultSetup();
            settings.SaveAlltoFile();
            break;
        case LoadScreenMode:
            settings.LoadScreenMode();
            QCOMPARE(settings.m_nPIPmode, 2); // as constructed: the file was not read
            break;
        case LoadParkingTime:
            QVERIFY(!settings.LoadElapsedTimeForParking());
            break;
        case SaveParkingTime:
            settings.SaveElapsedTimeForParking(5000);
            break;
        case AppendLogRecord: {
            CLog log;
            log.CheckLogFile();
            log.WriteLog("POFF8 ");
            break;
        }
        case PowerOffMarker:
            CLog().SavePoweroffLogFile("POFF8");
            break;
        case LoadZone: {
            CLocalZone zone;
            const QString before = zone.name();
            zone.load();
            QCOMPARE(zone.name(), before);
            break;
        }
        case LoadAdasTuning:
            QVERIFY(!settings.LoadFileADASSetup());
            break;
        case ReadFirstBoot: {
            CFBTL fbtl;
            fbtl.ReadFirstBootFile();
            QCOMPARE(fbtl.nYear, 0);
            break;
        }
        }
    }

private slots:
    void init() { m_root.clearCard(); }

    void cardFiles_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("shape");
        const struct {
            const char* name;
            Action action;
            const char* file;
        } files[] = {
            {"setup read", LoadSetup, "/mnt/extsd/setup.cfg"},
            {"setup written aside", SaveSetup, "/mnt/extsd/setup.cfg.new"},
            {"setup backup written aside", SaveSetup, "/mnt/extsd/setup_bak.cfg.new"},
            {"screen mode", LoadScreenMode, "/mnt/extsd/SCRMODE"},
            {"parking time read", LoadParkingTime, "/mnt/extsd/ElapsedTime"},
            {"parking time written aside", SaveParkingTime, "/mnt/extsd/ElapsedTime.new"},
            {"log record", AppendLogRecord, "/mnt/extsd/system_info1.bin"},
            {"power-off marker", PowerOffMarker, "/mnt/extsd/POFF8"},
            {"time zone", LoadZone, "/mnt/extsd/TimeZone.txt"},
            {"driver-assistance tuning", LoadAdasTuning, "/mnt/extsd/SetADAS.txt"},
            {"first-boot record", ReadFirstBoot, "/data/FirstTime.bin"},
        };
        for (const auto& f : files) {
            QTest::addRow("%s, link out", f.name) << int(f.action) << f.file << int(LinkOut);
            QTest::addRow("%s, FIFO", f.name) << int(f.action) << f.file << int(Fifo);
        }
    }
    void cardFiles() {
        QFETCH(int, action);
        QFETCH(QString, file);
        QFETCH(int, shape);
        const QByteArray onCard = QFile::encodeName(m_root.path(file));
        QDir().mkpath(QFileInfo(m_root.path(file)).path());
        // A file elsewhere that reads as a good one of its kind.
        const QString victim = m_outside.filePath("victim");
        const QByteArray victimText = "Acc Trigger Level       : 6\n2019.1.2.3.4\n4\n";
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
            v.write(victimText);
        }
        QFile::setPermissions(victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (shape == LinkOut)
            QVERIFY(::symlink(QFile::encodeName(victim).constData(), onCard.constData()) == 0);
        else
            QVERIFY(::mkfifo(onCard.constData(), 0644) == 0);

        const auto began = std::chrono::steady_clock::now();
        bool unblocked = false;
        {
            FifoGuard guard(onCard);
            run(Action(action));
            unblocked = guard.unblocked();
        }
        QVERIFY2(!unblocked, "the open waited on the FIFO");
        QVERIFY(std::chrono::steady_clock::now() - began < std::chrono::seconds(2));

        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), victimText);
        QCOMPARE(QFileInfo(victim).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        ::unlink(onCard.constData());
    }

    // The card writer's file aside, left by an earlier try, is replaced and
    // never written into: a link there goes, its target stays.
    void staleFileAsideIsReplaced() {
        m_root.write("/mnt/extsd/SCRMODE.new", "stale and long");
        QVERIFY(cardfile::writeWhole("/mnt/extsd/SCRMODE", "1"));
        QCOMPARE(m_root.read("/mnt/extsd/SCRMODE"), QByteArray("1"));
        QVERIFY(!m_root.exists("/mnt/extsd/SCRMODE.new"));
    }
};

QTEST_GUILESS_MAIN(TestCardPaths)
#include "test_cardpaths.moc"
