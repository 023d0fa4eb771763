#pragma once

// Thumbnails of the front pictures, made on a thread of their own so that
// the window never waits for them; each arrives by a queued signal.

#include <QImage>
#include <mutex>
#include <QStringList>
#include <QThread>

class CThumbnailer : public QThread {
    Q_OBJECT
public:
    explicit CThumbnailer(QObject* parent = nullptr);
    ~CThumbnailer() override;

    // Replaces the files still waiting by `paths` (made in this order).
    void request(const QStringList& paths);
    void stop();

    static QImage make(const QString& path, const QSize& size);

signals:
    void thumbnailReady(const QString& path, const QImage& image);

protected:
    void run() override;

private:
    std::mutex m_mutex; // a standard lock, which the race detector sees
    QStringList m_waiting;
    bool m_stop = false;
    bool m_working = false; // run() is on, or about to be
};
