/*
 * Copies each composed frame out of the library's sink callback under one mutex, so that a test
 * thread can wait for frames, copy the latest one, or average a spot of it and have that colour
 * classified and named.
 */
#include "layer.h"

#include <algorithm>

namespace qtest {

Colour classify(const Rgb& c)
{
    if (c.r > 170 && c.g < 80 && c.b < 80)
        return Colour::Red;
    if (c.b > 170 && c.r < 80 && c.g < 80)
        return Colour::Blue;
    if (c.r < 30 && c.g < 30 && c.b < 30)
        return Colour::Black;
    // Mixtures end here: 128, 0, 128 reaches neither 170 nor stays under 30.
    return Colour::Other;
}

std::string name(Colour c)
{
    switch (c) {
    case Colour::Red: return "red";
    case Colour::Blue: return "blue";
    case Colour::Black: return "black";
    default: return "other";
    }
}

LayerSpy::LayerSpy()
{
    quenor::ui::setVideoLayerSink([this](const quenor::ui::VideoLayerFrame& f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frame.assign(f.rgb, f.rgb + size_t(f.stride) * size_t(f.height));
        ++m_count;
        m_cv.notify_all();
    });
}

LayerSpy::~LayerSpy()
{
    quenor::ui::setVideoLayerSink(nullptr);
}

bool LayerSpy::waitFrames(int n, double seconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The target counts from this call: with 10 frames seen and n = 3 it is 13, so earlier frames
    // do not satisfy the wait.
    const uint64_t target = m_count + uint64_t(n);
    return m_cv.wait_for(lock, std::chrono::milliseconds(int(seconds * 1000)),
                         [&] { return m_count >= target; });
}

uint64_t LayerSpy::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

std::vector<uint8_t> LayerSpy::frame() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frame;
}

Rgb LayerSpy::at(int x, int y) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Rgb sum;
    int n = 0;
    // Before the first full frame the result is 0, 0, 0, which classify() calls black.
    if (m_frame.size() < 480 * 320 * 3)
        return sum;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            // Clamping repeats edge pixels, so n always ends at 81.
            int px = std::clamp(x + dx, 0, 479), py = std::clamp(y + dy, 0, 319);
            const uint8_t* p = &m_frame[(size_t(py) * 480 + px) * 3];
            sum.r += p[0];
            sum.g += p[1];
            sum.b += p[2];
            ++n;
        }
    return {sum.r / n, sum.g / n, sum.b / n};
}

} // namespace qtest
