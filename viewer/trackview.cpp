/*
 * Draws a GPS track over map tiles, coloured by speed, and turns clicks near it into seek
 * requests. setTrack() projects the points into m_world, where the whole world is 1 wide; m_centre
 * is the place at the middle of the widget and m_scale the pixels per unit. fit() sets both from
 * the track. Zooming and panning change them and set m_userView, which keeps a resize or a new
 * track from fitting again until a double-click or an empty track clears it. Painting and
 * seekNear() share toWidget(), so a click is measured against what is drawn.
 */
#include "trackview.h"

#include <QDir>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kEarthCircumference = 40075016.686; // metres at the equator
constexpr int kTileSize = 256;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLegendTopKmh = 120.0; // the reddest speed
constexpr int kPanSlop = 4;             // pixels a press may move and still be a click

} // namespace

// The points must be in time order. Times outside the track give its first or last point; an empty
// track returns false and leaves `at` alone.
bool positionAt(const QVector<TrackPoint>& track, double t, TrackPoint& at) {
    if (track.isEmpty())
        return false;
    if (t <= track.front().timeSecs) {
        at = track.front();
        return true;
    }
    if (t >= track.back().timeSecs) {
        at = track.back();
        return true;
    }
    // Here t lies strictly between the ends, so `it` is neither begin() nor end() and it - 1
    // exists. With points at 10 s and 12 s, t = 10.5 gives k = 0.25, and speeds of 40 and 60 give
    // 45.
    auto it = std::upper_bound(track.begin(), track.end(), t,
                               [](double v, const TrackPoint& p) { return v < p.timeSecs; });
    const TrackPoint& b = *it;
    const TrackPoint& a = *(it - 1);
    const double k = b.timeSecs > a.timeSecs ? (t - a.timeSecs) / (b.timeSecs - a.timeSecs) : 0;
    at.timeSecs = t;
    at.lat = a.lat + (b.lat - a.lat) * k;
    at.lon = a.lon + (b.lon - a.lon) * k;
    at.speedKmh = a.speedKmh + (b.speedKmh - a.speedKmh) * k;
    return true;
}

// Web Mercator on a unit square: x grows from 0 in the west to 1 in the east, y from 0 in the
// north to 1 in the south, and latitude 0, longitude 0 lands on (0.5, 0.5). The latitude limit
// keeps the logarithm finite at the poles.
QPointF mercator(double lat, double lon) {
    const double s = std::sin(std::clamp(lat, -85.0511, 85.0511) * kPi / 180);
    return {(lon + 180) / 360, 0.5 - std::log((1 + s) / (1 - s)) / (4 * kPi)};
}

QColor speedColour(double kmh) {
    // Hue 1/3 is green and 0 is red, so 60 km/h comes out yellow and speeds above 120 stay red.
    const double k = std::clamp(kmh / 120.0, 0.0, 1.0);
    return QColor::fromHsvF((1 - k) / 3, 0.9, 0.85);
}

// Finds the longest 1, 2 or 5 times a power of ten that fits: for 370 the power is 100, 500 is too
// long, so 200 is returned.
double roundScaleLength(double metres) {
    if (metres <= 0)
        return 0;
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * power <= metres)
            return m * power;
    return power;
}

CTrackView::CTrackView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 150);
}

void CTrackView::setTrack(const QVector<TrackPoint>& track) {
    m_track = track;
    m_world.clear();
    for (const TrackPoint& p : m_track)
        m_world.push_back(mercator(p.lat, p.lon));
    // An empty track drops the user's view, so the next track is fitted afresh.
    if (!m_userView || m_track.isEmpty()) {
        m_userView = false;
        fit();
    }
    update();
}

void CTrackView::setPositionSecs(double t) {
    m_position = t;
    update();
}

bool CTrackView::setTileFolder(const QString& folder, QString* error) {
    const bool ok = m_tiles.open(folder, error);
    // A failed open has already closed the old tiles, so the repaint is due either way.
    update();
    return ok;
}

void CTrackView::setEventTimes(const QVector<double>& timesSecs) {
    m_events = timesSecs;
    update();
}

void CTrackView::setSpeedInMph(bool mph) {
    m_mph = mph;
    update();
}

void CTrackView::zoomAt(const QPointF& at, double factor) {
    if (m_world.isEmpty())
        return;
    const QPointF half(width() / 2.0, height() / 2.0);
    // The place under the pointer, taken at the old scale; the centre is then solved so that it
    // stays there. A point 100 pixels right of the middle is 0.1 away at scale 1000 and 0.05 at
    // 2000, so doubling moves the centre right by 0.05.
    const QPointF world = m_centre + (at - half) / m_scale;
    // From the whole world in the view to a few metres across it.
    const double least = std::min(width(), height()) / 2.0, most = 4e8;
    // Clamped before the centre is worked out, so the map does not slide when a limit is reached.
    m_scale = std::clamp(m_scale * factor, least, most);
    m_centre = world - (at - half) / m_scale;
    m_userView = true;
    update();
}

