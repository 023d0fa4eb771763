#pragma once

// What the viewer does to the recordings themselves: keeps one out of the
// loop the camera records in (an event clip in EVENT, where the camera keeps
// its own), deletes one, and backs recordings up to a folder on the computer
// with every copy read back and compared. Nothing here overwrites a file.

#include <QString>
#include <QStringList>

// The card folder of a recording: the parent of its DRIVING, EVENT or PARKING
// folder, or the folder it lies in.
QString cardFolderOf(const QString& recording);

// The name a protected recording gets in EVENT: "EVT_" for "REC_" and "MDI_".
QString protectedName(const QString& fileName);

// Moves (or copies) `recording` into its card's EVENT folder under
// protectedName(); the new path, or empty with `error` (a file of that name
// already there is never replaced). A recording already in EVENT stays.
QString protectRecording(const QString& recording, bool move, QString& error);

// Copies `file` to `to` (which must not exist) and reads the copy back to
// compare it with the original; false with `error`, and no copy left, when
// it differs or cannot be made.
bool copyChecked(const QString& file, const QString& to, QString& error);

// Where a recording's backup goes in `folder`: its card folder's layout kept
// (DRIVING/…, EVENT/…).
QString backupPathOf(const QString& recording, const QString& folder);

// Backs `file` up into `folder`: true when a checked copy is there
// (made now, or already there with the same bytes).
bool backUpOne(const QString& file, const QString& folder, QString& error);
