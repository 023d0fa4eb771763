/*
 * Forks a child that gives up root and runs a body, and paces it against the parent over two
 * pipes. The child announces its setup with one byte, while the parent says finish by just closing
 * its end. The parent's waits go in short steps with Qt events in between, so objects in the
 * test's thread go on serving the child. The destructor finishes, waits and at last kills.
 */
#include "otheruser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A closed writing end also makes poll return 1, which is how finish() gets through without a
// byte.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}
void closeBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
            ::close(fds[i]);
            fds[i] = -1;
        }
}
} // namespace

OtherUser::~OtherUser() {
    if (m_pid > 0) {
        finish();
        if (wait(5000) < 0 && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    closeBoth(m_ready);
    closeBoth(m_finish);
}

bool OtherUser::start(const std::function<int(OtherUser&)>& body) {
    if (::pipe(m_ready) != 0 || ::pipe(m_finish) != 0)
        return false;
    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        // Each side keeps only its own ends, so that a closed end reads as
        // the end of the pipe on the other side.
        ::close(m_finish[1]);
        ::close(m_ready[0]);
        m_finish[1] = m_ready[0] = -1;
        // The groups go first, because after giving up root's user id the process may not change
        // them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kGid, kGid, kGid) != 0 ||
            ::setresuid(kUid, kUid, kUid) != 0)
            ::_exit(100);
        ::_exit(body(*this));
    }
    ::close(m_ready[1]);
    ::close(m_finish[0]);
    m_ready[1] = m_finish[0] = -1;
    return true;
}

void OtherUser::ready() {
    const char byte = 'r';
    if (::write(m_ready[1], &byte, 1) != 1)
        ::_exit(101);
}

bool OtherUser::waitFinish(int ms) {
    return readable(m_finish[0], ms);
}

bool OtherUser::waitReady(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (readable(m_ready[0], 10)) {
            char byte = 0;
            // A child that ended early gives end of file, so read returns 0 and the answer is
            // false.
            return ::read(m_ready[0], &byte, 1) == 1;
        }
        QCoreApplication::processEvents();
    }
    return false;
}

void OtherUser::finish() {
    if (m_finish[1] >= 0) {
        ::close(m_finish[1]);
        m_finish[1] = -1;
    }
}

int OtherUser::wait(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (m_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // The pid is spent once reaped; the destructor then skips its kill.
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (clock.elapsed() > ms)
            return -1;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return -1;
}
