#pragma once

// The recordings of a card folder (or of files given one by one) as a file
// list shows them: kind, start time, length, cameras, whether the file was
// repaired, and what is wrong with a file that cannot be played.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

enum class RecordingKind { Continuous, Event, Parking, Other };

namespace quenor::files {
struct ChunkIndex;
}

// What a walk of the file's chunks found; Unknown until it has been walked.
enum class Integrity { Unknown, Whole, Unfinished, Truncated, Damaged };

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
    Integrity integrity = Integrity::Unknown;
    double frontSecs = 0, rearSecs = 0; // what the walk found of each camera
    double headerSecs = 0;              // the length the header promised
    qint64 damagedBytes = 0;

    bool playable() const { return fault.isEmpty(); }
};

// Takes what a walk of the entry's file found: its integrity, and for a file
// whose own index is missing or short the length that really plays.
void applyWalk(RecordingEntry& e, const quenor::files::ChunkIndex& walk);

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
