#include "sim/ipcnamespace.h"

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace sim {

bool enterOwnIpcNamespace(QString* reason) {
    if (::unshare(CLONE_NEWIPC) == 0)
        return true;
    const int first = errno;
    // Without the privilege, a user namespace of our own grants it.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWIPC) == 0)
        return true;
    *reason = QString::fromLocal8Bit(std::strerror(first));
    return false;
}

} // namespace sim
