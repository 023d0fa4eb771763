// Paths and commands of the system resolve inside the board root, never on
// the host.
#include "base/boardroot.h"
#include "base/commandqueue.h"
#include "testroot.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

class TestBoardRoot : public QObject {
    Q_OBJECT
    TestRoot m_root;

private slots:
    void paths_data() {
        QTest::addColumn<QString>("systemPath");
        QTest::newRow("card") << "/mnt/extsd/setup.cfg";
        QTest::newRow("sysfs") << "/sys/class/gpio/gpio132/value";
        QTest::newRow("flash") << "/data/FirstTime.bin";
        QTest::newRow("firmware") << "/system/app/Version";
    }
    void paths() {
        QFETCH(QString, systemPath);
        QCOMPARE(boardroot::path(systemPath), m_root.path(systemPath));
    }

    void commandRunsFromInsideTheRoot() {
        m_root.write("/bin/reboot", "#!/bin/sh\necho \"$@\" > \"$DASHCAM_ROOT/reboot.args\"\nexit 3\n");
        QFile::setPermissions(m_root.path("/bin/reboot"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(boardroot::run("reboot -f"), 3);
        QCOMPARE(m_root.read("/reboot.args"), QByteArray("-f\n"));
    }

    void absoluteProgramResolvesInRoot() {
        m_root.write("/system/app/fmcal", "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(m_root.path("/system/app/fmcal"), QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(boardroot::run("/system/app/fmcal"), 0);
    }

    void commandMissingFromRootIsNotTakenFromHost() {
        // "true" exists on every host; under a board root it must not be found there.
        QCOMPARE(boardroot::run("true"), -1);
        QCOMPARE(boardroot::run("hwclock -w"), -1);
        QCOMPARE(boardroot::run(""), -1);
    }

    // The queue resolves as run() does and hands each status over in the
    // order the commands were asked for, a program that cannot start
    // included; it is idle once, after the last.
    void queueGivesEachStatusInOrder() {
        m_root.write("/bin/reboot", "#!/bin/sh\nexit 3\n");
        QFile::setPermissions(m_root.path("/bin/reboot"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_root.write("/system/app/mcal", "not a program\n");
        CommandQueue queue;
        QSignalSpy idle(&queue, &CommandQueue::idle);
        QList<QPair<QString, int>> got;
        for (const char* line : {"/system/app/none", "reboot -f", "/system/app/mcal", "true", "reboot -f"})
            queue.run(QLatin1String(line), nullptr, [&got, line](int status) { got << qMakePair(QString(line), status); });
        QVERIFY(!queue.isIdle());
        QTRY_VERIFY(queue.isIdle());
        QCOMPARE(got, (QList<QPair<QString, int>>{{"/system/app/none", -1},
                                                  {"reboot -f", 3},
                                                  {"/system/app/mcal", -1},
                                                  {"true", -1},
                                                  {"reboot -f", 3}}));
        QCOMPARE(idle.count(), 1);
        // A completion whose screen has gone is not called.
        auto* screen = new QObject;
        bool called = false;
        queue.run(QStringLiteral("reboot -f"), screen, [&called](int) { called = true; });
        delete screen;
        QTRY_VERIFY(queue.isIdle());
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestBoardRoot)
#include "test_boardroot.moc"
