#include "config/cardpath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cardpath {

int openRegular(const QByteArray& nativePath, int flags, mode_t mode) {
    int fd;
    do
        fd = ::open(nativePath.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int createExclusive(const QByteArray& nativePath, mode_t mode) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL;
    int fd = openRegular(nativePath, flags, mode);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    struct stat st {};
    if (::lstat(nativePath.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ||
        ::unlink(nativePath.constData()) != 0) {
        errno = EEXIST;
        return -1;
    }
    return openRegular(nativePath, flags, mode);
}

bool open(QFile* file, QIODevice::OpenMode mode) {
    int flags = 0;
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags = O_RDWR | O_CREAT;
    else if (mode & QIODevice::WriteOnly)
        flags = O_WRONLY | O_CREAT;
    else
        flags = O_RDONLY;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    if ((mode & QIODevice::Truncate) || ((mode & QIODevice::WriteOnly) && !(mode & QIODevice::ReadOnly) &&
                                         !(mode & (QIODevice::Append | QIODevice::NewOnly))))
        flags |= O_TRUNC;
    // Checked on a descriptor of our own first; the QFile then opens the
    // same file by its name (a QFile opened on a descriptor forgets its
    // name) and is kept only when it is that very file.
    const int fd = openRegular(QFile::encodeName(file->fileName()), flags, 0666);
    if (fd < 0)
        return false;
    struct stat checked {};
    ::fstat(fd, &checked);
    const bool opened = file->open(mode);
    ::close(fd);
    if (!opened)
        return false;
    struct stat got {};
    if (::fstat(file->handle(), &got) != 0 || got.st_ino != checked.st_ino || got.st_dev != checked.st_dev) {
        file->close();
        errno = EINVAL;
        return false;
    }
    return true;
}

} // namespace cardpath
