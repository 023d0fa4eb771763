#pragma once

#include <QString>
#include <QStringList>

// The board root: every absolute path the system names (/mnt/extsd/..., /sys/...,
// /dev/..., /data/..., /system/app/...) is resolved here against $DASHCAM_ROOT,
// read once at the first use. Unset or empty means "/", the board itself.
// Under any other root the system's commands are taken from inside the root,
// never from the host, so a simulated board cannot reboot the machine or set
// its clock.
namespace boardroot {

// The root in force without a trailing slash; empty for "/".
const QString& root();

// The real location of a system path such as "/mnt/extsd/setup.cfg".
QString path(const QString& systemPath);

// The same as a native 8-bit path for POSIX calls.
QByteArray nativePath(const QString& systemPath);

// Resolves a system command line such as "reboot -f" or "hwclock -w" into the
// program to start and its arguments, as run() and the command queue
// (base/commandqueue.h) start it; false when there is nothing to start.
bool resolve(const QString& commandLine, QString& program, QStringList& arguments);

// Runs a system command line and waits for it (the application itself runs
// its commands through the command queue, which does not wait). Words are separated by blanks and passed as arguments; no shell is
// involved. A bare program name is looked up in /bin, /sbin, /usr/bin and
// /usr/sbin inside the root (the PATH when the root is "/"); an absolute one is
// resolved like any path. Returns the command's exit status, or -1 when it
// could not be started or did not exit normally.
int run(const QString& commandLine);

} // namespace boardroot
