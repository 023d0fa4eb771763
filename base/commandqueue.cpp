#include "base/commandqueue.h"

#include "base/boardroot.h"

#include <QProcess>
#include <QThread>
#include <QTimer>

namespace {

// What a command still running when the queue goes is given to end.
constexpr int kEndGraceMs = 2000;

} // namespace

CommandQueue::CommandQueue(QObject* parent) : QObject(parent) {}

CommandQueue::~CommandQueue() {
    if (m_pProcess && m_pProcess->state() != QProcess::NotRunning) {
        m_pProcess->disconnect(this);
        m_pProcess->waitForFinished(kEndGraceMs);
    }
    for (const Entry& entry : qAsConst(m_Waiting))
        boardroot::run(entry.commandLine);
    for (const auto& delayed : qAsConst(m_Delayed))
        boardroot::run(delayed.second);
}

void CommandQueue::run(const QString& commandLine, QObject* context, Done done) {
    Entry entry{commandLine, QPointer<QObject>(context), context != nullptr, std::move(done)};
    if (QThread::currentThread() == thread()) {
        enqueue(std::move(entry));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, entry = std::move(entry)]() mutable { enqueue(std::move(entry)); }, Qt::QueuedConnection);
}

void CommandQueue::runAfter(int delayMs, const QString& commandLine) {
    QMetaObject::invokeMethod(
        this,
        [this, delayMs, commandLine] {
            auto* timer = new QTimer(this);
            timer->setSingleShot(true);
            m_Delayed.append(qMakePair(static_cast<QObject*>(timer), commandLine));
            connect(timer, &QTimer::timeout, this, [this, timer] {
                for (int i = 0; i < m_Delayed.size(); ++i) {
                    if (m_Delayed.at(i).first != timer)
                        continue;
                    const QString line = m_Delayed.takeAt(i).second;
                    timer->deleteLater();
                    enqueue(Entry{line, {}, false, {}});
                    return;
                }
            });
            timer->start(qMax(0, delayMs));
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

bool CommandQueue::isIdle() const {
    return !m_bRunning && m_Waiting.isEmpty() && m_Delayed.isEmpty();
}

void CommandQueue::enqueue(Entry entry) {
    m_Waiting.enqueue(std::move(entry));
    if (!m_bRunning)
        startNext();
}

void CommandQueue::startNext() {
    // A completion may have queued and started the next one already.
    while (!m_bRunning && !m_Waiting.isEmpty()) {
        m_Running = m_Waiting.dequeue();
        m_bRunning = true;
        QString program;
        QStringList arguments;
        if (!boardroot::resolve(m_Running.commandLine, program, arguments)) {
            complete(-1);
            continue;
        }
        if (!m_pProcess) {
            m_pProcess = new QProcess(this);
            // The commands' output goes where the application's does.
            m_pProcess->setProcessChannelMode(QProcess::ForwardedChannels);
            m_pProcess->setInputChannelMode(QProcess::ForwardedInputChannel);
            connect(m_pProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                    [this](int code, QProcess::ExitStatus status) {
                        complete(status == QProcess::NormalExit ? code : -1);
                        startNext();
                    });
            connect(m_pProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
                // A program that never started gives no finished(). The
                // error may come from inside start(): the next command
                // starts from the event loop, not inside it.
                if (error != QProcess::FailedToStart || !m_bRunning)
                    return;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        complete(-1);
                        startNext();
                    },
                    Qt::QueuedConnection);
            });
        }
        m_pProcess->start(program, arguments);
    }
}

// Hands the running command's status to its completion; emits idle() when
// nothing is waiting behind it.
void CommandQueue::complete(int status) {
    Entry entry = std::move(m_Running);
    m_Running = Entry{};
    m_bRunning = false;
    emit finished(entry.commandLine, status);
    if (entry.done && (!entry.hasContext || entry.context))
        entry.done(status);
    if (isIdle())
        emit idle();
}
