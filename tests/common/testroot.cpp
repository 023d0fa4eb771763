#include "testroot.h"

#include "app/boardroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

TestRoot::TestRoot() {
    qputenv("DASHCAM_ROOT", m_dir.path().toLocal8Bit());
    // The root is read once per process: a second TestRoot in the same
    // program would not take effect, and that is a fault of the test.
    if (boardroot::root() != QDir(m_dir.path()).absolutePath())
        qFatal("TestRoot: the board root was already fixed to %s", qPrintable(boardroot::root()));
    clearCard();
}

QString TestRoot::path(const QString& systemPath) const { return m_dir.path() + systemPath; }

void TestRoot::write(const QString& systemPath, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path(systemPath)).path());
    QFile file(path(systemPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("TestRoot: cannot write %s", qPrintable(systemPath));
    file.write(bytes);
}

QByteArray TestRoot::read(const QString& systemPath) const {
    QFile file(path(systemPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestRoot::exists(const QString& systemPath) const { return QFileInfo::exists(path(systemPath)); }

void TestRoot::remove(const QString& systemPath) const { QFile::remove(path(systemPath)); }

void TestRoot::clearCard() const {
    for (const char* dir : {"/mnt/extsd", "/data"}) {
        QDir(path(QLatin1String(dir))).removeRecursively();
        QDir().mkpath(path(QLatin1String(dir)));
    }
}

StdoutCapture::StdoutCapture() : m_savedFd(-1), m_done(false) {
    std::fflush(stdout);
    m_file = m_dir.path() + QStringLiteral("/stdout");
    const int fd = ::open(QFile::encodeName(m_file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    m_savedFd = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
}

StdoutCapture::~StdoutCapture() { text(); }

QByteArray StdoutCapture::text() {
    if (!m_done) {
        std::fflush(stdout);
        ::dup2(m_savedFd, 1);
        ::close(m_savedFd);
        m_done = true;
    }
    QFile file(m_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
