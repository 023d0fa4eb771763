#pragma once

// Plays one recording: both cameras' pictures in step on one clock, and the
// sound beside them. Pictures are decoded on the caller's thread as the clock
// passes them; a seek shows the pictures of that time at once.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <memory>

#include <quenor/reader.h>

class CPlayerCore : public QObject {
    Q_OBJECT
public:
    explicit CPlayerCore(QObject* parent = nullptr);
    ~CPlayerCore() override;

    // Opens `path` and shows its first pictures; false with `error` when its
    // pictures cannot be read (nothing is open then).
    bool open(const QString& path, QString* error = nullptr);
    void close();
    // Reads the pictures from a walk of the open file from now on: a file
    // left by a power cut or cut short plays all that it holds.
    void useIndex(std::shared_ptr<const quenor::files::ChunkIndex> walk);
    bool isOpen() const { return m_front.isOpen(); }
    QString path() const { return m_path; }

    double durationSecs() const { return m_duration; }
    double positionSecs() const;
    double frameSecs() const { return m_front.frameSecs(); }
    bool isPlaying() const { return m_playing; }
    double speed() const { return m_speed; }
    bool hasRear() const { return m_rear.isOpen(); }

    QImage frontPicture() const { return m_frontImage; }
    QImage rearPicture() const { return m_rearImage; }
    // Where the pictures shown lie in the file.
    double frontTimeSecs() const { return m_frontShown.timeSecs; }
    double rearTimeSecs() const { return m_rearShown.timeSecs; }

    // The sound's GStreamer output: "autoaudiosink" unless told otherwise
    // (the tests use "fakesink"); empty plays no sound.
    void setSoundOutput(const QString& sink) { m_soundSink = sink; }
    bool hasSound() const { return m_soundOpen; }
    // Where the sound is in the file; negative without sound.
    double soundPositionSecs() const { return m_soundOpen ? m_sound.positionSecs() : -1; }

public slots:
    bool seek(double timeSecs);
    void play();
    void pause();
    void togglePlay();
    void setSpeed(double speed); // 0.25 .. 4
    bool stepForward();
    bool stepBackward();
    // Advances the clock to now; the timer calls it, tests may too.
    void tick();

signals:
    void picturesChanged(double timeSecs);
    void playingChanged(bool playing);
    void ended();

private:
    struct Camera;
    void restartClock(double fromSecs);
    void show(quenor::files::Picture& shown, const quenor::files::Picture& picture, QImage& image);
    bool advance(quenor::files::VideoDecoder& decoder, quenor::files::Picture& shown,
                 quenor::files::Picture& upcoming, bool& hasUpcoming, QImage& image, double until);

    QString m_path;
    quenor::files::VideoDecoder m_front, m_rear;
    quenor::files::Picture m_frontShown, m_rearShown, m_frontNext, m_rearNext;
    bool m_frontHasNext = false, m_rearHasNext = false;
    QImage m_frontImage, m_rearImage;
    quenor::files::SoundPlayer m_sound;
    bool m_soundOpen = false;
    QString m_soundSink = QStringLiteral("autoaudiosink");
    double m_duration = 0;
    double m_speed = 1.0;
    bool m_playing = false;
    double m_clockBase = 0; // file time when the clock was last started
    QElapsedTimer m_clock;
    double m_position = 0; // while paused
    QTimer m_timer;
};
