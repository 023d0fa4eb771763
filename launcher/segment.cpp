/*
 * Finds or makes a System V segment: an exclusive create comes first, and only a segment that
 * exists already is judged by owner and size. A wrong-sized one is removed only if its owner is
 * trusted; failures return -1 with a reason. The caller attaches the returned identifier itself
 * and can later ask whether that segment remains.
 */
#include "launcher/segment.h"

#include "base/trace.h"

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace shmsegment {

namespace {
QString errorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

bool trustedOwner(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

bool foreign(uid_t owner) {
    return !trustedOwner(owner);
}

QString fault(uid_t owner, size_t segmentSize, size_t size, bool exactSize) {
    if (!trustedOwner(owner))
        return QStringLiteral("owned by user %1").arg(owner);
    // For a size of 36, a 40-byte segment is a fault when exactSize is set and passes otherwise.
    if (exactSize ? segmentSize != size : segmentSize < size)
        return QStringLiteral("%1 bytes instead of %2").arg(segmentSize).arg(size);
    return QString();
}

unsigned creationMode() {
    return qgetenv("DASHCAM_SEGMENT_MODE") == "0666" ? 0666u : 0600u;
}

int openOwn(key_t key, size_t size, bool exactSize, QString* why) {
    // Two rounds: a wrong-sized segment of ours removed in the first is
    // replaced in the second.
    for (int round = 0; round < 2; ++round) {
        int id = shmget(key, size, IPC_CREAT | IPC_EXCL | int(creationMode()));
        if (id >= 0)
            return id;
        if (errno != EEXIST) {
            *why = QStringLiteral("cannot be created: %1").arg(errorText());
            return -1;
        }
        // Size 0 finds the segment whatever its size; asking for more than it has would fail
        // before it could be inspected.
        id = shmget(key, 0, 0);
        if (id < 0) {
            if (errno == ENOENT)
                continue; // removed in the meantime
            *why = QStringLiteral("not ours to use: %1").arg(errorText());
            return -1;
        }
        shmid_ds ds{};
        if (shmctl(id, IPC_STAT, &ds) < 0) {
            *why = QStringLiteral("not ours to inspect: %1").arg(errorText());
            return -1;
        }
        const QString wrong = fault(ds.shm_perm.uid, ds.shm_segsz, size, exactSize);
        if (wrong.isEmpty())
            return id;
        if (foreign(ds.shm_perm.uid)) {
            *why = QStringLiteral("%1: not used").arg(wrong);
            return -1;
        }
        // Removal frees the key at once, even while others stay attached, so the next round can
        // create under it.
        if (shmctl(id, IPC_RMID, nullptr) < 0) {
            *why = QStringLiteral("%1 and cannot be removed: %2").arg(wrong, errorText());
            return -1;
        }
        cDebug(33, "[App] segment %d %s: removed and created anew", int(key), qPrintable(wrong));
    }
    *why = QStringLiteral("keeps being replaced");
    return -1;
}

// A removed segment can still be inspected while attached, hence the SHM_DEST test.
bool stillThere(int id) {
    shmid_ds ds{};
    return shmctl(id, IPC_STAT, &ds) == 0 && (ds.shm_perm.mode & SHM_DEST) == 0;
}

} // namespace shmsegment
