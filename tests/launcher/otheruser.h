#pragma once

#include <functional>
#include <sys/types.h>

// A process of another user, forked from a test that runs as root and
// switched to `nobody` before it does anything else. It stays in root's
// group: a check that took its group for its user would trust it. The child only makes
// plain system calls (it is forked from a threaded program) and ends with
// _exit. Two pipes pace it against the test: the child says when it is set
// up, the test says when it may finish.
class OtherUser {
public:
    static constexpr uid_t kUid = 65534;
    static constexpr gid_t kGid = 0;

    OtherUser() = default;
    ~OtherUser(); // a child still running is told to finish and reaped
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // Forks; `body` runs in the child as nobody and returns its exit code.
    bool start(const std::function<int(OtherUser&)>& body);

    // Child side.
    void ready();
    // Whether the test said finish within ms.
    bool waitFinish(int ms);

    // Test side.
    bool waitReady(int ms);
    void finish();
    // The child's exit code once it ended, processing Qt events while it
    // runs; -1 when it did not end within ms or was killed.
    int wait(int ms);

private:
    pid_t m_pid = -1;
    int m_ready[2] = {-1, -1};
    int m_finish[2] = {-1, -1};
};
