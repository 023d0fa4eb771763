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
// On FAT, where a rename over a file is not one step, the file is rewritten
// in place instead (see rewriteInPlace in cardfile.cpp): a full card still
// fails the write before anything changed, but a power cut during the write
// can leave the old and the new bytes mixed, so a file that matters has a
// backup written after it.
bool writeWhole(const QString& systemPath, const QByteArray& bytes);

// The file's first line without its line end, or a null string when the file
// cannot be opened.
QString readFirstLine(const QString& systemPath);

// A decimal value as the state files hold it: surrounding white space allowed,
// anything else reads as 0.
int toDecimal(const QString& text);

} // namespace cardfile
