#pragma once

#include <QByteArray>
#include <QString>

// Small whole-file helpers for the state files on the SD card. Paths are the
// system's own ("/mnt/extsd/..."); the board root is applied here.
namespace cardfile {

// Replaces the file's content in one step: the new bytes go to a temporary
// file beside it that is renamed over the old one, so a power cut or a full
// card never leaves a half-written file. Returns false when nothing changed.
bool writeWhole(const QString& systemPath, const QByteArray& bytes);

// The file's first line without its line end, or a null string when the file
// cannot be opened.
QString readFirstLine(const QString& systemPath);

// A decimal value as the state files hold it: surrounding white space allowed,
// anything else reads as 0.
int toDecimal(const QString& text);

} // namespace cardfile
