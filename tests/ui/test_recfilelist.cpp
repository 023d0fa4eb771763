// The recorded-file list on the offscreen platform, driven with QTest mouse
// events: the three folders listed oldest first, paging five rows at a time,
// a second tap opening the player, the return from the player and the close
// after a quiet spell.
#include "testroot.h"

#include "board/system.h"
#include "config/log.h"
#include "media/shareddata.h"
#include "ui/recfilelist.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Names of n continuous recordings, one a minute from 2024-01-31 23:50,
// created newest first so that the folder order is not the answer.
QStringList recordings(int n, const char* prefix = "REC") {
    QStringList names;
    QDateTime t(QDate(2024, 1, 31), QTime(23, 50, 0));
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("%1_%2_1.avi")
                     .arg(QLatin1String(prefix), t.addSecs(60 * i).toString("yyyyMMdd_HHmmss"));
    return names;
}

// A row's centre on the page (k = 0..4).
QPoint rowPoint(int k) {
    return QPoint(200, 65 + 50 * k + 25);
}

// Whether any pixel of a row's text area is painted in the highlight colour.
bool rowHighlighted(const QImage& image, int k) {
    for (int y = 65 + 50 * k + 5; y < 65 + 50 * k + 45; ++y)
        for (int x = 21; x < 300; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 60 && c.green() > 90 && c.green() < 180)
                return true;
        }
    return false;
}

void fire(QTimer* timer) {
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

} // namespace

class TestRecFileList : public QObject {
    Q_OBJECT

    TestRoot m_root;

    void put(const QString& folder, const QStringList& names) {
        for (int i = names.size() - 1; i >= 0; --i)
            m_root.write(folder + QLatin1Char('/') + names[i], QByteArray());
    }
    QTimer* inactivity(CRecFileList& list) { return list.findChild<QTimer*>("inactivityTimer"); }

private slots:
    void init() {
        m_root.clearCard();
        g_ShData = CSharedData();
        g_Log.bACC = true;
        g_Log.bSavedACC = true;
        g_SystemFn.bSystemDestory = false;
    }

    // What the first show of each folder lists: names sorted by their
    // recording time, the last page shown with the newest highlighted.
    void listing_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("pageStart");

