/*
 * Gives a test a temporary board folder whose files it reaches by system path, and separately
 * diverts file descriptor 1 into a file that can be read back. Constructing the root publishes the
 * folder through DASHCAM_ROOT, so code resolving paths through the board root and the helpers here
 * meet in the same files. The capture holds a duplicate of the original descriptor until text()
 * puts it back.
 */
#include "testroot.h"

#include "base/boardroot.h"
#include "sim/boardlayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

TestRoot::TestRoot() {
    // DASHCAM_TEST_KEEP_ROOT=1 keeps the board root for a look afterwards.
    if (qEnvironmentVariableIntValue("DASHCAM_TEST_KEEP_ROOT") == 1) {
        m_dir.setAutoRemove(false);
        qInfo("TestRoot: keeping %s", qPrintable(m_dir.path()));
    }
    qputenv("DASHCAM_ROOT", m_dir.path().toLocal8Bit());
    // The root is read once per process: a second TestRoot in the same
    // program would not take effect, and that is a fault of the test.
    if (boardroot::root() != QDir(m_dir.path()).absolutePath())
        qFatal("TestRoot: the board root was already fixed to %s", qPrintable(boardroot::root()));
    clearCard();
}

// Plain concatenation, so the system path must start with a slash: with root /tmp/x, "/data" gives
// /tmp/x/data, but "data" gives /tmp/xdata, outside the root.
QString TestRoot::path(const QString& systemPath) const {
    return m_dir.path() + systemPath;
}

void TestRoot::write(const QString& systemPath, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path(systemPath)).path());
    QFile file(path(systemPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("TestRoot: cannot write %s", qPrintable(systemPath));
    file.write(bytes);
}

// A file that is missing or cannot be opened reads as empty; exists() tells a missing file from an
// empty one.
QByteArray TestRoot::read(const QString& systemPath) const {
    QFile file(path(systemPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestRoot::exists(const QString& systemPath) const {
    return QFileInfo::exists(path(systemPath));
}

void TestRoot::remove(const QString& systemPath) const {
    QFile::remove(path(systemPath));
}

void TestRoot::clearCard() const {
    for (const char* dir : {"/mnt/extsd", "/data"}) {
        QDir(path(QLatin1String(dir))).removeRecursively();
        QDir().mkpath(path(QLatin1String(dir)));
    }
}

void TestRoot::installStandIns() const {
    for (const char* name : {"reboot", "date", "hwclock"}) {
        const QString command = QStringLiteral("/bin/") + QLatin1String(name);
        write(command, sim::recordingCommand(m_dir.path()));
        // A freshly written file has no execute bit, so the mode is set after the write.
        QFile::setPermissions(path(command), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Also creates /run, the folder the log lives in.
    write(QStringLiteral("/run/commands.log"), QByteArray());
}

QStringList TestRoot::commands() const {
    return QString::fromLatin1(read(QStringLiteral("/run/commands.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Labels are padded to 24 characters before the colon; the three arguments go in without a line
// end of their own.
QByteArray defaultSetupFile(const QByteArray& product, const QByteArray& hw, const QByteArray& sw) {
    return "Product Name            : " + product + "\n" + "H/W Version             : " + hw + "\n" +
           "S/W Version             : " + sw + "\n" +
           "Acc Trigger Level       : 3\n"
           "REC Video Qulity        : 2\n"
           "REC Audio Enable        : 1\n"
           "SPK Vol                 : 5\n"
           "Video Channels          : 2\n"
           "Car Battery Volt        : 0\n"
           "Battery CutOff Volt     : 3\n"
           "Power Off Timer         : 2\n"
           "SD Allocation           : 0\n"
           "LCD Off Time            : 0\n"
           "LDWS Set On             : 0\n"
           "FCWS Set On             : 0\n"
           "FVSA Set On             : 0\n"
           "Sensitivity_ADAS        : 0\n"
           "Night Vision OnOff      : 0\n"
           "Parking Record          : 1\n";
}

StdoutCapture::StdoutCapture() : m_savedFd(-1), m_done(false) {
    // Text still buffered from before the capture must reach the real output, not the file.
    std::fflush(stdout);
    // Set in the body because m_dir is declared after m_file and so is constructed later.
    m_file = m_dir.path() + QStringLiteral("/stdout");
    const int fd = ::open(QFile::encodeName(m_file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    m_savedFd = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
}

// Restores descriptor 1 if text() has not; m_dir, and the file in it, still exist while this body
// runs.
StdoutCapture::~StdoutCapture() {
    text();
}

QByteArray StdoutCapture::sofar() {
    std::fflush(stdout);
    QFile file(m_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray StdoutCapture::text() {
    QFile file(m_file);
    if (!m_done) {
        // Flushed while descriptor 1 is still the file; after the switch the buffered tail would
        // miss the capture.
        std::fflush(stdout);
        ::dup2(m_savedFd, 1);
        ::close(m_savedFd);
        m_done = true;
        // Passed on to the real output as well: a test failure reported while
        // the capture ran would otherwise be lost with the traces.
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray captured = file.readAll();
            std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
            std::fflush(stdout);
            return captured;
        }
    }
    // Later calls read the file again, which stays in place until destruction.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
