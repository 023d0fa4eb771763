#include "launcher/sharedcomm.h"

#include "base/trace.h"
#include "launcher/comm.h"
#include "launcher/segment.h"
#include "launcher/shutdownflags.h"

#include <QThread>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

constexpr key_t kButtonSegmentKey = 2018;
constexpr size_t kButtonSegmentSize = 36;
constexpr size_t kTextOffset = 4;
constexpr size_t kTextSize = 32;

// The board layer's shutdown flags, set on the GUI thread.
bool Stopping() {
    return SystemRebooting() || SystemEnding();
}

} // namespace

CSharedComm::CSharedComm(QObject* parent) : QObject(parent), m_nPollMs(1000) {}

bool CSharedComm::TakeMessage(void* segment) {
    // The flag word is the handshake with the launcher process: it writes the
    // text, then sets the flag; we read the text, then clear the flag.
    auto* flag = static_cast<int32_t*>(segment);
    if (__atomic_load_n(flag, __ATOMIC_ACQUIRE) != 1)
        return false;
    char text[kTextSize + 1] = {};
    std::memcpy(text, static_cast<const char*>(segment) + kTextOffset, kTextSize);
    if (std::strcmp(text, "BUTTON-SHORT") == 0) {
        emit NotifyAction(CMM_BTN_SHORT);
        cDebug(32, "Rev-SH :: App -(OK)");
    }
    __atomic_store_n(flag, 0, __ATOMIC_RELEASE);
    return true;
}

void CSharedComm::RunListen() {
    int shmid = -1;
    void* segment = nullptr;
    QString refused;
    // The owner ends the loop by asking its thread to stop (the window that
    // owns the thread is being destroyed).
    while (!Stopping() && !QThread::currentThread()->isInterruptionRequested()) {
        // The segment is checked before it is trusted, and looked for again
        // whenever it was removed under us or could not be used.
        if (segment && !shmsegment::stillThere(shmid)) {
            shmdt(segment);
            segment = nullptr;
        }
        if (!segment) {
            QString why;
            shmid = shmsegment::openOwn(kButtonSegmentKey, kButtonSegmentSize, true, &why);
            void* at = shmid >= 0 ? shmat(shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (at == reinterpret_cast<void*>(-1)) {
                if (shmid >= 0)
                    why = QStringLiteral("cannot be attached: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
                // Traced when the reason changes, not every poll.
                if (why != refused)
                    cDebug(31, "[App] button segment %s; trying again", qPrintable(why));
                refused = why;
            } else {
                segment = at;
                refused.clear();
            }
        }
        if (segment)
            TakeMessage(segment);
        QThread::msleep(static_cast<unsigned long>(m_nPollMs));
    }
    if (!segment)
        return;
    if (shmdt(segment) < 0) {
        std::perror("shmdt failed");
        return;
    }
    if (shmctl(shmid, IPC_RMID, nullptr) < 0)
        std::perror("[Error] shmctl (IPC_RMID) failed.");
}
