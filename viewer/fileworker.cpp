/*
 * Runs a job over a list of paths on one background thread and hands the results back on the
 * thread the worker object belongs to. run() takes paths from m_waiting and collects in m_results,
 * and deliver() empties that list through a queued signal. The mutex guards both lists and the two
 * flags, but is not held while the job or a receiver runs.
 */
#include "fileworker.h"

#include <quenor/reader.h>

CFileWorker::CFileWorker(Job job, QObject* parent) : QThread(parent), m_job(std::move(job)) {
    connect(this, &CFileWorker::resultsWaiting, this, &CFileWorker::deliver, Qt::QueuedConnection);
}

void CFileWorker::deliver() {
    QList<QPair<QString, QVariant>> results;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        results.swap(m_results);
    }
    // Sent without the lock, so a receiver may call request() or prepend().
    for (const auto& r : results)
        emit done(r.first, r.second);
}

CFileWorker::~CFileWorker() {
    stop();
}

// Replaces the paths still waiting. A job in progress and results already made are kept, so paths
// from the list before can still be reported.
void CFileWorker::request(const QStringList& paths) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = paths;
    }
    startIfIdle();
}

void CFileWorker::prepend(const QString& path) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.removeAll(path);
        m_waiting.prepend(path);
    }
    startIfIdle();
}

void CFileWorker::startIfIdle() {
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        // run() clears m_working under the same lock that shows it an empty list, so a path added
        // at that moment is either still taken or starts the thread again.
        idle = !m_working && !m_waiting.isEmpty();
        m_working = m_working || idle;
    }
    // A thread that found nothing more to do may still be on its way out.
    if (idle) {
        // start() does nothing on a thread that is still running, hence the wait.
        wait();
        start(QThread::LowPriority);
    }
}

void CFileWorker::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.clear();
        m_stop = true;
    }
    // Waits for the job in progress, and without the lock, which run() needs in order to finish.
    wait();
    // What was made for the files given before is not handed out any more.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results.clear();
}

int CFileWorker::waiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_waiting.size());
}

void CFileWorker::run() {
    for (;;) {
        QString path;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop || m_waiting.isEmpty()) {
                m_working = false;
                return;
            }
            path = m_waiting.takeFirst();
        }
        const QVariant result = m_job(path);
        if (!result.isValid())
            continue;
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            first = m_results.isEmpty();
            m_results.append({path, result});
        }
        // Only the first result of a batch signals; deliver() takes those added after it as well.
        if (first)
            emit resultsWaiting();
    }
}

QImage makeThumbnail(const QString& path, const QSize& size) {
    quenor::files::VideoDecoder decoder;
    std::string error;
    quenor::files::Picture picture;
    if (!decoder.open(path.toStdString(), 0, error, size.width(), size.height()) || !decoder.seek(0, picture))
        return {};
    // The rows are packed, so the line length is given: 90 pixels take 270 bytes, where QImage
    // would assume 272. The copy is needed because the image otherwise refers to the local
    // picture's buffer.
    return QImage(picture.rgb.data(), picture.width, picture.height, picture.width * 3, QImage::Format_RGB888)
        .copy();
}
