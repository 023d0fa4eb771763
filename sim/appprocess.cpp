#include "sim/appprocess.h"

#include <QDir>

namespace sim {

namespace {
// The application closes its recording on SIGTERM within its own bound of a
// few seconds; only after this is it killed.
constexpr int kStopGraceMs = 10000;
} // namespace

AppProcess::AppProcess(const QString& program, const QString& root, QObject* parent)
    : QObject(parent), m_program(program), m_root(root) {
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                const bool byItself =
                    m_state == State::Running && !m_stopping && status == QProcess::NormalExit;
                if (m_state == State::Running)
                    m_state = State::Stopped;
                emit finished(code);
                if (byItself)
                    emit endedByItself(code);
            });
}

bool AppProcess::start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DASHCAM_ROOT"), m_root);
    // Local socket names resolve in the temporary folder: a run of its own
    // keeps side-by-side simulations apart.
    const QString tmp = m_root + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    m_process.setProcessEnvironment(env);
    m_process.start(m_program, m_arguments);
    if (!m_process.waitForStarted())
        return false;
    m_state = State::Running;
    return true;
}

void AppProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_stopping = true;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopGraceMs)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    m_stopping = false;
}

QString AppProcess::stateName() const {
    switch (m_state) {
    case State::Running:
        return QStringLiteral("running");
    case State::Rebooting:
        return QStringLiteral("rebooting");
    case State::PoweredOff:
        return QStringLiteral("powered-off");
    case State::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

qint64 AppProcess::pid() const {
    return m_process.processId();
}

} // namespace sim
