#pragma once

// The GPS track of a drive drawn to scale (Web Mercator, north up), coloured
// by speed with its legend, pins at its start, its end and its events, a
// scale bar, a north arrow and the position at the play time; map tiles
// from a local z/x/y folder or an MBTiles file under it. The wheel zooms, a
// drag pans, a double click fits the track again; a click on the track asks
// to seek to the nearest point's time.

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QVector>
#include <QWidget>

#include "tilesource.h"

struct TrackPoint {
    double timeSecs = 0; // on the drive's time line
    double lat = 0, lon = 0;
    double speedKmh = 0;
};

// The point at `timeSecs` between the two around it; false without points.
bool positionAt(const QVector<TrackPoint>& track, double timeSecs, TrackPoint& at);

// Web Mercator coordinates (0..1 across the world) of a position.
QPointF mercator(double lat, double lon);
// The colour of a speed: green when slow, through yellow, to red at 120 km/h.
QColor speedColour(double kmh);
// A round length for a scale bar of about `metres` (1, 2 or 5 times a power of ten).
double roundScaleLength(double metres);

class CTrackView : public QWidget {
    Q_OBJECT
public:
    explicit CTrackView(QWidget* parent = nullptr);
    void setTrack(const QVector<TrackPoint>& track);
    const QVector<TrackPoint>& track() const { return m_track; }
    void setPositionSecs(double timeSecs);
    // A folder of tiles as z/x/y.png or an .mbtiles file; empty for none.
    // False with `error` for a file that is no MBTiles file.
    bool setTileFolder(const QString& folder, QString* error = nullptr);
    QString tileFolder() const { return m_tiles.path(); }
    // Where the drive's events are on its time line: pins on the track.
    void setEventTimes(const QVector<double>& timesSecs);
    void setSpeedInMph(bool mph);
    // Zooms by `factor` keeping the place under `at` where it is.
    void zoomAt(const QPointF& at, double factor);
    double scale() const { return m_scale; }
    // Where a point of the track is drawn (for tests and clicks).
    QPointF toWidget(double lat, double lon) const;

signals:
    void seekRequested(double timeSecs);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void fit();
    void drawTiles(QPainter& p);
    void drawPins(QPainter& p);
    void drawLegend(QPainter& p);
    void seekNear(const QPointF& at);
    QVector<TrackPoint> m_track;
    QVector<QPointF> m_world; // mercator of each point
    QVector<double> m_events;
    double m_position = 0;
    CTileSource m_tiles;
    bool m_mph = false;
    bool m_userView = false; // zoomed or panned: kept as the track grows
    QPoint m_pressAt;
    QPointF m_pressCentre;
    bool m_pressed = false, m_panning = false;
    QPointF m_centre;
    double m_scale = 1; // widget pixels per world unit
};
