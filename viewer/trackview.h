#pragma once

// The GPS track of a drive drawn to scale (Web Mercator, north up), coloured
// by speed, with a scale bar, a north arrow and the position at the play
// time; map tiles from a local z/x/y folder under it when one is set. A
// click on the track asks to seek to the nearest point's time.

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QVector>
#include <QWidget>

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
    // A folder of tiles as z/x/y.png; empty for none.
    void setTileFolder(const QString& folder);
    QString tileFolder() const { return m_tiles; }
    // Where a point of the track is drawn (for tests and clicks).
    QPointF toWidget(double lat, double lon) const;

signals:
    void seekRequested(double timeSecs);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void fit();
    void drawTiles(QPainter& p);
    QVector<TrackPoint> m_track;
    QVector<QPointF> m_world; // mercator of each point
    double m_position = 0;
    QString m_tiles;
    QPointF m_centre;
    double m_scale = 1; // widget pixels per world unit
};
