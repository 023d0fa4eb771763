#pragma once

#include <QString>

// Every test program runs in a mount namespace of its own (entered before
// main, while the program has one thread), with a fresh tmpfs over the lock
// folder (/run/lock), so serial-port lock files of the readers under test
// never reach the host's and side-by-side programs opening the same port
// name do not lock each other out. Mounts made here vanish with the program.
namespace privatemounts {

// Empty when the program has its namespace; otherwise why not (not root,
// or the machine does not allow it), for the tests that need it to skip.
QString failure();

// Mounts a tmpfs of about `bytes` bytes on the folder (created when missing).
bool mountTmpfs(const QString& folder, qint64 bytes, QString* why);
bool unmount(const QString& folder);

// Writes a filler file into the folder until its file system is full; the
// filler is "<folder>/.filler". Returns false when nothing could be written.
bool fillUp(const QString& folder);

} // namespace privatemounts
