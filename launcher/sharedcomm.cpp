#include "launcher/sharedcomm.h"

#include "app/trace.h"
#include "board/system.h"
#include "launcher/comm.h"

#include <QThread>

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
    return g_SystemFn.bSystemReboot || g_SystemFn.bSystemDestory;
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
    // Owner-only: the launcher that writes the segment runs as the same user.
    const int shmid = shmget(kButtonSegmentKey, kButtonSegmentSize, IPC_CREAT | 0600);
    if (shmid < 0) {
        std::perror("shmid failed");
        return;
    }
    void* segment = shmat(shmid, nullptr, 0);
    if (segment == reinterpret_cast<void*>(-1)) {
        std::perror("shmat failed");
        return;
    }
    // The owner ends the loop by asking its thread to stop (the window that
    // owns the thread is being destroyed).
    while (!Stopping() && !QThread::currentThread()->isInterruptionRequested()) {
        TakeMessage(segment);
        QThread::msleep(static_cast<unsigned long>(m_nPollMs));
    }
    if (shmdt(segment) < 0) {
        std::perror("shmdt failed");
        return;
    }
    if (shmctl(shmid, IPC_RMID, nullptr) < 0)
        std::perror("[Error] shmctl (IPC_RMID) failed.");
}
