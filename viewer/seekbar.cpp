/*
 * A slider that jumps to a clicked place and paints marks over itself. groove() gives the span the
 * handle's centre can travel, and valueAt() and xOf() both map through it, so clicks and marks
 * agree with the handle on where a value lies.
 */
#include "seekbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

CSeekBar::CSeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setMinimumHeight(22);
}

void CSeekBar::setMarks(const QVector<Mark>& marks) {
    m_marks = marks;
    update();
}

// A 200-pixel bar with a 20-pixel handle gives left 10 and width 180.
QRect CSeekBar::groove() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's centre runs from half its width in to half its width from the end.
    return QRect(handle.width() / 2, 0, std::max(1, width() - handle.width()), height());
}

int CSeekBar::valueAt(int x) const {
    const QRect g = groove();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - g.left(), g.width());
}

int CSeekBar::xOf(int value) const {
    const QRect g = groove();
    return g.left() + QStyle::sliderPositionFromValue(minimum(), maximum(), value, g.width());
}

void CSeekBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && maximum() > minimum()) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        if (!handle.contains(e->pos())) {
            const int v = valueAt(e->pos().x());
            // Moved before the base class sees the press, so that it finds the handle under the
            // pointer and a drag can go on from there. setValue() does not emit sliderMoved while
            // the handle is not held, hence the emit.
            setValue(v);
            emit sliderMoved(v);
        }
    }
    QSlider::mousePressEvent(e);
}

void CSeekBar::paintEvent(QPaintEvent* e) {
    QSlider::paintEvent(e);
    if (m_marks.isEmpty() || maximum() <= minimum())
        return;
    QPainter p(this);
    for (const Mark& m : m_marks) {
        const int x = xOf(m.value);
        p.setPen(QPen(m.impact ? QColor(220, 40, 40) : QColor(240, 150, 0), 3));
        // The middle third stays clear: at height 22 the strokes cover 1 to 7 and 15 to 21.
        p.drawLine(x, 1, x, height() / 3);
        p.drawLine(x, height() - height() / 3, x, height() - 1);
    }
}
