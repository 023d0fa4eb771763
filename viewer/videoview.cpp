/*
 * Paints one or two camera pictures into a widget and builds a still of the same arrangement. The
 * setters store state and request a repaint, which reaches draw() through paintEvent(). draw()
 * takes its target size as a parameter, so currentFrame() can reuse it off screen for the inset
 * layout. A missing rear picture makes every layout fall back to the front one.
 */
#include "videoview.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// Largest centred rectangle of the picture's shape inside the room: 1920x1080 in 638x720 gives
// 638x358, 181 pixels down. An empty picture has no shape to keep, so it gets the whole room.
QRect fitted(const QSize& picture, const QRect& room) {
    if (picture.isEmpty())
        return room;
    const QSize s = picture.scaled(room.size(), Qt::KeepAspectRatio);
    return QRect(room.x() + (room.width() - s.width()) / 2, room.y() + (room.height() - s.height()) / 2,
                 s.width(), s.height());
}

} // namespace

CVideoView::CVideoView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CVideoView::setPictures(const QImage& front, const QImage& rear) {
    m_front = front;
    m_rear = rear;
    update();
}

void CVideoView::setLayoutMode(Layout layout) {
    m_layout = layout;
    update();
}

void CVideoView::setSwapped(bool swapped) {
    m_swapped = swapped;
    update();
}

void CVideoView::draw(QPainter& p, const QSize& size) const {
    p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_layout == Layout::FrontOnly || m_layout == Layout::RearOnly) {
        const QImage& one = m_layout == Layout::RearOnly && !m_rear.isNull() ? m_rear : m_front;
        p.drawImage(fitted(one.size(), QRect(QPoint(0, 0), size)), one);
        return;
    }
    // The swap counts only while there is a rear picture; otherwise the front stays first and
    // second is null, which the next check relies on.
    const QImage& first = m_swapped && !m_rear.isNull() ? m_rear : m_front;
    const QImage& second = m_swapped && !m_rear.isNull() ? m_front : m_rear;
    if (second.isNull()) {
        p.drawImage(fitted(first.size(), QRect(QPoint(0, 0), size)), first);
        return;
    }
    if (m_layout == Layout::SideBySide) {
        // Leaves a 4 pixel black gap: at width 1280 the halves cover 0 to 637 and 642 to 1279.
        const int half = size.width() / 2;
        p.drawImage(fitted(first.size(), QRect(0, 0, half - 2, size.height())), first);
        p.drawImage(fitted(second.size(), QRect(half + 2, 0, size.width() - half - 2, size.height())),
                    second);
        return;
    }
    const QRect main = fitted(first.size(), QRect(QPoint(0, 0), size));
    p.drawImage(main, first);
    // Placed relative to the fitted main picture, not the widget, so the inset stays off the black
    // bars.
    const QRect inset = fitted(second.size(), QRect(main.right() - main.width() / 3 - 8,
                                                    main.bottom() - main.height() / 3 - 8, main.width() / 3,
                                                    main.height() / 3));
    p.drawImage(inset, second);
    p.setPen(QPen(Qt::white, 2));
    p.drawRect(inset);
}

void CVideoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p, size());
}

void CVideoView::mousePressEvent(QMouseEvent* e) {
    // In a single-camera layout the click still flips the flag, which shows once two pictures are
    // drawn again.
    if (e->button() == Qt::LeftButton && !m_rear.isNull())
        setSwapped(!m_swapped);
}

QImage CVideoView::currentFrame() const {
    // The still of the frame: the pictures at the size they were recorded.
    if (m_layout == Layout::FrontOnly || (m_layout == Layout::RearOnly && m_rear.isNull()))
        return m_front;
    if (m_layout == Layout::RearOnly)
        return m_rear;
    if (m_rear.isNull() || m_layout == Layout::Inset) {
        const QImage& first = m_swapped && !m_rear.isNull() ? m_rear : m_front;
        if (m_rear.isNull())
            return first;
        // With the canvas at the first picture's size, draw() fits it unscaled; its black fill
        // also initialises the pixels.
        QImage out(first.size(), QImage::Format_RGB888);
        QPainter p(&out);
        draw(p, out.size());
        return out;
    }
    // Side by side is composed here rather than by draw(), to keep both pictures unscaled and
    // without the gap; black fills below the shorter one.
    QImage out(m_front.width() + m_rear.width(), std::max(m_front.height(), m_rear.height()),
               QImage::Format_RGB888);
    out.fill(Qt::black);
    QPainter p(&out);
    const QImage& a = m_swapped ? m_rear : m_front;
    const QImage& b = m_swapped ? m_front : m_rear;
    p.drawImage(0, 0, a);
    p.drawImage(a.width(), 0, b);
    return out;
}
