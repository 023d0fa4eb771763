#include "config/cardfile.h"

#include "base/boardroot.h"
#include "config/cardpath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cardfile {

namespace {

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be synced (some FUSE
// mounts) does not make the write a failure, the file is in place already.
void syncFolderOf(const QByteArray& path) {
    QByteArray copy = path;
    const int fd = ::open(::dirname(copy.data()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool writeWhole(const QString& systemPath, const QByteArray& bytes) {
    const QByteArray target = boardroot::nativePath(systemPath);
    const QByteArray aside = target + ".new";
    // Made anew, never written through a link or into a file of another's.
    const int fd = cardpath::createExclusive(aside, 0666);
    if (fd < 0)
        return false;
    struct stat old {};
    if (::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    // A buffered write can look complete and still fail when it reaches the
    // card: the sync and the close are where a full card says so.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(aside.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(aside.constData());
        return false;
    }
    syncFolderOf(target);
    return true;
}

QString readFirstLine(const QString& systemPath) {
    QFile file(boardroot::path(systemPath));
    if (!cardpath::open(&file, QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromLatin1(line.isNull() ? QByteArray("") : line);
}

int toDecimal(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace cardfile
