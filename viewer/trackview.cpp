/*
 * Draws a GPS track over optional map tiles and turns clicks on it into seek requests. Points are
 * projected to a square world of side 1, and a centre and a scale in pixels per world width map
 * that square to the widget. Both are set by fitting the whole track, on a new track and on each
 * resize, and drawing, tiles and click tests all use them, so they stay aligned. Track points must
 * be in time order, since the play position is found by binary search.
 */
#include "trackview.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kEarthCircumference = 40075016.686; // metres at the equator
constexpr int kTileSize = 256;
constexpr double kPi = 3.14159265358979323846;

} // namespace

// Before the first point and after the last, the end point itself is returned; false is left for
// an empty track, with the output untouched.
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
    // Finds the first point later than t. The two checks above ensure that it exists and has a
    // point before it.
    auto it = std::upper_bound(track.begin(), track.end(), t,
                               [](double v, const TrackPoint& p) { return v < p.timeSecs; });
    const TrackPoint& b = *it;
    const TrackPoint& a = *(it - 1);
    // Share of the way from a to b: between 40 km/h at 10 s and 60 km/h at 12 s, t = 11 gives 0.5
    // and thus 50 km/h.
    const double k = b.timeSecs > a.timeSecs ? (t - a.timeSecs) / (b.timeSecs - a.timeSecs) : 0;
    at.timeSecs = t;
    at.lat = a.lat + (b.lat - a.lat) * k;
    at.lon = a.lon + (b.lon - a.lon) * k;
    at.speedKmh = a.speedKmh + (b.speedKmh - a.speedKmh) * k;
    return true;
}

// Web Mercator, with x growing to the east and y to the south, as on the screen; latitude 0,
// longitude 0 lands on (0.5, 0.5). The clamp is the latitude where y reaches 0 or 1; at the poles
// the logarithm would be infinite.
QPointF mercator(double lat, double lon) {
    const double s = std::sin(std::clamp(lat, -85.0511, 85.0511) * kPi / 180);
    return {(lon + 180) / 360, 0.5 - std::log((1 + s) / (1 - s)) / (4 * kPi)};
}

QColor speedColour(double kmh) {
    const double k = std::clamp(kmh / 120.0, 0.0, 1.0);
    // The hue runs from green (1/3) at rest through yellow (1/6) at 60 km/h to red (0) at 120 km/h
    // and above.
    return QColor::fromHsvF((1 - k) / 3, 0.9, 0.85);
}

// The largest 1, 2 or 5 times a power of ten that fits: 730 gives 500, 180 gives 100. Zero and
// below are caught first, having no logarithm.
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
    fit();
    update();
}

void CTrackView::setPositionSecs(double t) {
    m_position = t;
    update();
}

void CTrackView::setTileFolder(const QString& folder) {
    m_tiles = folder;
    update();
}

void CTrackView::fit() {
    // An empty track leaves centre and scale as they were; painting and clicks return before using
    // them.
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
    const double spanX = std::max(x1 - x0, minSpan), spanY = std::max(y1 - y0, minSpan);
    // One scale serves both axes, so shapes are not distorted, and the tighter axis decides. It
    // leaves 20 pixels free on each side; the minimum widget size keeps the differences positive.
    m_scale = std::min((width() - 40) / spanX, (height() - 40) / spanY);
}

QPointF CTrackView::toWidget(double lat, double lon) const {
    const QPointF w = mercator(lat, lon);
    return QPointF(width() / 2.0 + (w.x() - m_centre.x()) * m_scale,
                   height() / 2.0 + (w.y() - m_centre.y()) * m_scale);
}

void CTrackView::drawTiles(QPainter& p) {
    if (m_tiles.isEmpty())
        return;
    // The zoom whose tiles are drawn closest to their own size.
    const int z = std::clamp(int(std::lround(std::log2(m_scale / kTileSize))), 0, 19);
    const double n = std::pow(2.0, z);
    const double tilePixels = m_scale / n;
    const QPointF topLeft = m_centre - QPointF(width() / 2.0 / m_scale, height() / 2.0 / m_scale);
    // floor, unlike a plain cast, also rounds down left of or above the world, where the values
    // are negative.
    const int tx0 = int(std::floor(topLeft.x() * n)), ty0 = int(std::floor(topLeft.y() * n));
    const int tx1 = int(std::floor((topLeft.x() + width() / m_scale) * n));
    const int ty1 = int(std::floor((topLeft.y() + height() / m_scale) * n));
    // The range is cut to the tiles that exist at this zoom; the map does not repeat beyond its
    // edges.
    for (int ty = std::max(0, ty0); ty <= std::min(int(n) - 1, ty1); ++ty)
        for (int tx = std::max(0, tx0); tx <= std::min(int(n) - 1, tx1); ++tx) {
            const QString file =
                QDir(m_tiles).filePath(QStringLiteral("%1/%2/%3.png").arg(z).arg(tx).arg(ty));
            QImage tile(file);
            // A tile missing from the folder just leaves the background showing.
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
    // Tiles go first, as everything after them is painted on top.
    drawTiles(p);
    for (int i = 1; i < m_track.size(); ++i) {
        // A segment takes the colour of the speed at its later point.
        p.setPen(QPen(speedColour(m_track[i].speedKmh), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(toWidget(m_track[i - 1].lat, m_track[i - 1].lon),
                   toWidget(m_track[i].lat, m_track[i].lon));
    }
    TrackPoint at;
    if (positionAt(m_track, m_position, at)) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(30, 90, 220));
        p.drawEllipse(toWidget(at.lat, at.lon), 7, 7);
    }
    // Scale bar: metres per pixel at the track's latitude.
    TrackPoint mid;
    positionAt(m_track, (m_track.front().timeSecs + m_track.back().timeSecs) / 2, mid);
    // Mercator stretches distances by 1 / cos(latitude), so at 60 degrees a pixel covers half the
    // metres it does at the equator.
    const double metresPerPixel = kEarthCircumference * std::cos(mid.lat * kPi / 180) / m_scale;
    // The bar takes at most a quarter of the width: 400 pixels at 7.3 m each allow 730 m, which
    // becomes a 500 m bar of about 68 pixels.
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
}

void CTrackView::mousePressEvent(QMouseEvent* e) {
    if (m_track.isEmpty())
        return;
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < m_track.size(); ++i) {
        const QPointF d = toWidget(m_track[i].lat, m_track[i].lon) - e->localPos();
        // Squared distances order the points just as well, so no root is needed; the limit below
        // is squared to match.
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
    // The scale depends on the widget's size, so without this the track would no longer fill the
    // view or might be cut off.
    fit();
}
