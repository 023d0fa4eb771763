#pragma once

#include <QString>
#include <QtGlobal>

// Who is at the other end of a connected local socket, from the kernel's
// record of the peer's credentials (taken when it connected, so a peer
// cannot claim another identity). Only the launcher may command the camera
// and hear what it sends, and the launcher runs as root or as our own user.
namespace peer {

// The peer's user id of the connected socket `fd`; false when the kernel
// cannot tell (not a connected local socket).
bool userOf(qintptr fd, uid_t* uid);

// Whether `uid` may be the launcher: root or the user we run as.
bool trustedUser(uid_t uid);

// Whether the peer of `fd` is trusted; `why` says who it was otherwise.
bool trusted(qintptr fd, QString* why);

} // namespace peer
