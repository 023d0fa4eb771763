// The data out of recordings made on the simulated board: with a GPS fix and
// a steady 72 km/h eastward, quenor-read --gpx of two finished files is a
// GPX 1.1 document the schema accepts, with one segment per file, a point
// for every position the files hold, the first and last time of the
// recorded sentences and the route's speed and course; --csv has one row
// per G-sensor record with its time.
#include "quenorread.h"
#include "simharness.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QByteArray kMediaConfig = "front-source = videotestsrc is-live=true pattern=black\n"
                                "front-capture-resolution = 480p\n"
                                "rear-capture-resolution = 480p\n"
                                "front-fps = 15\n"
                                "rear-fps = 15\n"
                                "file-duration-secs = 4\n";

// 72 km/h as the receiver gives it: 38.9 knots.
constexpr double kSpeedMs = 38.9 * 1852.0 / 3600.0;

struct Point {
    double lat = 0, lon = 0, speed = -1, course = -1;
    QDateTime time;
};

QList<QList<Point>> parseGpx(const QByteArray& gpx) {
    QList<QList<Point>> segments;
    QXmlStreamReader xml(gpx);
    Point p;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("trkpt") && !segments.isEmpty()) {
            segments.last().append(p);
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("trkseg")) {
            segments.append(QList<Point>());
        } else if (name == QLatin1String("trkpt")) {
            p = Point();
            p.lat = xml.attributes().value(QLatin1String("lat")).toDouble();
            p.lon = xml.attributes().value(QLatin1String("lon")).toDouble();
        } else if (name == QLatin1String("time") && !segments.isEmpty()) {
            p.time = QDateTime::fromString(xml.readElementText(), Qt::ISODate);
        } else if (name == QLatin1String("speed")) {
            p.speed = xml.readElementText().toDouble();
        } else if (name == QLatin1String("course")) {
            p.course = xml.readElementText().toDouble();
        }
    }
    return segments;
}

// UTC times of the valid position sentences the file holds, as recorded.
QList<QDateTime> recordedFixes(const QString& file) {
    QList<QDateTime> times;
    for (const QByteArray& line : quenorRead({QStringLiteral("--gps"), file}).split('\n')) {
        const QList<QByteArray> f = line.split(',');
        if (f.size() > 9 && f[0] == "$GPRMC" && f[2] == "A")
            times << QDateTime::fromString(QString::fromLatin1(f[9] + f[1].left(6)),
                                           QStringLiteral("ddMMyyHHmmss"))
                         .addYears(100);
    }
    for (QDateTime& t : times)
        t.setTimeSpec(Qt::UTC);
    return times;
}

} // namespace

class TestE2eTrackExport : public QObject {
    Q_OBJECT

private slots:
    void gpxAndCsvOfADrive() {
        SimHarness sim;
        SimHarness::Options o;
        o.simBinary = QStringLiteral(DASHCAM_SIM_BINARY);
        o.appBinary = QStringLiteral(DASHCAM_BINARY);
        o.debug = false;
        o.files << qMakePair(QStringLiteral("/system/app/Ma/quenor.conf"), kMediaConfig);
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        QCOMPARE(sim.command("gps fix on"), QStringLiteral("ok"));
        QCOMPARE(sim.command("gps speed 72"), QStringLiteral("ok"));
        const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);

        // Two whole files after the first, which may begin before the fix.
        const QStringList names = sim.waitForFiles("/mnt/extsd/DRIVING", "REC_*.avi", 4, 90000);
        QVERIFY2(names.size() >= 4, sim.output().right(3000).constData());
        // Ended, so that every file is finished and closed before it is read.
        sim.stop();
        const QDateTime finished = QDateTime::currentDateTimeUtc().addSecs(1);
        const QStringList files = {sim.path("/mnt/extsd/DRIVING/" + names[1]),
                                   sim.path("/mnt/extsd/DRIVING/" + names[2])};

