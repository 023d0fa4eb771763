#pragma once

#include <QByteArray>
#include <QIODevice>

#include <sys/types.h>

class QFile;

// How every file on the SD card (and beside the settings in /data) is opened.
// The application runs as root and the card is anyone's: a name on it may be
// a link to a file elsewhere, a FIFO that blocks an open for good, or a
// device. A card file is therefore opened without following a link, without
// waiting on a FIFO, and kept only when it is a regular file.
namespace cardpath {

// open(2) of `nativePath` with `flags` (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC
// added), kept only when it is a regular file; the descriptor is then
// blocking again. -1 with errno set otherwise (ELOOP for a link, EINVAL for
// anything that is not a regular file).
int openRegular(const QByteArray& nativePath, int flags, mode_t mode = 0644);

// A new regular file at `nativePath`, made exclusively: a file of that name
// left from an earlier try (a regular file, or a link, which goes without
// its target being touched) is removed first; anything else stays and the
// call fails. Opened for writing; -1 with errno set on failure.
int createExclusive(const QByteArray& nativePath, mode_t mode = 0644);

// Opens `file` (its file name is a path on this machine) in `mode` through
// openRegular: ReadOnly, WriteOnly or ReadWrite, with Append, Truncate and
// Text as QFile has them; a file opened for writing is created when missing.
bool open(QFile* file, QIODevice::OpenMode mode);

} // namespace cardpath
