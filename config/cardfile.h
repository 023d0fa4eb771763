#pragma once

#include <QByteArray>
#include <QString>

// Small whole-file helpers for the state files on the SD card. Paths are the
// system's own ("/mnt/extsd/..."); the board root is applied here.
namespace cardfile {

// Replaces the file's content in one step: the new bytes go to a file beside
// it ("<name>.new"), are synced, and only then renamed over the old one, so a
// power cut or a full card never leaves a short file in place of a good one.
// Every step is checked: a write, sync or close that fails (no space left,
// card gone) removes the file aside and returns false, and the old file stays
// as it was. Keeps the permissions of the file it replaces.
bool writeWhole(const QString& systemPath, const QByteArray& bytes);

// The file's first line without its line end, or a null string when the file
// cannot be opened.
QString readFirstLine(const QString& systemPath);

// A decimal value as the state files hold it: surrounding white space allowed,
// anything else reads as 0.
int toDecimal(const QString& text);

} // namespace cardfile