        const QStringList twelve = recordings(12);
        QTest::newRow("twelve continuous") << "/mnt/extsd/DRIVING" << 0 << twelve << twelve << 10;
        QTest::newRow("ten: last page starts at 5")
            << "/mnt/extsd/DRIVING" << 0 << recordings(10) << recordings(10) << 5;
        QTest::newRow("five: one page") << "/mnt/extsd/DRIVING" << 0 << recordings(5) << recordings(5) << 0;
        const QStringList events = {"EVT_20240131_235959_2.avi", "EVT_20240101_000001_1.avi",
                                    "EVT_20231231_120000_2.avi"};
        QTest::newRow("event clips by time, not by name")
            << "/mnt/extsd/EVENT" << 1 << events
            << QStringList{"EVT_20231231_120000_2.avi", "EVT_20240101_000001_1.avi",
                           "EVT_20240131_235959_2.avi"}
            << 0;
        const QStringList parking = recordings(2, "MDI");
        QTest::newRow("parking with other files")
            << "/mnt/extsd/PARKING" << 2
            << (parking + QStringList{"notes.txt", "REC_20240101_000000_1.AVI.tmp",
                                      "sub/MDI_20240201_000000_2.avi", "folder.avi/"})
            << (parking + QStringList{"MDI_20240201_000000_2.avi"}) << 0;
        QTest::newRow("empty folder") << "/mnt/extsd/EVENT" << 1 << QStringList() << QStringList() << -1;
    }
    void listing() {
        QFETCH(QString, folder);
        QFETCH(int, tab);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QFETCH(int, pageStart);
        for (const QString& f : files) {
            if (f.endsWith('/'))
                QDir().mkpath(m_root.path(folder + '/' + f));
            else
                m_root.write(folder + '/' + f, "not read");
        }
        QDir().mkpath(m_root.path("/mnt/extsd/DRIVING"));

        CRecFileList list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        if (tab != 0)
            QTest::mouseClick(
                list.findChild<QPushButton*>(QStringList{"AllTimeBtn", "EventBtn", "ParkingBtn"}[tab]),
                Qt::LeftButton);
        QCOMPARE(list.category(), tab);

        QStringList names;
        for (const QString& path : g_ShData.m_RecFileList) {
            QVERIFY2(path.startsWith(folder + '/'), qPrintable(path));
            names << path.section('/', -1);
        }
        QCOMPARE(names, expected);
        QCOMPARE(list.fileCount(), expected.size());
        QCOMPARE(list.pageStart(), pageStart);
        QCOMPARE(list.selected(), expected.size() - 1);

        // The chosen tab is pressed, the others are not.
        const char* tabs[3] = {"AllTimeBtn", "EventBtn", "ParkingBtn"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list.findChild<QPushButton*>(tabs[i])->styleSheet().contains("_press.png"), i == tab);

        // The newest row is painted in the highlight colour, no other row.
        const QImage image = list.grab().toImage();
        for (int k = 0; k < 5; ++k)
            QCOMPARE(rowHighlighted(image, k),
                     !expected.isEmpty() && k == (expected.size() - 1) - qMax(pageStart, 0));
    }

    // Up and Down page by five and wrap at both ends; the highlight stays.
    void paging_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("presses");
        QTest::addColumn<QList<int>>("starts");
        QTest::newRow("12: down wraps to 0") << 12 << "DDD" << QList<int>{0, 5, 10};
        QTest::newRow("12: up from last page") << 12 << "UUU" << QList<int>{5, 0, 10};
        QTest::newRow("10: last page at 5") << 10 << "DDU" << QList<int>{0, 5, 0};
        QTest::newRow("3: one page") << 3 << "UD" << QList<int>{0, 0};
        QTest::newRow("empty: nothing") << 0 << "UD" << QList<int>{-1, -1};
    }
    void paging() {
        QFETCH(int, count);
        QFETCH(QString, presses);
        QFETCH(QList<int>, starts);
        put("/mnt/extsd/DRIVING", recordings(count));
        CRecFileList list;
        list.show();
        auto* up = list.findChild<QPushButton*>("UpBtn");
        auto* down = list.findChild<QPushButton*>("DownBtn");
        for (int i = 0; i < presses.size(); ++i) {
            inactivity(list)->stop();
            QTest::mouseClick(presses[i] == 'U' ? up : down, Qt::LeftButton);
            QCOMPARE(list.pageStart(), starts[i]);
            QCOMPARE(list.selected(), count - 1);
            QVERIFY(inactivity(list)->isActive());
        }
    }

    // A tap highlights a row, a second tap on it opens the player on that
    // file; rows past a short last page and the band below the rows select
    // nothing.
    void taps() {
        put("/mnt/extsd/DRIVING", recordings(12));
        CRecFileList list;
        QSignalSpy pages(&list, &CRecFileList::OverlappedPage);
        list.show();
        QCOMPARE(list.pageStart(), 10);

        QTest::mouseClick(&list, Qt::LeftButton, {}, rowPoint(2)); // row 013 does not exist
        QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(200, 317));
        QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(390, rowPoint(0).y()));
        QCOMPARE(list.selected(), 11);
        QVERIFY(pages.isEmpty());

        QTest::mouseClick(&list, Qt::LeftButton, {}, rowPoint(0));
        QCOMPARE(list.selected(), 10);
        QVERIFY(rowHighlighted(list.grab().toImage(), 0));
        QVERIFY(!rowHighlighted(list.grab().toImage(), 1));
        QVERIFY(pages.isEmpty());
        QTest::mouseClick(&list, Qt::RightButton, {}, rowPoint(1));
        QCOMPARE(list.selected(), 10);

        QTest::mouseClick(&list, Qt::LeftButton, {}, rowPoint(0));
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages.at(0).at(0).toInt(), 3);
        QCOMPARE(g_ShData.m_nPlayIndex, 10);
        QVERIFY(g_ShData.GetCurrRecFilePath().endsWith(recordings(12)[10]));
        // The list waits for the player without closing itself.
        QVERIFY(!inactivity(list)->isActive());
    }

    void emptyListTaps() {
        QDir().mkpath(m_root.path("/mnt/extsd/DRIVING"));
        CRecFileList list;
        QSignalSpy pages(&list, &CRecFileList::OverlappedPage);
        list.show();
        for (int k = 0; k < 5; ++k)
            QTest::mouseClick(&list, Qt::LeftButton, {}, rowPoint(k));
        QVERIFY(pages.isEmpty());
        QCOMPARE(g_ShData.m_nPlayIndex, -1);
    }

    // Back from the player, which advanced to a later file: that file is
    // highlighted on its page; the folder is not scanned again.
    void returnFromPlayer() {
        put("/mnt/extsd/DRIVING", recordings(12));
        CRecFileList list;
        list.show();
        // Behind the player the quiet spell does not run.
        list.hide();
        QVERIFY(!inactivity(list)->isActive());
        g_ShData.m_nPlayIndex = 7;
        m_root.write("/mnt/extsd/DRIVING/REC_20250101_000000_1.avi", QByteArray());
        list.show();
        QCOMPARE(list.selected(), 7);
        QCOMPARE(list.pageStart(), 5);
        QCOMPARE(list.fileCount(), 12);
        QVERIFY(rowHighlighted(list.grab().toImage(), 2));
        QVERIFY(inactivity(list)->isActive());
    }

    // The tab already shown only restarts the quiet-spell timer; another tab
    // rescans.
    void sameTab() {
        put("/mnt/extsd/DRIVING", recordings(3));
        CRecFileList list;
        list.show();
        m_root.write("/mnt/extsd/DRIVING/REC_20250101_000000_1.avi", QByteArray());
        inactivity(list)->stop();
        QTest::mouseClick(list.findChild<QPushButton*>("AllTimeBtn"), Qt::LeftButton);
        QCOMPARE(list.fileCount(), 3);
        QVERIFY(inactivity(list)->isActive());
        QTest::mouseClick(list.findChild<QPushButton*>("EventBtn"), Qt::LeftButton);
        QCOMPARE(list.fileCount(), 0);
        QTest::mouseClick(list.findChild<QPushButton*>("AllTimeBtn"), Qt::LeftButton);
        QCOMPARE(list.fileCount(), 4);
    }

    // Every way out: the page asked of the main window, or none during a
    // shutdown; closing empties the shared list.
    void closing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("accChanged");
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<int>("popupPages");
        QTest::addColumn<int>("overlapPages");
        QTest::newRow("exit button") << "exit" << false << false << 1 << 0;
        QTest::newRow("ten quiet seconds") << "timer" << false << false << 1 << 0;
        QTest::newRow("ACC changed meanwhile") << "exit" << true << false << 0 << 1;
        QTest::newRow("shutdown begun") << "timer" << false << true << 0 << 0;
    }
    void closing() {
        QFETCH(QString, how);
        QFETCH(bool, accChanged);
        QFETCH(bool, shutdown);
        QFETCH(int, popupPages);
        QFETCH(int, overlapPages);
        put("/mnt/extsd/DRIVING", recordings(3));
        QPointer<CRecFileList> list = new CRecFileList;
        QSignalSpy popups(list.data(), &CRecFileList::ExitAndShowPopup);
        QSignalSpy overlaps(list.data(), &CRecFileList::OverlappedPage);
        list->show();
        QCOMPARE(g_ShData.m_RecFileList.size(), 3);
        QCOMPARE(inactivity(*list)->interval(), 10000);
        g_Log.bACC = !accChanged;
        g_SystemFn.bSystemDestory = shutdown;
        if (how == "exit")
            QTest::mouseClick(list->findChild<QPushButton*>("ExitBtn"), Qt::LeftButton);
        else
            fire(inactivity(*list));
        QTRY_VERIFY(list.isNull());
        QCOMPARE(popups.count(), popupPages);
        QCOMPARE(overlaps.count(), overlapPages);
        if (popupPages)
            QCOMPARE(popups.at(0).at(0).toInt(), 4);
        if (overlapPages)
            QCOMPARE(overlaps.at(0).at(0).toInt(), 4);
        QVERIFY(g_ShData.m_RecFileList.isEmpty());
    }
};

QTEST_MAIN(TestRecFileList)
#include "test_recfilelist.moc"
