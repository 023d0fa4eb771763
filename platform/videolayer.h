#pragma once

#include <QImage>
#include <QMutex>
#include <QWidget>

// The video layer: the lowest child of the main window. It paints the media
// library's latest composed 480 x 320 frame; the translucent screens above it
// let it show through. There is one video layer at a time: the library has
// one frame sink, and the widget registers itself as that sink while it
// lives.
namespace platform {

class VideoLayerWidget : public QWidget {
    Q_OBJECT
public:
    explicit VideoLayerWidget(QWidget* parent = nullptr);
    ~VideoLayerWidget() override;

    // The frame painted now (black before the first). GUI thread.
    QImage frame() const { return m_frame; }
    // Frames received so far; any thread.
    quint64 framesReceived() const;

signals:
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showFrame(const QImage& frame);

    QImage m_frame;
    mutable QMutex m_countMutex;
    quint64 m_received = 0;
};

} // namespace platform
