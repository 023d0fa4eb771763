#pragma once

// The two cameras' pictures: side by side, one large with the other inset
// in a corner, or one camera alone; a click swaps the two.

#include <QImage>
#include <QWidget>

class CVideoView : public QWidget {
    Q_OBJECT
public:
    enum class Layout { SideBySide, Inset, FrontOnly, RearOnly };
    explicit CVideoView(QWidget* parent = nullptr);

    void setPictures(const QImage& front, const QImage& rear);
    void setLayoutMode(Layout layout);
    Layout layoutMode() const { return m_layout; }
    bool swapped() const { return m_swapped; }
    void setSwapped(bool swapped);
    // What is shown, as the window shows it.
    QImage currentFrame() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void draw(QPainter& p, const QSize& size) const;
    QImage m_front, m_rear;
    Layout m_layout = Layout::SideBySide;
    bool m_swapped = false;
};