void CTrackView::fit() {
    if (m_world.isEmpty())
        return;
    double x0 = m_world[0].x(), x1 = x0, y0 = m_world[0].y(), y1 = y0;
    for (const QPointF& w : m_world) {
        x0 = std::min(x0, w.x());
        x1 = std::max(x1, w.x());
        y0 = std::min(y0, w.y());
        y1 = std::max(y1, w.y());
    }
    m_centre = QPointF((x0 + x1) / 2, (y0 + y1) / 2);
    // A track that stands still is shown about 200 m across.
    const double minSpan = 200.0 / kEarthCircumference;
    // The least span also avoids a division by zero when the points coincide.
    const double spanX = std::max(x1 - x0, minSpan), spanY = std::max(y1 - y0, minSpan);
    // The tighter direction decides, with at least 20 pixels left free on each side.
    m_scale = std::min((width() - 40) / spanX, (height() - 40) / spanY);
}

QPointF CTrackView::toWidget(double lat, double lon) const {
    const QPointF w = mercator(lat, lon);
    return QPointF(width() / 2.0 + (w.x() - m_centre.x()) * m_scale,
                   height() / 2.0 + (w.y() - m_centre.y()) * m_scale);
}

void CTrackView::drawTiles(QPainter& p) {
    if (!m_tiles.isOpen())
        return;
    // The zoom whose tiles are drawn closest to their own size.
    const int z = std::clamp(int(std::lround(std::log2(m_scale / kTileSize))), 0, 19);
    // At scale 3000, log2(3000 / 256) is about 3.55, so z is 4: 16 tiles a side, each drawn 187.5
    // pixels wide.
    const double n = std::pow(2.0, z);
    const double tilePixels = m_scale / n;
    const QPointF topLeft = m_centre - QPointF(width() / 2.0 / m_scale, height() / 2.0 / m_scale);
    const int tx0 = int(std::floor(topLeft.x() * n)), ty0 = int(std::floor(topLeft.y() * n));
    const int tx1 = int(std::floor((topLeft.x() + width() / m_scale) * n));
    const int ty1 = int(std::floor((topLeft.y() + height() / m_scale) * n));
    // The view can reach past the edges of the world, where there are no tiles to ask for.
    for (int ty = std::max(0, ty0); ty <= std::min(int(n) - 1, ty1); ++ty)
        for (int tx = std::max(0, tx0); tx <= std::min(int(n) - 1, tx1); ++tx) {
            const QImage tile = m_tiles.tile(z, tx, ty);
            if (tile.isNull())
                continue;
            const QRectF target(width() / 2.0 + (tx / n - m_centre.x()) * m_scale,
                                height() / 2.0 + (ty / n - m_centre.y()) * m_scale, tilePixels, tilePixels);
            p.drawImage(target, tile);
        }
}

void CTrackView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(236, 236, 228));
    if (m_track.isEmpty()) {
        p.setPen(Qt::darkGray);
        p.drawText(rect(), Qt::AlignCenter, tr("No GPS track in this recording"));
        return;
    }
    drawTiles(p);
    for (int i = 1; i < m_track.size(); ++i) {
        p.setPen(QPen(speedColour(m_track[i].speedKmh), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(toWidget(m_track[i - 1].lat, m_track[i - 1].lon),
                   toWidget(m_track[i].lat, m_track[i].lon));
    }
    drawPins(p);
    TrackPoint at;
    if (positionAt(m_track, m_position, at)) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(30, 90, 220));
        p.drawEllipse(toWidget(at.lat, at.lon), 7, 7);
    }
    // Scale bar: metres per pixel at the track's latitude.
    TrackPoint mid;
    positionAt(m_track, (m_track.front().timeSecs + m_track.back().timeSecs) / 2, mid);
    // Mercator stretches by 1 / cos(latitude), so at 60 degrees a pixel covers half the metres it
    // does at the equator. At 1 m per pixel, a widget 600 pixels wide allows 150 m, and the bar
    // becomes 100 m, 100 pixels long.
    const double metresPerPixel = kEarthCircumference * std::cos(mid.lat * kPi / 180) / m_scale;
    const double length = roundScaleLength(metresPerPixel * width() / 4);
    const double pixels = length / metresPerPixel;
    const QPointF bar(12, height() - 14);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(bar, bar + QPointF(pixels, 0));
    p.drawLine(bar, bar + QPointF(0, -6));
    p.drawLine(bar + QPointF(pixels, 0), bar + QPointF(pixels, -6));
    const QString label = length >= 1000 ? tr("%1 km").arg(length / 1000) : tr("%1 m").arg(length);
    p.drawText(bar + QPointF(4, -6), label);
    // North arrow.
    const QPointF tip(width() - 20, 12);
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(7, 20));
    arrow.lineTo(tip + QPointF(0, 15));
    arrow.lineTo(tip + QPointF(-7, 20));
    arrow.closeSubpath();
    p.setBrush(Qt::black);
    p.drawPath(arrow);
    p.drawText(QRectF(tip.x() - 10, tip.y() + 20, 20, 16), Qt::AlignCenter, tr("N"));
    drawLegend(p);
}

