#pragma once

#include <QObject>

#include <atomic>

// The preview worker. Its constructor runs the whole media set-up on the GUI
// thread; moved to a thread of its own, run() hosts the media library's
// blocking loop there until thrdStop() ends it.
class CPreviewThread : public QObject {
    Q_OBJECT
public:
    explicit CPreviewThread(QObject* parent = nullptr);
    ~CPreviewThread() override;

    // Stops recording, playback and the library's loop, waits for the
    // worker's thread to finish, then releases the library. GUI thread.
    void thrdStop();

signals:
    void ThreadStart(int err);
    void ThreadStop(int err);

public slots:
    void run();

private:
    // Set by run() as its last step and read by thrdStop() after the wait:
    // the hand-over of the loop's work to the GUI thread, in our own code,
    // where the race detector sees it (Qt's thread join it does not).
    std::atomic<bool> m_bRunEnded{false};
};
