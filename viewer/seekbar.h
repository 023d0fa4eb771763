#pragma once

// The seek bar: a click anywhere on it seeks there (not only a drag of the
// handle), and the moments of events are marked along it.

#include <QSlider>
#include <QVector>

class CSeekBar : public QSlider {
    Q_OBJECT
public:
    struct Mark {
        int value = 0;       // on the slider's range
        bool impact = false; // an impact in the file, else an event clip's start
    };
    explicit CSeekBar(QWidget* parent = nullptr);
    void setMarks(const QVector<Mark>& marks);
    const QVector<Mark>& marks() const { return m_marks; }
    // The slider value at x (in the bar's coordinates), and the x of a value.
    int valueAt(int x) const;
    int xOf(int value) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QRect groove() const;
    QVector<Mark> m_marks;
};