void CTrackView::drawPins(QPainter& p) {
    auto pin = [&](double t, const QColor& colour, const QString& letter) {
        TrackPoint at;
        if (!positionAt(m_track, t, at))
            return;
        const QPointF tip = toWidget(at.lat, at.lon);
        const QRectF head(tip.x() - 9, tip.y() - 30, 18, 18);
        p.setPen(QPen(Qt::black, 1.5));
        p.drawLine(tip, QPointF(tip.x(), head.bottom()));
        p.setBrush(colour);
        p.drawEllipse(head);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(11);
        p.setFont(f);
        p.drawText(head, Qt::AlignCenter, letter);
        p.setFont(font());
    };
    // Events up to 1 s outside the track are pinned at its nearer end, where positionAt() clamps
    // them; those further out get no pin.
    for (double t : m_events)
        if (t >= m_track.front().timeSecs - 1 && t <= m_track.back().timeSecs + 1)
            pin(t, QColor(230, 120, 0), tr("!"));
    pin(m_track.front().timeSecs, QColor(30, 150, 60), tr("S"));
    pin(m_track.back().timeSecs, QColor(200, 30, 30), tr("E"));
}

void CTrackView::drawLegend(QPainter& p) {
    // The speed colours from standing still to the reddest.
    const QFontMetrics fm(font());
    const int barWidth = 120, barHeight = 8;
    // The unit changes just the label: 120 km/h reads 75 mph. speedColour() holds its own 120,
    // which has to match for the label to name the reddest speed.
    const QString top = (m_mph ? tr("%1 mph") : tr("%1 km/h")).arg(std::lround(m_mph ? kLegendTopKmh / 1.609344 : kLegendTopKmh));
    const QRect bar(width() - barWidth - fm.horizontalAdvance(top) - 24, height() - 20, barWidth, barHeight);
    QLinearGradient g(bar.topLeft(), bar.topRight());
    for (int i = 0; i <= 4; ++i)
        g.setColorAt(i / 4.0, speedColour(kLegendTopKmh * i / 4));
    p.fillRect(bar.adjusted(-6, -fm.height() - 4, fm.horizontalAdvance(top) + 12, 6), QColor(255, 255, 255, 200));
    p.fillRect(bar, g);
    p.setPen(Qt::black);
    p.drawText(QPointF(bar.left(), bar.top() - 3), tr("speed"));
    p.drawText(QPointF(bar.right() + 6, bar.bottom()), top);
}

void CTrackView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_panning = false;
    m_pressAt = e->pos();
    m_pressCentre = m_centre;
}

void CTrackView::mouseMoveEvent(QMouseEvent* e) {
    if (!m_pressed || m_world.isEmpty())
        return;
    const QPoint moved = e->pos() - m_pressAt;
    // A move of 4 pixels, across plus down, is still a click; 5 starts a pan, which then goes on
    // even back near the press.
    if (!m_panning && moved.manhattanLength() <= kPanSlop)
        return;
    m_panning = true;
    m_userView = true;
    // Reckoned from the centre at the press, not from the last move, so rounding errors do not add
    // up.
    m_centre = m_pressCentre - QPointF(moved) / m_scale;
    update();
}

void CTrackView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (!m_panning)
        seekNear(e->localPos());
    m_panning = false;
}

// The first click of the pair has already gone through seekNear(). This event does not set
// m_pressed, so the release after it does nothing.
void CTrackView::mouseDoubleClickEvent(QMouseEvent*) {
    m_userView = false;
    fit();
    update();
}

void CTrackView::wheelEvent(QWheelEvent* e) {
    // A usual wheel notch is 120 units: a factor of 1.25 one way and 0.8 the other.
    zoomAt(e->position(), std::pow(1.25, e->angleDelta().y() / 120.0));
    e->accept();
}

void CTrackView::seekNear(const QPointF& at) {
    if (m_track.isEmpty())
        return;
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < m_track.size(); ++i) {
        const QPointF d = toWidget(m_track[i].lat, m_track[i].lon) - at;
        // Squared, to be compared with 15 * 15 below without a root. The distance is to the
        // track's points, not to the line between them, and the earliest of equals wins.
        const double dist = d.x() * d.x() + d.y() * d.y();
        if (best < 0 || dist < bestDistance) {
            best = i;
            bestDistance = dist;
        }
    }
    // Only a click on or near the line.
    if (best >= 0 && bestDistance <= 15 * 15)
        emit seekRequested(m_track[best].timeSecs);
}

void CTrackView::resizeEvent(QResizeEvent*) {
    if (!m_userView)
        fit();
}
