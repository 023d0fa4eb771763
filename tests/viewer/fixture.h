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

// Records once per test program (a few seconds) and returns the same card
// afterwards; an empty folder when recording failed.
const ViewerCard& viewerCard();

// "$GPRMC" with its checksum for a point at `utc` seconds of 2024-01-31.
QByteArray rmcSentence(int utcSecondOfDay, double lat, double lon, double knots);
