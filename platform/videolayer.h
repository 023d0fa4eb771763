#pragma once

#include <QImage>
#include <QWidget>

#include <mutex>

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

private slots:
    // GUI thread: shows the frame waiting in the box.
    void takeFrame();

private:
    QImage m_frame;
    // The hand-over from the library's threads: the latest frame not yet
    // shown, and whether a call to take it is already on its way.
    mutable std::mutex m_boxMutex;
    QImage m_pending;
    bool m_wakePosted = false;
    quint64 m_received = 0;
};

} // namespace platform
