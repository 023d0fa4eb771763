/*
 * Draws a file's G-sensor axes, speed, event marks and play position over one time axis, and turns
 * a click into a request to seek. The setters store their values and ask for a repaint, and
 * paintEvent() works the whole picture out again from them. Drawing and clicks both go by the
 * frame from plot(), through xOf() and timeOf(), so that a click lands on the time drawn under it.
 */
#include "graphview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kAxisG = 2.0;       // the axes' range is -2 g .. 2 g
constexpr double kSpeedTick = 20.0;  // a speed tick every 20 km/h (or mph)
constexpr double kSpeedLeast = 140.0; // the speed axis reaches at least this high
constexpr double kKmhPerMph = 1.609344;

// A step of the time axis whose labels do not run into each other.
double timeStep(double duration, double width, double labelWidth) {
    // The first step that gives a label one and a half times its width is taken. With 60 s on 600
    // pixels and labels 40 wide, 60 pixels are needed: a step of 5 s gives 50, a step of 10 s
    // gives 100, so it is 10.
    for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (duration <= 0 || width / (duration / step) >= labelWidth * 1.5)
            return step;
    return 1200.0;
}

} // namespace

double speedIn(double kmh, bool mph) {
    return mph ? kmh / kKmhPerMph : kmh;
}

// A mark is set only where the range rises to the threshold. At a threshold of 1.0 the ranges 0.4,
// 1.2, 1.5, 0.3, 1.1 give two marks, at the second and the fifth sample.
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

void CGraphView::setSpeedInMph(bool mph) {
    m_mph = mph;
    update();
}

// The top is found in the unit shown, so the least value of 140 holds for km/h and mph alike.
double CGraphView::speedTop() const {
    double top = kSpeedLeast;
    for (const auto& g : m_data.gps)
        top = std::max(top, speedIn(g.speedKmh, m_mph));
    // Rounded up to a whole tick: 151 becomes 160, and 160 stays 160.
    return std::ceil(top / kSpeedTick) * kSpeedTick;
}

void CGraphView::setPositionSecs(double t) {
    m_position = t;
    update();
}

QRectF CGraphView::plot() const {
    const QFontMetrics fm(font());
    const double left = fm.horizontalAdvance(tr("%1 g").arg(-2)) + 8;
    const double right = fm.horizontalAdvance(tr("%1 km/h").arg(888)) + 8;
    const double line = fm.height();
    // At least 10 pixels each way, so that timeOf() does not divide by zero in a tiny widget.
    return QRectF(left, line / 2 + 2, std::max(10.0, width() - left - right),
                  std::max(10.0, height() - line * 1.5 - 8));
}

double CGraphView::xOf(double t) const {
    const QRectF r = plot();
    // Without a duration, as before the first setData(), times fall on the left edge.
    return r.left() + (m_duration > 0 ? t / m_duration : 0) * r.width();
}

double CGraphView::timeOf(double x) const {
    const QRectF r = plot();
    // An x beside the frame gives the start or the end of the file.
    return std::clamp((x - r.left()) / r.width(), 0.0, 1.0) * m_duration;
}

void CGraphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const QRectF r = plot();
    const QFontMetrics fm(font());
    const double line = fm.height();
    p.setPen(QColor(220, 220, 220));
    for (double g = -kAxisG; g <= kAxisG; g += 1.0) {
        const double y = r.center().y() - g / kAxisG * r.height() / 2;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(Qt::darkGray);
        p.drawText(QRectF(0, y - line / 2, r.left() - 4, line), Qt::AlignRight | Qt::AlignVCenter,
                   tr("%1 g").arg(g));
        p.setPen(QColor(220, 220, 220));
    }
    const double label = fm.horizontalAdvance(tr("%1 s").arg(int(m_duration)));
    const double step = timeStep(m_duration, r.width(), label);
    // The small slack keeps the last label when the duration is a rounding error short of it.
    for (double s = 0; s <= m_duration + 1e-9; s += step) {
        p.setPen(Qt::darkGray);
        p.drawText(QRectF(xOf(s) - label, r.bottom() + 2, 2 * label, line), Qt::AlignCenter,
                   tr("%1 s").arg(s));
    }
    // The speed axis on the right: a tick every 20 km/h (or mph).
    const double top = speedTop();
    const QString unit = m_mph ? tr("%1 mph") : tr("%1 km/h");
    p.setPen(QColor(120, 60, 160));
    // Ticks are spread to whole multiples of 20 when the labels would be too close. With a top of
    // 160, a height of 100 and lines of 15, about 5.6 labels fit for 8 ticks, so there is one
    // every 40.
    const double every = std::max(kSpeedTick, std::ceil(top / kSpeedTick / std::max(1.0, r.height() / (line * 1.2))) * kSpeedTick);
    for (double v = 0; v <= top + 1e-9; v += every) {
        const double y = r.bottom() - v / top * r.height();
        p.drawLine(QPointF(r.right(), y), QPointF(r.right() + 4, y));
        p.drawText(QRectF(r.right() + 6, y - line / 2, width() - r.right() - 6, line), Qt::AlignLeft | Qt::AlignVCenter,
                   unit.arg(v));
    }
    p.setPen(Qt::gray);
    p.drawRect(r);
    // Nothing of the data past the frame.
    p.setClipRect(r.adjusted(-1, -1, 1, 1));

    auto axis = [&](auto value, const QColor& colour) {
        QPainterPath path;
        bool first = true;
        for (const auto& s : m_data.gsensor) {
            // Values beyond 2 g run along the frame's edge instead of leaving it.
            const QPointF pt(xOf(s.fileSecs), r.center().y() - std::clamp(value(s), -kAxisG, kAxisG) /
                                                                   kAxisG * r.height() / 2);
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
        const QPointF pt(xOf(g.fileSecs), r.bottom() - speedIn(g.speedKmh, m_mph) / top * r.height());
        first ? speed.moveTo(pt) : speed.lineTo(pt);
        first = false;
    }
    p.setPen(QPen(QColor(120, 60, 160), 2, Qt::DashLine));
    p.drawPath(speed);

    for (const EventMark& m : m_marks) {
        // A mark outside the file's time has no place on the axis.
        if (m.timeSecs < 0 || m.timeSecs > m_duration)
            continue;
        const double x = xOf(m.timeSecs);
        p.setPen(QPen(m.impact ? QColor(230, 120, 0) : QColor(200, 0, 0), 2));
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        // The two kinds on lines of their own: an impact and its clip come together.
        const QString text = m.impact ? tr("impact") : tr("event");
        p.drawText(QRectF(x + 3, r.top() + (m.impact ? line : 0), fm.horizontalAdvance(text) + 4, line),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(xOf(m_position), r.top()), QPointF(xOf(m_position), r.bottom()));
    // Legend.
    p.setClipping(false);
    int x = int(r.left()) + 4;
    const int y = int(r.bottom()) - 4;
    const std::pair<QString, QColor> legend[] = {{tr("X"), QColor(220, 50, 50)},
                                                 {tr("Y"), QColor(40, 160, 60)},
                                                 {tr("Z"), QColor(40, 80, 220)},
                                                 {tr("speed"), QColor(120, 60, 160)}};
    for (const auto& l : legend) {
        p.setPen(l.second);
        p.drawText(x, y, l.first);
        x += p.fontMetrics().horizontalAdvance(l.first) + 10;
    }
}

// Four pixels beside the frame count as well, so that the very start and end are easy to hit;
// timeOf() brings them back into range. With no duration there is nothing to seek in.
void CGraphView::mousePressEvent(QMouseEvent* e) {
    if (m_duration > 0 && plot().adjusted(-4, 0, 4, 0).contains(e->localPos()))
        emit seekRequested(timeOf(e->localPos().x()));
}
