#include "privatemounts.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set before main: plain C++ only, Qt is not up yet.
std::string g_failure = "not entered";
// Whether every mount of the namespace was made private. Not so in a chroot,
// whose root is no mount point of its own; there a folder may still take a
// mount when the mount holding it is private.
bool g_allPrivate = false;

// Whether the mount that holds the folder is visible and not shared with
// another namespace, so that a mount on the folder stays in this one.
bool holderIsPrivate(const std::string& folder) {
    char real[PATH_MAX];
    if (!::realpath(folder.c_str(), real))
        return false;
    const std::string path = real;
    std::ifstream table("/proc/self/mountinfo");
    std::string line, best;
    bool bestShared = true;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options, field;
        fields >> id >> parent >> device >> root >> point >> options;
        bool shared = false;
        while (fields >> field && field != "-")
            shared = shared || field.rfind("shared:", 0) == 0;
        const bool holds = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
        if (holds && point.size() >= best.size()) {
            best = point;
            bestShared = shared;
        }
    }
    return !best.empty() && !bestShared;
}

bool mayMountOn(const std::string& folder) {
    return g_failure.empty() && (g_allPrivate || holderIsPrivate(folder));
}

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
    g_allPrivate = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!g_allPrivate && errno != EINVAL) {
        g_failure = std::string("private propagation: ") + std::strerror(errno);
        return;
    }
    g_failure.clear();
    std::string done;
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        char real[PATH_MAX];
        struct stat st {};
        if (!::realpath(folder, real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode) || done == real ||
            !mayMountOn(real))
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
    if (!mayMountOn(QFile::encodeName(folder).toStdString())) {
        *why = QStringLiteral("the mount holding %1 is shared with the host").arg(folder);
        return false;
    }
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
