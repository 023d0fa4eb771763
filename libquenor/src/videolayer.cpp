#include "videolayer.h"

#include <algorithm>

#include "clock.h"

namespace quenor::detail {

namespace {

int place(int start, int length, int inner, int position)
{
    switch (position) {
    case ui::kPositionStart:
        return start;
    case ui::kPositionEnd:
        return start + length - inner;
    default:
        return start + (length - inner) / 2;
    }
}

// A picture from a main surface that stopped delivering lets the
// picture-in-picture camera drive the frames after this long.
constexpr int64_t kMainSilentNs = 200000000;

} // namespace

Rect SurfaceLayout::mainRect() const
{
    return surface.intersected({0, 0, kScreenWidth, kScreenHeight});
}

Rect SurfaceLayout::pipRect() const
{
    if (pip < 0 || !pipShown || !isShown(pip) || pip == main)
        return {};
    int w = std::min(pipWidth, surface.w), h = std::min(pipHeight, surface.h);
    Rect r{place(surface.x, surface.w, w, horz), place(surface.y, surface.h, h, vert), w, h};
    return r.intersected(mainRect());
}

VideoLayer& VideoLayer::instance()
{
    static VideoLayer layer;
    return layer;
}

VideoLayer::VideoLayer()
{
    m_canvas.resize(kScreenWidth, kScreenHeight);
}

void VideoLayer::setSink(ui::VideoLayerSink sink)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_sink = std::move(sink);
    m_wanted = bool(m_sink);
}

SurfaceLayout VideoLayer::layout(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_layouts[owner];
}

void VideoLayer::resetCanvasLocked()
{
    m_canvas.fill({0, 0, kScreenWidth, kScreenHeight}, 0, 0, 0);
    m_pip.resize(0, 0);
    m_lastMain = 0;
}

void VideoLayer::setLayout(const void* owner, const SurfaceLayout& layout)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_layouts[owner] = layout;
    if (owner == m_lastOwner)
        resetCanvasLocked();
}

bool VideoLayer::modify(const void* owner, const std::function<bool(SurfaceLayout&)>& change)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    SurfaceLayout l = m_layouts[owner];
    if (!change(l))
        return false;
    m_layouts[owner] = l;
    if (owner == m_lastOwner) {
        resetCanvasLocked();
        // Off the screen, no picture of it comes any more: show that at once.
        if (!l.onScreen)
            emitLocked(monotonicNs(), lock);
    }
    return true;
}

void VideoLayer::forget(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_layouts.erase(owner);
    m_claimers.erase(owner);
    if (m_claimed == owner)
        m_claimed = nullptr;
    if (m_lastOwner == owner)
        m_lastOwner = nullptr;
}

void VideoLayer::claim(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_claimed = owner;
    m_claimers.insert(owner);
    m_lastOwner = owner;
    resetCanvasLocked();
}

void VideoLayer::release(const void* owner)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_claimed != owner)
        return;
    m_claimed = nullptr;
    m_lastOwner = nullptr;
    resetCanvasLocked();
    emitLocked(monotonicNs(), lock);
}

void VideoLayer::blank(const void* owner)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_lastOwner != owner || (m_claimed && m_claimed != owner))
        return;
    m_lastOwner = nullptr;
    resetCanvasLocked();
    emitLocked(monotonicNs(), lock);
}

void VideoLayer::picture(const void* owner, int index, const YuvView& picture, int64_t t)
{
    if (!wanted())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if ((m_claimed && m_claimed != owner) || (!m_claimed && m_claimers.count(owner)))
        return; // a picture of a player that has let go of the layer
    if (owner != m_lastOwner) {
        m_lastOwner = owner;
        resetCanvasLocked();
    }
    const SurfaceLayout& l = m_layouts[owner];
    if (!l.onScreen)
        return;
    Rect main = l.mainRect();
    Rect pip = l.pipRect();
    bool drive = false;
    if (index == l.main) {
        // The picture-in-picture goes over the main picture: what lies under
        // it is not drawn.
        const bool pipReady = !pip.empty() && m_pip.width == pip.w && m_pip.height == pip.h;
        if (l.isShown(index))
            m_canvas.draw(picture, main, pipReady ? pip : Rect{});
        else
            m_canvas.fill(main, 0, 0, 0);
        m_lastMain = t;
        drive = true;
        if (pipReady)
            m_canvas.blit(m_pip, pip.x, pip.y);
    } else if (index == l.pip && !pip.empty()) {
        if (m_pip.width != pip.w || m_pip.height != pip.h)
            m_pip.resize(pip.w, pip.h);
        m_pip.draw(picture, {0, 0, pip.w, pip.h});
        m_canvas.blit(m_pip, pip.x, pip.y);
        drive = t - m_lastMain > kMainSilentNs;
    } else {
        // A picture nobody shows still drives the frames when the main
        // surface has nothing, so that a hidden camera shows black.
        if (t - m_lastMain > kMainSilentNs) {
            m_canvas.fill(main, 0, 0, 0);
            if (!pip.empty() && m_pip.width == pip.w)
                m_canvas.blit(m_pip, pip.x, pip.y);
            drive = true;
        }
    }
    if (drive)
        emitLocked(t, lock);
}

void VideoLayer::emitLocked(int64_t t, std::unique_lock<std::mutex>& lock)
{
    thread_local std::vector<uint8_t> copy;
    copy = m_canvas.pixels;
    int rotation = 0;
    if (m_lastOwner) {
        auto it = m_layouts.find(m_lastOwner);
        if (it != m_layouts.end())
            rotation = it->second.rotation;
    }
    m_lastEmit = t;
    const uint64_t number = ++m_composed;
    lock.unlock();
    std::lock_guard<std::mutex> sinkLock(m_sinkMutex);
    // Two threads may compose one after the other and reach the sink in the
    // other order; a frame older than one already shown is dropped, so the
    // black frame after a player lets go is never covered by its last picture.
    if (!m_sink || number < m_delivered)
        return;
    m_delivered = number;
    ui::VideoLayerFrame frame;
    frame.width = kScreenWidth;
    frame.height = kScreenHeight;
    frame.stride = kScreenWidth * 3;
    frame.rgb = copy.data();
    frame.rotation = rotation;
    frame.timestamp_usec = t / 1000;
    m_sink(frame);
}

} // namespace quenor::detail
