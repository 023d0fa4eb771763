/*
 * Plays a recording's front and rear pictures in step against one clock, with its sound alongside.
 * Each view holds the picture shown and the next one already decoded; a seek fills both, and the
 * timer moves the next into view once the clock reaches its time. While playing, the position is
 * computed from the clock; while paused, it is the stored value. Changes of position or speed
 * during play must therefore restart the clock.
 */
#include "playercore.h"

#include <algorithm>
#include <cmath>

namespace {

QImage toImage(const quenor::files::Picture& p) {
    if (p.width <= 0 || p.height <= 0)
        return {};
    // QImage only wraps the picture's buffer, so copy() is needed before the decoder reuses it.
    // The row length is given because QImage otherwise expects rows padded to 4 bytes: 1920, not
    // 1917, at a width of 639.
    return QImage(p.rgb.data(), p.width, p.height, p.width * 3, QImage::Format_RGB888).copy();
}

} // namespace

CPlayerCore::CPlayerCore(QObject* parent) : QObject(parent) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &CPlayerCore::tick);
}

CPlayerCore::~CPlayerCore() = default;

bool CPlayerCore::open(const QString& path, QString* error) {
    close();
    std::string e;
    if (!m_front.open(path.toStdString(), 0, e)) {
        if (error)
            *error = QString::fromStdString(e);
        return false;
    }
    // Only the front track is required: a failed rear open leaves the recording playable with one
    // view.
    std::string rearError;
    m_rear.open(path.toStdString(), 1, rearError);
    m_path = path;
    m_duration = std::max(m_front.durationSecs(), m_rear.isOpen() ? m_rear.durationSecs() : 0.0);
    const quenor::files::Summary s = quenor::files::summarize(path.toStdString());
    std::string soundError;
    m_soundOpen = s.sound && !m_soundSink.isEmpty() &&
                  m_sound.open(path.toStdString(), m_soundSink.toStdString(), soundError);
    seek(0);
    return true;
}

void CPlayerCore::useIndex(std::shared_ptr<const quenor::files::ChunkIndex> walk) {
    if (!isOpen() || !walk)
        return;
    m_front.useIndex(walk);
    if (m_rear.isOpen())
        m_rear.useIndex(walk);
    // The new duration must be in place before the seek, which clamps to it.
    m_duration = std::max(m_front.durationSecs(), m_rear.isOpen() ? m_rear.durationSecs() : 0.0);
    seek(positionSecs());
}

void CPlayerCore::close() {
    pause();
    m_sound.close();
    m_soundOpen = false;
    m_front.close();
    m_rear.close();
    m_path.clear();
    m_frontImage = m_rearImage = QImage();
    m_frontShown = m_rearShown = {};
    m_position = 0;
    m_duration = 0;
}

double CPlayerCore::positionSecs() const {
    if (!m_playing)
        return m_position;
    // Clock base 10 s, 1.5 s elapsed at speed 2 gives 13 s, never past the duration.
    return std::min(m_duration, m_clockBase + double(m_clock.nsecsElapsed()) / 1e9 * m_speed);
}

void CPlayerCore::show(quenor::files::Picture& shown, const quenor::files::Picture& picture, QImage& image) {
    shown = picture;
    image = toImage(picture);
}

bool CPlayerCore::seek(double timeSecs) {
    if (!isOpen())
        return false;
    // Stays 1 ms short of the end: 60 s in a 60 s recording becomes 59.999.
    timeSecs = std::clamp(timeSecs, 0.0, std::max(0.0, m_duration - 1e-3));
    quenor::files::Picture p;
    const bool ok = m_front.seek(timeSecs, p);
    if (ok)
        show(m_frontShown, p, m_frontImage);
    m_frontHasNext = m_front.next(m_frontNext);
    if (m_rear.isOpen()) {
        if (m_rear.seek(timeSecs, p))
            show(m_rearShown, p, m_rearImage);
        m_rearHasNext = m_rear.next(m_rearNext);
    }
    m_position = timeSecs;
    if (m_playing)
        restartClock(timeSecs);
    emit picturesChanged(timeSecs);
    return ok;
}

