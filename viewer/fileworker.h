#pragma once

// Work on files done on a thread of its own, one file after the other, so
// that the window never waits for it: thumbnails, walks of a file's chunks,
// a drive's GPS and G-sensor data. Each result arrives by a queued signal.

#include <QImage>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <functional>
#include <mutex>

class CFileWorker : public QThread {
    Q_OBJECT
public:
    // `job` runs on the worker's thread; it must not touch the GUI.
    using Job = std::function<QVariant(const QString& path)>;
    explicit CFileWorker(Job job, QObject* parent = nullptr);
    ~CFileWorker() override;

    // Replaces the files still waiting by `paths` (done in this order).
    void request(const QStringList& paths);
    // Puts `path` before the others waiting.
    void prepend(const QString& path);
    void stop();
    int waiting() const;

signals:
    // On the thread the worker belongs to (the GUI's).
    void done(const QString& path, const QVariant& result);
    void resultsWaiting(); // from run(): results are in m_results

protected:
    void run() override;

private:
    void startIfIdle();
    // Hands the results over under the lock (which the race detector sees,
    // unlike Qt's event queue) and emits done() for each.
    void deliver();
    QList<QPair<QString, QVariant>> m_results;
    Job m_job;
    mutable std::mutex m_mutex; // a standard lock, which the race detector sees
    QStringList m_waiting;
    bool m_stop = false;
    bool m_working = false; // run() is on, or about to be
};

// The front camera's first picture of a recording at most `size`; null when
// it has none.
QImage makeThumbnail(const QString& path, const QSize& size);
