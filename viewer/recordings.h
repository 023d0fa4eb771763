#pragma once

// The recordings of a card folder (or of files given one by one) as a file
// list shows them: kind, start time, length, cameras, whether the file was
// repaired, and what is wrong with a file that cannot be played.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

enum class RecordingKind { Continuous, Event, Parking, Other };

struct RecordingEntry {
    QString path;
    RecordingKind kind = RecordingKind::Other;
    QDateTime start; // from the name; the file's time for other names
    double durationSecs = 0;
    int cameras = 0;
    bool sound = false;
    bool repaired = false;
    bool unfinished = false;
    QString fault; // empty when the file plays

    bool playable() const { return fault.isEmpty(); }
};

// "REC_20240131_235959_2.avi" and its event ("EVT_") and parking ("MDI_")
// kinds; false for any other name.
bool parseRecordingName(const QString& fileName, RecordingKind& kind, QDateTime& start, int& cameras);

RecordingEntry describeRecording(const QString& path);

// The recordings of a card folder's DRIVING, EVENT and PARKING folders, or
// of the folder itself when it has none of them; newest first.
QVector<RecordingEntry> scanFolder(const QString& folder);
QVector<RecordingEntry> describeFiles(const QStringList& paths);
void sortNewestFirst(QVector<RecordingEntry>& entries);

// The continuous recordings that were made one after the other with
// `entries[index]` (the drive it belongs to), as indices in time order. A
// file of another kind is a drive of its own.
QVector<int> driveOf(const QVector<RecordingEntry>& entries, int index);
