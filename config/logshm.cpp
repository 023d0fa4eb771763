// The ACC state at start-up, left by the launcher in a 4-byte System V
// segment that holds "OFF" when the system is started with ACC off.
#include "config/log.h"

#include "base/trace.h"
#include "launcher/segment.h"

#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {
constexpr key_t kAccSegmentKey = 1234;
constexpr size_t kAccSegmentSize = 4;
} // namespace

int CLog::GetSmAccStatus() {
    m_nSmAcc = 1;
    // Only a segment of the launcher (root or our own user) may decide
    // whether the camera thinks it is parked; another user's is left as it
    // is and ACC stays assumed on.
    QString why;
    m_nShmId = shmsegment::openOwn(kAccSegmentKey, kAccSegmentSize, false, &why);
    if (m_nShmId < 0) {
        std::fprintf(stderr, "shmid failed: %s\n", qPrintable(why));
        cDebug(31, "[App] ACC segment %s; ACC taken as on", qPrintable(why));
        return -1;
    }
    void* addr = shmat(m_nShmId, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        m_pShmData = nullptr;
        std::perror("shmat failed");
        return -1;
    }
    m_pShmData = static_cast<char*>(addr);

    char text[kAccSegmentSize + 1] = {};
    std::memcpy(text, m_pShmData, kAccSegmentSize);
    std::printf("data read from shared memory : %s\n", text);
    if (std::strcmp(text, "OFF") == 0) {
        std::printf("GetSmAccStatus - ACC OFF\n");
        bACC = false;
        m_nSmAcc = 0;
    }
    if (shmctl(m_nShmId, IPC_STAT, &m_ShmStat) < 0) {
        std::perror("shmctl failed");
        return -1;
    }
    if (shmdt(m_pShmData) < 0) {
        std::perror("shmdt failed");
        return -1;
    }
    m_pShmData = nullptr;
    if (shmctl(m_nShmId, IPC_RMID, nullptr) < 0) {
        std::perror("shmctl failed");
        return -1;
    }
    return m_nSmAcc;
}
