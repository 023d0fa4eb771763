/*
 * A worker thread takes paths from a queue, decodes the first front picture of each and signals
 * the result. The queue and both flags are shared under one mutex, and the thread ends when the
 * queue runs dry, to be started again by the next request.
 */
#include "thumbnailer.h"

#include <quenor/reader.h>

namespace {

const QSize kThumbnail(96, 54);

} // namespace

CThumbnailer::CThumbnailer(QObject* parent) : QThread(parent) {}

CThumbnailer::~CThumbnailer() {
    // Must happen here, while the members run() uses still exist; QThread also must not be
    // destroyed while running.
    stop();
}

void CThumbnailer::request(const QStringList& paths) {
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = paths;
        m_stop = false;
        idle = !m_working && !paths.isEmpty();
        m_working = m_working || idle;
    }
    // A thread that found nothing more to do may still be on its way out.
    if (idle) {
        // start() does nothing on a thread that is still running, so the old run has to finish
        // first.
        wait();
        start(QThread::LowPriority);
    }
}

void CThumbnailer::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.clear();
        m_stop = true;
    }
    // Blocks until the thumbnail in progress is done, as decoding is not interrupted.
    wait();
}

QImage CThumbnailer::make(const QString& path, const QSize& size) {
    quenor::files::VideoDecoder decoder;
    std::string error;
    quenor::files::Picture picture;
    if (!decoder.open(path.toStdString(), 0, error, size.width(), size.height()) || !decoder.seek(0, picture))
        return {};
    return QImage(picture.rgb.data(), picture.width, picture.height, picture.width * 3, QImage::Format_RGB888)
        .copy();
}

void CThumbnailer::run() {
    for (;;) {
        QString path;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop || m_waiting.isEmpty()) {
                // Cleared under the lock that found the queue empty, so a request either is seen
                // by this run or starts a new one.
                m_working = false;
                return;
            }
            path = m_waiting.takeFirst();
        }
        const QImage image = make(path, kThumbnail);
        if (!image.isNull())
            emit thumbnailReady(path, image);
    }
}
