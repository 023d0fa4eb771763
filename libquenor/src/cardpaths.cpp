#include "cardpaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "filenames.h"

namespace quenor::detail::cardpaths {

int openRegular(const std::string& path, int flags, mode_t mode) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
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

bool isRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Moves the link at `path` to the first free "<path>.link[-N]".
bool moveAside(const std::string& path, std::string& to) {
    for (int n = 0; n < 100; ++n) {
        to = path + ".link" + (n > 0 ? "-" + std::to_string(n) : std::string());
        const int err = renameNoReplace(path, to);
        if (err == 0)
            return true;
        if (err != EEXIST) {
            errno = err;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

} // namespace

bool onFat(const std::string& path) {
    constexpr long kFatMagic = 0x4d44; // FAT12, FAT16, FAT32 and vfat
    struct statfs st {};
    return ::statfs(path.c_str(), &st) == 0 && st.f_type == kFatMagic;
}

bool makeRealFolders(const std::string& root, const std::string& dir, std::vector<std::string>* movedAside) {
    if (dir == root)
        return true; // the card itself is the system's, not ours to judge
    if (dir.size() < root.size() || dir.compare(0, root.size(), root) != 0 || dir[root.size()] != '/') {
        errno = EINVAL;
        return false;
    }
    for (size_t at = root.size() + 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/')
            continue;
        const std::string part = dir.substr(0, at);
        if (part.back() == '/')
            continue; // a doubled slash
        struct stat st {};
        if (::lstat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            if (!S_ISLNK(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            std::string to;
            if (!moveAside(part, to))
                return false;
            if (movedAside)
                movedAside->push_back(to);
        } else if (errno != ENOENT) {
            return false;
        }
        if (::mkdir(part.c_str(), 0755) == 0) {
            // On FAT a new folder's entry is in the folder above and its "."
            // and ".." in its own first cluster: both reach the card before
            // anything is written into it.
            syncFolder(part.substr(0, part.rfind('/')));
            syncFolder(part);
        } else if (errno != EEXIST) {
            return false;
        }
        if (!isRealFolder(part)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

} // namespace quenor::detail::cardpaths
