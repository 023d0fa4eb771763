#pragma once

// A card folder of recordings made by the media library for the viewer's
// tests: one drive of continuous files (both cameras with a moving picture,
// sound, GPS sentences and G-sensor records), an event clip name inside it,
// and damaged files beside them.

#include <QString>
#include <QStringList>

struct ViewerCard {
    QString folder;           // the card folder on this machine
    QStringList drive;        // the continuous files, in time order
    QString damaged;          // garbage with a recording's name
    QString truncated;        // a recording cut short after its header
    int gpsSent = 0;          // GPS sentences with a fix sent while recording
    int motionSent = 0;       // G-sensor records sent
    double impactAtSecs = -1; // where the hard G-sensor record lies in the first file
};

// Files the muxer wrote for the viewer's tests outside a recorder, each in a
// folder of its own: what a power cut leaves of a recording of both cameras
// (moving pictures), sound and data records, with no trailer; the same file
// closed properly; a recording of the front camera alone.
struct CutFiles {
    QString unfinished;     // the header's placeholders, no index
    QString finished;       // the same chunks, closed with its index
    QString oneCamera;      // front and sound, closed
    double frontSecs = 0;   // to the end of the last front picture's slot
    double rearSecs = 0;    // the rear starts earlier and has more pictures
    double fps = 15;
    int records = 0;        // data records written (header, GPS, G-sensor)
    int gpsPoints = 0;
};
const CutFiles& cutFiles();

// A copy of `from` in `dir` named `name`: cut to `keep` of its bytes, or with
// `garbage` random bytes written at `garbageAt` (a fraction of its size).
QString damagedCopy(const QString& from, const QString& dir, const QString& name, double keep,
                    int garbage = 0, double garbageAt = 0.4);

// Records once per test program (a few seconds) and returns the same card
// afterwards; an empty folder when recording failed.
const ViewerCard& viewerCard();

// "$GPRMC" with its checksum for a point at `utc` seconds of 2024-01-31.
QByteArray rmcSentence(int utcSecondOfDay, double lat, double lon, double knots);
