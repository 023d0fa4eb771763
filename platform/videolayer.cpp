#include "platform/videolayer.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>

#include <quenor/quenor.h>

namespace platform {

VideoLayerWidget::VideoLayerWidget(QWidget* parent) : QWidget(parent), m_frame(480, 320, QImage::Format_RGB888) {
    m_frame.fill(Qt::black);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Called on the library's threads: copy the frame and hand it over to the
    // GUI thread; the queued call is dropped if the widget is gone by then.
    quenor::ui::setVideoLayerSink([this](const quenor::ui::VideoLayerFrame& f) {
        if (!f.rgb || f.width <= 0 || f.height <= 0 || f.stride < f.width * 3)
            return;
        QImage copy = QImage(f.rgb, f.width, f.height, f.stride, QImage::Format_RGB888).copy();
        {
            QMutexLocker lock(&m_countMutex);
            ++m_received;
        }
        QMetaObject::invokeMethod(this, [this, copy] { showFrame(copy); }, Qt::QueuedConnection);
    });
}

VideoLayerWidget::~VideoLayerWidget() {
    // Returns only when no call of the sink is in progress.
    quenor::ui::setVideoLayerSink(nullptr);
}

quint64 VideoLayerWidget::framesReceived() const {
    QMutexLocker lock(&m_countMutex);
    return m_received;
}

void VideoLayerWidget::showFrame(const QImage& frame) {
    m_frame = frame;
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
