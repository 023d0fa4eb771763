#pragma once

#include <cstdint>
#include <vector>

#include <gst/gst.h>
#include <gst/video/video.h>

namespace quenor::detail {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    Rect intersected(const Rect& o) const;
};

// The three planes of an I420 picture.
struct YuvView {
    const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
    int width = 0, height = 0;
};

// An I420 buffer mapped for reading for as long as the object lives.
class MappedYuv {
public:
    MappedYuv(GstBuffer* buffer, int width, int height);
    ~MappedYuv();
    MappedYuv(const MappedYuv&) = delete;
    MappedYuv& operator=(const MappedYuv&) = delete;
    bool ok() const { return m_ok; }
    const YuvView& view() const { return m_view; }

private:
    GstVideoInfo m_info;
    GstVideoFrame m_frame;
    bool m_ok = false;
    YuvView m_view;
};

// An 8-bit RGB canvas.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // width * height * 3
    void resize(int w, int h);
    void fill(const Rect& r, uint8_t red, uint8_t green, uint8_t blue);
    // `src` stretched into `dst` (nearest sample), clipped to the canvas;
    // the pixels inside `hole` are left as they are (a picture drawn over
    // them anyway).
    void draw(const YuvView& src, const Rect& dst, const Rect& hole = {});
    // `src` (same size as `dst`) copied to `dst`, clipped to the canvas.
    void blit(const RgbImage& src, int x, int y);
};

// The luma of `src` averaged down to `width` x `height`.
void greyPicture(const YuvView& src, int width, int height, std::vector<uint8_t>& out);

} // namespace quenor::detail
