/*
 * Reads the kernel's SO_PEERCRED record of a connected local socket and accepts the peer when its
 * user is root or our effective user. trusted() chains both checks and fills why only on refusal.
 */
#include "launcher/peer.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace peer {

bool userOf(qintptr fd, uid_t* uid) {
    ucred cred{};
    // getsockopt() rewrites this length; anything but a whole ucred is refused, leaving *uid
    // untouched.
    socklen_t length = sizeof cred;
    if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        length != sizeof cred)
        return false;
    *uid = cred.uid;
    return true;
}

bool trustedUser(uid_t uid) {
    return uid == 0 || uid == ::geteuid();
}

bool trusted(qintptr fd, QString* why) {
    uid_t uid = 0;
    if (!userOf(fd, &uid)) {
        *why = QStringLiteral("a peer of unknown credentials (%1)")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!trustedUser(uid)) {
        *why = QStringLiteral("a peer of user %1").arg(uid);
        return false;
    }
    return true;
}

} // namespace peer
