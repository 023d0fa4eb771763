#include "config/cardfile.h"

#include "base/boardroot.h"
#include "config/cardpath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

constexpr long kFatMagic = 0x4d44; // MSDOS_SUPER_MAGIC: FAT12, FAT16, FAT32 and vfat

// Whether the file's folder is on FAT, the board's card.
bool onFat(const QByteArray& path) {
    QByteArray copy = path;
    struct statfs fs {};
    return ::statfs(::dirname(copy.data()), &fs) == 0 && fs.f_type == kFatMagic;
}

// On FAT a rename over an existing file is not one step: the old file's
// clusters are freed at once, while the entry that is to name the new ones
// reaches the card only with that file's own next write-back, so a power cut
// in between leaves the name on freed clusters (the file system damaged, the
// file lost). There the file is rewritten where it is: a file that grows gets
// its room first (a full card fails the write before a byte of it changed),
// the bytes go over the old ones, the file is synced, and one that shrinks
// is cut to its length after that. Within its clusters nothing of the file
// system changes; a cut during the write itself can leave the old and the
// new bytes mixed, which a backup file (the setup file's) is there for.
bool rewriteInPlace(const QByteArray& target, const QByteArray& bytes) {
    bool created = false;
    int fd = cardpath::openRegular(target, O_WRONLY);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        created = true;
    }
    if (fd < 0)
        return false;
    struct stat st {};
    const off_t oldSize = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    const off_t newSize = off_t(bytes.size());
    bool ok = newSize <= oldSize || ::ftruncate(fd, newSize) == 0;
    ok = ok && ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (ok && newSize < oldSize)
        ok = ::ftruncate(fd, newSize) == 0 && ::fsync(fd) == 0;
    if (!ok && newSize > oldSize && !created)
        (void)::ftruncate(fd, oldSize); // the room asked for and not used
    ok = ::close(fd) == 0 && ok;
    if (!ok && created)
        ::unlink(target.constData());
    if (ok && created)
        syncFolderOf(target); // the new file's name (its long-name entries) is on the card
    return ok;
}

} // namespace

bool writeWhole(const QString& systemPath, const QByteArray& bytes) {
    const QByteArray target = boardroot::nativePath(systemPath);
    if (onFat(target))
        return rewriteInPlace(target, bytes);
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
