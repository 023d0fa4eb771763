/*
 * Draws one file's acceleration and speed curves over its duration. The setters store their values
 * and ask for a repaint, and paintEvent draws everything anew from the stored copies. xOf and
 * timeOf both work from plot(), so curves, marks and clicks stay in step when the widget is
 * resized.
 */
#include "graphview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr double kAxisG = 2.0;      // the axes' range is -2 g .. 2 g
constexpr double kSpeedTop = 140.0; // km/h at the top

} // namespace

// Marks the step from below the threshold to at or above it. With a threshold of 1.0, ranges of
// 0.2, 1.1, 1.3, 0.4 and 1.0 give two marks, at the second and fifth samples.
QVector<EventMark> impactsOf(const std::vector<quenor::files::GSample>& samples, double thresholdG) {
    QVector<EventMark> marks;
    bool inside = false;
    for (const auto& s : samples) {
        const bool hard = s.range >= thresholdG;
        if (hard && !inside)
            marks.push_back({s.fileSecs, true});
        inside = hard;
    }
    return marks;
}

CGraphView::CGraphView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 140);
}

void CGraphView::setData(const quenor::files::DataTrack& data, double durationSecs,
                         const QVector<EventMark>& marks) {
    m_data = data;
    m_duration = durationSecs;
    m_marks = marks;
    update();
}

void CGraphView::setPositionSecs(double t) {
    m_position = t;
    update();
}

// Leaves 40 pixels on the left for the g labels, 80 on the right for the speed labels and 22 below
// for the seconds. The minimum of 10 keeps the width above zero for the division in timeOf.
QRectF CGraphView::plot() const {
    return QRectF(40, 8, std::max(10, width() - 120), std::max(10, height() - 30));
}

// Without a duration every time falls on the left edge instead of dividing by zero. Times outside
// the file are not clamped here.
double CGraphView::xOf(double t) const {
    const QRectF r = plot();
    return r.left() + (m_duration > 0 ? t / m_duration : 0) * r.width();
}

// The inverse of xOf, held within the file. In a widget 520 wide the plot is 400 wide, so x = 140
// in a 60 s file gives 100 / 400 * 60 = 15 s.
double CGraphView::timeOf(double x) const {
    const QRectF r = plot();
    return std::clamp((x - r.left()) / r.width(), 0.0, 1.0) * m_duration;
}

void CGraphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const QRectF r = plot();
    p.setPen(QColor(220, 220, 220));
    for (double g = -kAxisG; g <= kAxisG; g += 1.0) {
        // Widget y grows downwards, so g is subtracted from the centre: +2 g lies on the top edge
        // and -2 g on the bottom.
        const double y = r.center().y() - g / kAxisG * r.height() / 2;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(Qt::darkGray);
        p.drawText(QRectF(0, y - 8, 36, 16), Qt::AlignRight | Qt::AlignVCenter, tr("%1 g").arg(g));
        // The label changed the pen, so the next grid line needs the light grey back.
        p.setPen(QColor(220, 220, 220));
    }
    // One label per second up to 30 s, then one every 10 s so that they do not run together.
    for (int s = 0; s <= int(m_duration); s += m_duration > 30 ? 10 : 1) {
        p.setPen(Qt::darkGray);
        p.drawText(QRectF(xOf(s) - 20, r.bottom() + 2, 40, 16), Qt::AlignCenter, tr("%1 s").arg(s));
    }
    p.setPen(Qt::gray);
    p.drawRect(r);

    // Draws one axis as a line, with the value picked by the function passed in. Readings beyond 2
    // g either way are flattened onto the edge of the plot.
    auto axis = [&](auto value, const QColor& colour) {
        QPainterPath path;
        bool first = true;
        for (const auto& s : m_data.gsensor) {
            const QPointF pt(xOf(s.fileSecs), r.center().y() - std::clamp(value(s), -kAxisG, kAxisG) /
                                                                   kAxisG * r.height() / 2);
            // The first point must be a move: a line on an empty path would start from the
            // widget's corner.
            first ? path.moveTo(pt) : path.lineTo(pt);
            first = false;
        }
        p.setPen(QPen(colour, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    axis([](const quenor::files::GSample& s) { return s.x; }, QColor(220, 50, 50));
    axis([](const quenor::files::GSample& s) { return s.y; }, QColor(40, 160, 60));
    axis([](const quenor::files::GSample& s) { return s.z; }, QColor(40, 80, 220));

    QPainterPath speed;
    bool first = true;
    for (const auto& g : m_data.gps) {
        // Speed rises from the bottom edge, not the centre: 70 km/h is half way up, and anything
        // above 140 stays at the top.
        const QPointF pt(xOf(g.fileSecs),
                         r.bottom() - std::min(g.speedKmh, kSpeedTop) / kSpeedTop * r.height());
        first ? speed.moveTo(pt) : speed.lineTo(pt);
        first = false;
    }
    p.setPen(QPen(QColor(120, 60, 160), 2, Qt::DashLine));
    p.drawPath(speed);
    p.setPen(QColor(120, 60, 160));
    p.drawText(QRectF(r.right() + 4, r.top(), 76, 16), Qt::AlignLeft, tr("%1 km/h").arg(kSpeedTop));
    p.drawText(QRectF(r.right() + 4, r.bottom() - 16, 76, 16), Qt::AlignLeft, tr("%1 km/h").arg(0));

    for (const EventMark& m : m_marks) {
        const double x = xOf(m.timeSecs);
        p.setPen(QPen(m.impact ? QColor(230, 120, 0) : QColor(200, 0, 0), 2));
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        // The two kinds on lines of their own: an impact and its clip come together.
        p.drawText(QRectF(x + 2, r.top() + (m.impact ? 14 : 0), 60, 14), Qt::AlignLeft,
                   m.impact ? tr("impact") : tr("event"));
    }
    // Drawn after the curves and marks so that it lies over them.
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(xOf(m_position), r.top()), QPointF(xOf(m_position), r.bottom()));
    // Legend.
    int x = int(r.left()) + 4;
    const int y = int(r.bottom()) - 4;
    const std::pair<QString, QColor> legend[] = {{tr("X"), QColor(220, 50, 50)},
                                                 {tr("Y"), QColor(40, 160, 60)},
                                                 {tr("Z"), QColor(40, 80, 220)},
                                                 {tr("speed"), QColor(120, 60, 160)}};
    for (const auto& l : legend) {
        p.setPen(l.second);
        p.drawText(x, y, l.first);
        // Advances by the measured text width, so translated names of another length do not
        // overlap.
        x += p.fontMetrics().horizontalAdvance(l.first) + 10;
    }
}

void CGraphView::mousePressEvent(QMouseEvent* e) {
    // Four pixels of slack on each side make the very start and end easier to hit; timeOf clamps
    // such a click to 0 or the duration.
    if (m_duration > 0 && plot().adjusted(-4, 0, 4, 0).contains(e->localPos()))
        emit seekRequested(timeOf(e->localPos().x()));
}
