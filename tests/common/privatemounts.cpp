#include "privatemounts.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set before main: plain C++ only, Qt is not up yet.
std::string g_failure = "not entered";

void enterAtStart() {
    if (::geteuid() != 0) {
        g_failure = "mount namespaces need root here";
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        g_failure = std::string("unshare: ") + std::strerror(errno);
        return;
    }
    // Without private propagation a mount here would show on the host.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_failure = std::string("private propagation: ") + std::strerror(errno);
        return;
    }
    g_failure.clear();
    std::string done;
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        char real[PATH_MAX];
        struct stat st {};
        if (!::realpath(folder, real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode) || done == real)
            continue;
        ::mount("tmpfs", real, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777,size=1m");
        done = real;
    }
}

struct AtStart {
    AtStart() { enterAtStart(); }
} g_atStart;

} // namespace

namespace privatemounts {

QString failure() {
    return QString::fromStdString(g_failure);
}

bool mountTmpfs(const QString& folder, qint64 bytes, QString* why) {
    if (!g_failure.empty()) {
        *why = failure();
        return false;
    }
    QDir().mkpath(folder);
    const QByteArray options = "mode=0755,size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool unmount(const QString& folder) {
    return ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0;
}

bool fillUp(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    qint64 total = 0;
    // Whole blocks first, then single bytes into the last partial page.
    for (size_t chunk : {sizeof block, size_t(1)}) {
        for (;;) {
            const ssize_t n = ::write(fd, block, chunk);
            if (n <= 0)
                break;
            total += n;
        }
    }
    ::close(fd);
    return total > 0;
}

} // namespace privatemounts