        // Given newest first, exported in time order.
        QByteArray err;
        const QByteArray gpx = quenorRead({QStringLiteral("--gpx"), files[1], files[0]}, &err);
        QVERIFY2(!err.contains("could not be read"), err.constData());
        QTemporaryDir dir;
        QFile out(dir.filePath(QStringLiteral("track.gpx")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(gpx);
        out.close();
        QProcess xmllint;
        xmllint.start(QStringLiteral("xmllint"),
                      {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                       QStringLiteral(DASHCAM_GPX_SCHEMA), out.fileName()});
        QVERIFY(xmllint.waitForFinished(30000));
        QVERIFY2(xmllint.exitCode() == 0, xmllint.readAllStandardError().constData());

        const QList<QList<Point>> segments = parseGpx(gpx);
        QCOMPARE(segments.size(), 2);
        double lastLon = 0;
        for (int i = 0; i < 2; ++i) {
            const QList<QDateTime> fixes = recordedFixes(files[i]);
            const QList<Point>& seg = segments[i];
            // Every position the file holds, one a second of the route.
            QCOMPARE(seg.size(), fixes.size());
            QVERIFY(!seg.isEmpty());
            const qint64 span = seg.first().time.secsTo(seg.last().time);
            QVERIFY2(qAbs(span - (seg.size() - 1)) <= 1,
                     qPrintable(QStringLiteral("%1 points over %2 s").arg(seg.size()).arg(span)));
            QCOMPARE(seg.first().time, fixes.first());
            QCOMPARE(seg.last().time, fixes.last());
            QVERIFY(seg.first().time >= started && seg.last().time <= finished);
            for (const Point& p : seg) {
                QVERIFY2(qAbs(p.speed - kSpeedMs) < 0.001, qPrintable(QString::number(p.speed)));
                QCOMPARE(p.course, 90.0);
                QVERIFY(qAbs(p.lat - (37 + 33.0 / 60)) < 1e-6);
                // Eastward: the longitude grows from point to point.
                QVERIFY(p.lon >= lastLon);
                lastLon = p.lon;
            }
        }
        QVERIFY(segments[0].last().time < segments[1].first().time);

        // The G-sensor trace: one row per record, in time order.
        QByteArray csvErr;
        const QByteArray csv = quenorRead({QStringLiteral("--csv"), files[1], files[0]}, &csvErr);
        QList<QByteArray> rows = csv.split('\n');
        QVERIFY(rows.last().isEmpty());
        rows.removeLast();
        QCOMPARE(rows.takeFirst(),
                 QByteArray("file,offset_s,board_time,range_x_g,range_y_g,range_z_g,x_g,y_g,z_g"));
        int records = 0;
        for (const QString& f : files)
            records += quenorRead({QStringLiteral("--gsensor"), f}).count('\n');
        QVERIFY(records > 0);
        QVERIFY2(rows.size() == records, qPrintable(QStringLiteral("%1 rows, %2 records; %3")
                                                        .arg(rows.size())
                                                        .arg(records)
                                                        .arg(QString::fromUtf8(csvErr))));
        QByteArray lastFile;
        double lastOffset = -1;
        for (const QByteArray& row : rows) {
            const QList<QByteArray> f = row.split(',');
            QCOMPARE(f.size(), 9);
            if (f[0] != lastFile) {
                lastFile = f[0];
                lastOffset = -1;
            }
            QVERIFY2(f[1].toDouble() >= lastOffset, row.constData());
            lastOffset = f[1].toDouble();
            const QDateTime boardTime =
                QDateTime::fromString(QString::fromLatin1(f[2]), "yyyy-MM-dd HH:mm:ss");
            QVERIFY2(boardTime.isValid(), row.constData());
        }
        QVERIFY(QString::fromUtf8(rows.first()).contains(names[1]));
        QVERIFY(QString::fromUtf8(rows.last()).contains(names[2]));
    }
};

QTEST_GUILESS_MAIN(TestE2eTrackExport)
#include "test_e2e_trackexport.moc"
