#include "platform/videolayer.h"

#include <QMetaObject>
#include <QPainter>

#include <quenor/quenor.h>

namespace platform {

VideoLayerWidget::VideoLayerWidget(QWidget* parent)
    : QWidget(parent), m_frame(480, 320, QImage::Format_RGB888) {
    m_frame.fill(Qt::black);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Called on the library's threads: copy the frame into the hand-over box
    // under its lock; one queued call at a time wakes the GUI thread to take
    // it, so frames that come faster than the GUI shows them replace each
    // other instead of queueing up. The call is dropped if the widget is gone
    // by then.
    quenor::ui::setVideoLayerSink([this](const quenor::ui::VideoLayerFrame& f) {
        if (!f.rgb || f.width <= 0 || f.height <= 0 || f.stride < f.width * 3)
            return;
        QImage copy = QImage(f.rgb, f.width, f.height, f.stride, QImage::Format_RGB888).copy();
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_boxMutex);
            ++m_received;
            m_pending = std::move(copy);
            wake = !m_wakePosted;
            m_wakePosted = true;
        }
        if (wake)
            QMetaObject::invokeMethod(this, "takeFrame", Qt::QueuedConnection);
    });
}

VideoLayerWidget::~VideoLayerWidget() {
    // Returns only when no call of the sink is in progress.
    quenor::ui::setVideoLayerSink(nullptr);
}

quint64 VideoLayerWidget::framesReceived() const {
    std::lock_guard<std::mutex> lock(m_boxMutex);
    return m_received;
}

void VideoLayerWidget::takeFrame() {
    {
        std::lock_guard<std::mutex> lock(m_boxMutex);
        m_frame = std::move(m_pending);
        m_pending = QImage();
        m_wakePosted = false;
    }
    update();
    emit frameShown();
}

void VideoLayerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_frame.size() == size())
        painter.drawImage(0, 0, m_frame);
    else
        painter.drawImage(rect(), m_frame);
}

} // namespace platform
