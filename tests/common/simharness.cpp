/*
 * Runs the simulation as a child process on a board root folder and talks to it over a local
 * socket. start() lays out files, builds arguments and environment, launches the process and polls
 * until the socket connects; command() then exchanges one line at a time, and stop() asks for a
 * quit, kills if needed and cleans up. Nearly every wait goes through waitFor(), which keeps the
 * event loop turning so that the process and socket objects can make progress. Printed bytes
 * gather in m_output, which both the searches and the clean-up read.
 */
#include "simharness.h"
#include "timescale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// The launcher's two segments (ACC state, button).
constexpr key_t kSegmentKeys[] = {1234, 2018};
// Before scaling: waitFor() multiplies it on slower builds.
constexpr int kQuitGraceMs = 15000;

} // namespace

// m_root starts as the temporary folder, so path() works before start(); this relies on m_dir
// being declared ahead of m_root.
SimHarness::SimHarness() : m_root(m_dir.path()) {
    if (qEnvironmentVariableIntValue("DASHCAM_TEST_KEEP_ROOT") == 1) {
        m_dir.setAutoRemove(false);
        qInfo("SimHarness: keeping %s", qPrintable(m_dir.path()));
    }
    QObject::connect(&m_sim, &QProcess::readyRead, [this] { readOutput(); });
}

SimHarness::~SimHarness() {
    // The process has to end while all members exist: m_output is destroyed before m_sim, and the
    // readyRead handler appends to it.
    stop();
}

bool SimHarness::start(const Options& options) {
    m_error.clear();
    m_root = options.root.isEmpty() ? m_dir.path() : QDir(options.root).absolutePath();
    if (m_root.isEmpty() || !QFileInfo(m_root).isDir()) {
        m_error = QStringLiteral("no temporary folder for the board root");
        return false;
    }
    // The names are joined to the root as plain text, so they need their leading slash.
    for (const auto& file : options.files) {
        const QString real = path(file.first);
        QDir().mkpath(QFileInfo(real).path());
        QFile out(real);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write %1").arg(real);
            return false;
        }
        out.write(file.second);
    }

    QStringList args{QStringLiteral("--root"), root()};
    if (options.withApp)
        args << QStringLiteral("--app") << options.appBinary;
    else
        args << QStringLiteral("--no-app");
    if (options.debug)
        args << QStringLiteral("--debug");
    if (options.accOff)
        args << QStringLiteral("--acc-off");
    args << options.simArguments;
    // Whatever follows "--" is for the application, so it has to come last.
    if (!options.appArguments.isEmpty())
        args << QStringLiteral("--") << options.appArguments;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root());
    // A TestRoot in the same program sets this variable, and the child would otherwise inherit it.
    env.remove(QStringLiteral("DASHCAM_ROOT"));
    // Applied last, so an entry overrides the settings above. Only the first "=" splits: "A=b=c"
    // sets A to "b=c".
    for (const QString& entry : options.environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    m_sim.setProcessEnvironment(env);
    m_sim.setProcessChannelMode(QProcess::MergedChannels);
    m_sim.start(options.simBinary, args);
    if (!m_sim.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(options.simBinary, m_sim.errorString());
        return false;
    }
    const QString socket = path(QStringLiteral("/run/sim.sock"));
    // The condition also holds once the process has ended, so a failed launch does not sit out the
    // 20 seconds. That is why the socket state is checked again afterwards.
    const bool connected = waitFor(
        [&] {
            if (m_sim.state() == QProcess::NotRunning)
                return true;
            if (!QFileInfo::exists(socket))
                return false;
            m_control.connectToServer(socket);
            if (m_control.waitForConnected(200))
                return true;
            // Returns the socket to its unconnected state so that the next poll can try again.
            m_control.abort();
            return false;
        },
        20000);
    if (!connected || m_control.state() != QLocalSocket::ConnectedState) {
        m_error = QStringLiteral("no control socket; output:\n%1").arg(QString::fromLocal8Bit(output()));
        return false;
    }
    return true;
}

bool SimHarness::running() const {
    return m_sim.state() != QProcess::NotRunning;
}

// Without a running process this only drops the socket and reports the last exit, so a second
// call, such as the destructor's, does no harm.
int SimHarness::stop() {
    if (m_sim.state() == QProcess::NotRunning) {
        m_control.abort();
        return m_sim.exitStatus() == QProcess::NormalExit ? m_sim.exitCode() : -1;
    }
    if (m_control.state() == QLocalSocket::ConnectedState)
        command(QStringLiteral("quit"), 5000);
    m_control.abort();
    if (!waitFor([&] { return m_sim.state() == QProcess::NotRunning; }, kQuitGraceMs)) {
        m_sim.kill();
        m_sim.waitForFinished(int(timescale::scaledWait(5000)));
    }
    // Collects the last bytes before removeHostSegments(), which decides by searching m_output.
    readOutput();
    QFile::remove(path(QStringLiteral("/run/sim.sock")));
    removeHostSegments();
    return m_sim.exitStatus() == QProcess::NormalExit ? m_sim.exitCode() : -1;
}

void SimHarness::removeHostSegments() {
    // With an IPC namespace of its own the segments ended with the simulation.
    if (!m_output.contains("no IPC namespace of its own"))
        return;
    for (key_t key : kSegmentKeys) {
        // Without IPC_CREAT this only looks the segment up; a missing one gives -1 and is skipped.
        const int id = shmget(key, 0, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
}

// The wait also ends when the connection drops. canReadLine() is then asked again, because a
// complete answer may already be buffered when the other side closes, as can happen after "quit".
QString SimHarness::command(const QString& line, int timeoutMs) {
    if (m_control.state() != QLocalSocket::ConnectedState)
        return QStringLiteral("(no answer)");
    m_control.write(line.toUtf8() + '\n');
    m_control.flush();
    if (!waitFor([&] { return m_control.canReadLine() || m_control.state() != QLocalSocket::ConnectedState; },
                 timeoutMs) ||
        !m_control.canReadLine())
        return QStringLiteral("(no answer)");
    return QString::fromUtf8(m_control.readLine()).trimmed();
}

// start() does not clear m_output, so byte offsets stay valid across a restart of the same
// harness.
void SimHarness::readOutput() {
    m_output += m_sim.readAll();
}

QByteArray SimHarness::output() {
    readOutput();
    return m_output;
}

bool SimHarness::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    // The limits are for the normal build on the machine's own processor; a
    // sanitizer build or the emulated board build runs both programs several
    // times slower and waits as many times longer.
    return QTest::qWaitFor(condition, int(timescale::scaledWait(timeoutMs)));
}

// To match only text printed after some action, pass the size of output() taken before it as
// `from`.
bool SimHarness::waitForOutput(const QByteArray& text, int timeoutMs, int from) {
    return waitFor([&] { return output().indexOf(text, from) >= 0; }, timeoutMs);
}

QStringList SimHarness::files(const QString& folder, const QString& filter) const {
    return QDir(path(folder)).entryList({filter}, QDir::Files, QDir::Name);
}

// The result of the wait is dropped: after a timeout the list may hold fewer than `count` names,
// so callers check its size.
QStringList SimHarness::waitForFiles(const QString& folder, const QString& filter, int count, int timeoutMs) {
    waitFor([&] { return files(folder, filter).size() >= count; }, timeoutMs);
    return files(folder, filter);
}
