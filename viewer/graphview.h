#pragma once

// The G-sensor's three axes and the speed on the file's time axis, with the
// play position and the event moments marked; a click asks to seek there.

#include <QVector>
#include <QWidget>

#include <quenor/reader.h>

struct EventMark {
    double timeSecs = 0;
    bool impact = false; // an impact measured in the file, else an event clip's start (impact or button)
};

// The moments the G-sensor was shaken at least `thresholdG` (the start of
// each run of such samples).
QVector<EventMark> impactsOf(const std::vector<quenor::files::GSample>& samples, double thresholdG);

// A speed in km/h, or in mph.
double speedIn(double kmh, bool mph);

class CGraphView : public QWidget {
    Q_OBJECT
public:
    explicit CGraphView(QWidget* parent = nullptr);
    void setData(const quenor::files::DataTrack& data, double durationSecs, const QVector<EventMark>& marks);
    const quenor::files::DataTrack& data() const { return m_data; }
    const QVector<EventMark>& marks() const { return m_marks; }
    void setPositionSecs(double t);
    void setSpeedInMph(bool mph);
    // The speed at the top of the axis: a round 20 above every speed of the file, 140 at least.
    double speedTop() const;
    // The x of a time, and the time of an x.
    double xOf(double timeSecs) const;
    double timeOf(double x) const;

signals:
    void seekRequested(double timeSecs);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QRectF plot() const;
    quenor::files::DataTrack m_data;
    QVector<EventMark> m_marks;
    double m_duration = 0;
    double m_position = 0;
    bool m_mph = false;
};
