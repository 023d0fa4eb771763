#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gst/gst.h>

namespace quenor::detail {

// What the synthetic cameras show, for a simulated board: a file (the
// configuration key "scene-file", below the board root) that says "moving"
// or "still". While it says "moving", every test-picture element of the
// camera scrolls its picture by "scene-speed" pixels a frame (default 40);
// otherwise the picture stands still. The file is looked at about four
// times a second of capture time. Without the key nothing is changed. A
// pattern's own animation (ball, snow, the noise corner of "smpte") goes on
// either way: a still scene wants a pattern such as "smpte75".
class SceneFollower {
public:
    SceneFollower(std::string path, int speed);

    // The camera's pipeline has started or stopped. Called on the thread
    // that starts and stops the source, never during picture().
    void attach(GstElement* pipeline);
    void detach();
    // A picture was captured at `t` (ns): called on the capture thread,
    // which also runs the test-picture element.
    void picture(int64_t t);

    // "moving" (white space around it allowed) means moving; anything else,
    // a missing file included, is still.
    static bool movingText(const std::string& text);

private:
    void apply(bool moving);

    std::string m_path;
    int m_speed;
    std::vector<GstElement*> m_sources;
    int64_t m_nextCheck = 0;
    bool m_checked = false;
    bool m_moving = false;
};

} // namespace quenor::detail
