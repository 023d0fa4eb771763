// The recorded-file list on a full card: a folder of 2,000 recordings (empty
// files with recording names, since the list reads only names) listed by the
// screen's first show, by a tab change, and paged. Prints, for each, the
// median and the worst of the runs, and the longest the event loop was kept
// from a timer that should run every 5 ms while a tab change lists the folder.
//
//   dashcam_bench_filelist [files] [runs]   (default 2000 and 20)
//
// Run it with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include "base/boardroot.h"
#include "media/shareddata.h"
#include "ui/recfilelist.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

struct Stats {
    QVector<double> ms;
    void add(double v) { ms << v; }
    void print(const char* what) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-34s median %7.2f ms   worst %7.2f ms   (%d runs)\n", what, ms[ms.size() / 2],
                    ms.last(), int(ms.size()));
    }
};

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void makeFolder(const QString& dir, int files) {
    QDir().mkpath(dir);
    // Created in a shuffled order: the folder order is not the recording order.
    QVector<int> order(files);
    for (int i = 0; i < files; ++i)
        order[i] = (i * 7919) % files;
    const QDateTime first(QDate(2024, 1, 1), QTime(0, 0, 0));
    for (int i : order) {
        const QString name =
            QStringLiteral("%1/REC_%2_2.avi").arg(dir, first.addSecs(60 * i).toString("yyyyMMdd_HHmmss"));
        QFile f(name);
        f.open(QIODevice::WriteOnly);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir root;
    qputenv("DASHCAM_ROOT", root.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int files = argc > 1 ? atoi(argv[1]) : 2000;
    const int runs = argc > 2 ? atoi(argv[2]) : 20;
    makeFolder(boardroot::path(QStringLiteral("/mnt/extsd/DRIVING")), files);
    makeFolder(boardroot::path(QStringLiteral("/mnt/extsd/EVENT")), files);
    std::printf("%d recordings a folder\n", files);

    Stats firstShow, tabChange, scan, sort, paging, stall;
    for (int run = 0; run < runs; ++run) {
        auto* list = new CRecFileList;
        QElapsedTimer t;
        t.start();
        list->show();
        list->repaint();
        firstShow.add(msSince(t));
        if (list->fileCount() != files)
            qFatal("listed %d of %d", list->fileCount(), files);

        // A tab change while a 5 ms timer runs: how long the loop is kept.
        QElapsedTimer gap;
        double worstGap = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, msSince(gap));
            gap.restart();
        });
        ticker.start(5);
        QCoreApplication::processEvents();
        gap.start();
        auto* tab = list->findChild<QPushButton*>(run % 2 ? "AllTimeBtn" : "EventBtn");
        t.restart();
        tab->click();
        list->repaint();
        tabChange.add(msSince(t));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        stall.add(worstGap);
        ticker.stop();

        t.restart();
        list->ScanFileList(QStringLiteral("/mnt/extsd/DRIVING"));
        scan.add(msSince(t));
        t.restart();
        g_ShData.RecFileSort();
        sort.add(msSince(t));

        t.restart();
        for (int i = 0; i < 10; ++i) {
            list->on_UpBtn_released();
            list->repaint();
        }
        paging.add(msSince(t) / 10);
        delete list;
    }
    firstShow.print("first show (list + paint)");
    tabChange.print("tab change (list + paint)");
    scan.print("folder walk and sort alone");
    sort.print("sort alone");
    paging.print("one page up (paint)");
    stall.print("longest event-loop gap (5 ms tick)");
    return 0;
}