void CPlayerCore::restartClock(double fromSecs) {
    // The sound is ready to go on (its seek done) before the pictures' clock starts.
    if (m_soundOpen)
        m_sound.play(fromSecs, m_speed);
    m_clockBase = fromSecs;
    m_clock.start();
}

void CPlayerCore::play() {
    if (!isOpen() || m_playing)
        return;
    if (m_position >= m_duration - frameSecs())
        seek(0);
    m_playing = true;
    restartClock(m_position);
    m_timer.start();
    emit playingChanged(true);
}

void CPlayerCore::pause() {
    if (!m_playing)
        return;
    // Read before m_playing is cleared, or positionSecs() would return the old stored position.
    m_position = positionSecs();
    m_playing = false;
    m_timer.stop();
    if (m_soundOpen)
        m_sound.pause();
    emit playingChanged(false);
}

void CPlayerCore::togglePlay() {
    m_playing ? pause() : play();
}

void CPlayerCore::setSpeed(double speed) {
    speed = std::clamp(speed, 0.25, 4.0);
    if (m_playing) {
        // Taken at the old speed, since the speed multiplies all time elapsed since the base: 4 s
        // played at 1x would otherwise jump to 8 s on changing to 2x.
        const double at = positionSecs();
        m_speed = speed;
        restartClock(at);
    } else {
        m_speed = speed;
    }
}

bool CPlayerCore::advance(quenor::files::VideoDecoder& decoder, quenor::files::Picture& shown,
                          quenor::files::Picture& upcoming, bool& hasUpcoming, QImage& image, double until) {
    bool changed = false;
    // Catches up over several pictures if the timer ran late; only the last is converted to an
    // image. The swap hands the old picture's buffer to the decoder for the next one.
    while (hasUpcoming && upcoming.timeSecs <= until + 1e-6) {
        std::swap(shown, upcoming);
        changed = true;
        hasUpcoming = decoder.next(upcoming);
    }
    if (changed)
        image = toImage(shown);
    return changed;
}

void CPlayerCore::tick() {
    if (!m_playing)
        return;
    const double now = positionSecs();
    bool changed = advance(m_front, m_frontShown, m_frontNext, m_frontHasNext, m_frontImage, now);
    // advance() stands before "|| changed" so that the rear view moves even when the front already
    // has.
    if (m_rear.isOpen())
        changed = advance(m_rear, m_rearShown, m_rearNext, m_rearHasNext, m_rearImage, now) || changed;
    if (changed)
        emit picturesChanged(now);
    // Ends at the duration, or earlier when neither view has a next picture and the last front one
    // has had its frame's time.
    if (now >= m_duration ||
        (!m_frontHasNext && !m_rearHasNext && now >= m_frontShown.timeSecs + frameSecs())) {
        m_position = std::min(now, m_duration);
        pause();
        emit ended();
    }
}

bool CPlayerCore::stepForward() {
    if (!isOpen())
        return false;
    pause();
    if (!m_frontHasNext)
        return false;
    // The front picture's time leads; the rear shows its latest picture up to that time, which may
    // be the same one as before.
    const double t = m_frontNext.timeSecs;
    advance(m_front, m_frontShown, m_frontNext, m_frontHasNext, m_frontImage, t);
    if (m_rear.isOpen())
        advance(m_rear, m_rearShown, m_rearNext, m_rearHasNext, m_rearImage, t);
    m_position = t;
    emit picturesChanged(t);
    return true;
}

bool CPlayerCore::stepBackward() {
    if (!isOpen())
        return false;
    pause();
    const double t = m_frontShown.timeSecs - frameSecs();
    if (t < -1e-6)
        return false;
    return seek(t);
}
