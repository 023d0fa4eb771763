#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>

// A stopwatch with the interface of QElapsedTimer for the time windows of the
// media rules (the lane warning hold, the motion quiet second, the front
// vehicle start check) and the parking clock. All of them read one process-wide monotonic source in
// milliseconds, which a test may replace to stand just inside and just outside
// a window's edge without waiting for it. The source is read from library
// threads as well, hence the atomic.
class MonoTimer {
public:
    using Source = qint64 (*)();

    // nullptr restores the steady clock.
    static void setSource(Source source) { s_source.store(source); }
    static qint64 now() {
        const Source source = s_source.load();
        if (source)
            return source();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void start() { m_start = now(); }
    qint64 restart() {
        const qint64 t = now();
        const qint64 elapsed = t - m_start;
        m_start = t;
        return elapsed;
    }
    qint64 elapsed() const { return now() - m_start; }
    bool isValid() const { return m_start != kInvalid; }
    void invalidate() { m_start = kInvalid; }

private:
    static constexpr qint64 kInvalid = INT64_MIN;
    static inline std::atomic<Source> s_source{nullptr};
    qint64 m_start = kInvalid;
};
