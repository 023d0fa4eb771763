#include "app/stopsignals.h"

#include "base/trace.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end for the handler; -1 while no instance is armed.
volatile sig_atomic_t g_nWriteFd = -1;

const int kSignals[] = {SIGTERM, SIGINT};

extern "C" void onStopSignal(int signo) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = g_nWriteFd;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signo);
        // A full pipe already holds a request; losing this one changes nothing.
        [[maybe_unused]] const ssize_t n = ::write(fd, &number, 1);
    }
    errno = saved;
}

void setHandler(int signo, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signo, &action, nullptr);
}

} // namespace

CStopSignals::CStopSignals(QObject* parent) : QObject(parent) {
    if (g_nWriteFd >= 0 || ::pipe2(m_nPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        cDebug(31, "CStopSignals: no pipe, signals keep their default action");
        m_nPipe[0] = m_nPipe[1] = -1;
        return;
    }
    m_pNotifier = new QSocketNotifier(m_nPipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CStopSignals::ReadPipe);
    g_nWriteFd = m_nPipe[1];
    for (int signo : kSignals)
        setHandler(signo, onStopSignal);
}

CStopSignals::~CStopSignals() {
    if (!m_pNotifier)
        return;
    for (int signo : kSignals)
        setHandler(signo, SIG_DFL);
    g_nWriteFd = -1;
    ::close(m_nPipe[0]);
    ::close(m_nPipe[1]);
}

void CStopSignals::ReadPipe() {
    unsigned char number = 0;
    // The pipe does not block, so the loop ends once it is empty.
    while (::read(m_nPipe[0], &number, 1) == 1)
        emit Received(int(number));
}
