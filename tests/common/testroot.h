#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A board root of the test's own. Create it before anything resolves a path
// (the root is read once); it points DASHCAM_ROOT at a fresh temporary folder
// with an SD card folder, and removes the folder when destroyed (unless
// DASHCAM_TEST_KEEP_ROOT=1 is set, to look at what a test left).
class TestRoot {
public:
    TestRoot();

    // The real location of a system path such as "/mnt/extsd/setup.cfg".
    QString path(const QString& systemPath) const;
    void write(const QString& systemPath, const QByteArray& bytes) const;
    QByteArray read(const QString& systemPath) const;
    bool exists(const QString& systemPath) const;
    void remove(const QString& systemPath) const;
    // Empties the SD card and /data between cases.
    void clearCard() const;

    // Stand-ins for the board's commands (reboot, date, hwclock), the same
    // as the simulated board's: each call is recorded as a line "name args"
    // in /run/commands.log instead of acting on the host. Empties the log.
    void installStandIns() const;
    // The calls recorded so far, oldest first.
    QStringList commands() const;

private:
    QTemporaryDir m_dir;
};

// The nineteen lines a first start writes to setup.cfg for the given version texts.
QByteArray defaultSetupFile(const QByteArray& product, const QByteArray& hw, const QByteArray& sw);

// Captures what the process writes to standard output (file descriptor 1)
// until text() is first called or it is destroyed, and then passes it on to
// the real output, so that a failure reported meanwhile is still seen.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    QByteArray text();
    // What was captured so far, the capture going on (for waiting on a trace).
    QByteArray sofar();

private:
    int m_savedFd;
    QString m_file;
    QTemporaryDir m_dir;
    bool m_done;
};
