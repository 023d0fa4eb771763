#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <mutex>

#include <quenor/quenor.h>

#include "picture.h"

namespace quenor::detail {

constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 320;

// Where an object's pictures go on the screen and which of its pictures
// (cameras of a preview, video tracks of a player) fills which surface.
struct SurfaceLayout {
    Rect surface{0, 0, kScreenWidth, kScreenHeight};
    bool onScreen = true;
    int main = 0, pip = -1;
    bool shown[2] = {true, true};
    int pipWidth = 240, pipHeight = 160;
    int horz = ui::kPositionEnd, vert = ui::kPositionEnd;
    bool pipShown = true;
    int rotation = 0;

    bool isShown(int index) const { return index < 0 || index > 1 || shown[index]; }
    // The picture-in-picture rectangle on the screen; empty when none shows.
    Rect pipRect() const;
    Rect mainRect() const;
};

// The one video layer: composes the pictures of the object on screen into the
// 480 x 320 frame and hands it to the registered sink. Pictures arrive on
// capture and player threads.
class VideoLayer {
public:
    static VideoLayer& instance();

    void setSink(ui::VideoLayerSink sink);
    // Whether anyone looks: without a sink nothing is composed.
    bool wanted() const { return m_wanted.load(std::memory_order_relaxed); }

    SurfaceLayout layout(const void* owner);
    void setLayout(const void* owner, const SurfaceLayout& layout);
    // Changes the owner's layout in place; `change` returns false to refuse.
    bool modify(const void* owner, const std::function<bool(SurfaceLayout&)>& change);
    void forget(const void* owner);

    // A player takes the layer while it has a file; release() hands it back
    // and shows black until the next picture.
    void claim(const void* owner);
    void release(const void* owner);
    // The owner stopped delivering: one black frame when it was on screen.
    void blank(const void* owner);

    // Picture `index` of `owner` at time `t` (ns, monotonic).
    void picture(const void* owner, int index, const YuvView& picture, int64_t t);

private:
    VideoLayer();
    void emitLocked(int64_t t, std::unique_lock<std::mutex>& lock);
    void resetCanvasLocked();

    std::mutex m_mutex;
    std::map<const void*, SurfaceLayout> m_layouts;
    const void* m_claimed = nullptr;
    std::set<const void*> m_claimers; // players: shown only while they hold the layer
    const void* m_lastOwner = nullptr;
    RgbImage m_canvas;
    RgbImage m_pip;
    int64_t m_lastMain = 0;
    int64_t m_lastEmit = 0;
    uint64_t m_composed = 0; // frames composed so far, under m_mutex

    std::atomic<bool> m_wanted{false};
    std::mutex m_sinkMutex;
    ui::VideoLayerSink m_sink;
    uint64_t m_delivered = 0; // the newest frame handed to the sink, under m_sinkMutex
};

} // namespace quenor::detail
