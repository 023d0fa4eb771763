#pragma once

// The video layer as a test sees it: the latest composed frame and how many
// came.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <quenor/quenor.h>

namespace qtest {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// What a spot of the screen shows, by its dominant colour.
enum class Colour { Red, Blue, Black, Other };
Colour classify(const Rgb& c);
std::string name(Colour c);

class LayerSpy {
public:
    LayerSpy();  // registers itself as the video layer's sink
    ~LayerSpy(); // and unregisters

    // Waits for `n` more frames; false on timeout.
    bool waitFrames(int n, double seconds = 10);
    uint64_t count() const;
    // The average colour of a 9 x 9 spot of the latest frame.
    Rgb at(int x, int y) const;
    Colour colourAt(int x, int y) const { return classify(at(x, y)); }
    std::vector<uint8_t> frame() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint8_t> m_frame;
    uint64_t m_count = 0;
};

} // namespace qtest
