/*
 * Maps I420 buffers for reading and turns their pictures into an RGB canvas or a small grey
 * picture. MappedYuv fills a YuvView whose pointers hold only while the mapping lives; draw and
 * greyPicture read such a view. fill, draw and blit each cut their rectangle to the canvas through
 * Rect::intersected before touching pixels, so a canvas must be sized by resize first: an unsized
 * one clips everything away.
 */
#include "picture.h"

#include <algorithm>
#include <cstring>

namespace quenor::detail {

Rect Rect::intersected(const Rect& o) const
{
    int x1 = std::max(x, o.x), y1 = std::max(y, o.y);
    int x2 = std::min(x + w, o.x + o.w), y2 = std::min(y + h, o.y + o.h);
    // Rectangles that merely touch share no pixel: columns 0 to 4 and 4 to 8 give x1 = x2 = 4, and
    // the result is the zero Rect, never a negative size. Loops over the result then simply do not
    // run.
    if (x2 <= x1 || y2 <= y1)
        return {};
    return {x1, y1, x2 - x1, y2 - y1};
}

MappedYuv::MappedYuv(GstBuffer* buffer, int width, int height)
{
    if (!buffer || width <= 0 || height <= 0)
        return;
    if (!gst_video_info_set_format(&m_info, GST_VIDEO_FORMAT_I420, guint(width), guint(height)))
        return;
    if (!gst_video_frame_map(&m_frame, &m_info, buffer, GST_MAP_READ))
        return;
    m_ok = true;
    for (int i = 0; i < 3; ++i) {
        m_view.plane[i] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&m_frame, i));
        // The stride comes from the mapped frame, not from the width, because rows can be padded.
        m_view.stride[i] = GST_VIDEO_FRAME_PLANE_STRIDE(&m_frame, i);
    }
    m_view.width = width;
    m_view.height = height;
}

MappedYuv::~MappedYuv()
{
    // After a failed constructor m_frame was never mapped, so it must not be unmapped.
    if (m_ok)
        gst_video_frame_unmap(&m_frame);
}

void RgbImage::resize(int w, int h)
{
    width = std::max(0, w);
    height = std::max(0, h);
    // assign overwrites old pixels too, so every resize, even to the same size, leaves a black
    // canvas.
    pixels.assign(size_t(width) * size_t(height) * 3, 0);
}

void RgbImage::fill(const Rect& r, uint8_t red, uint8_t green, uint8_t blue)
{
    Rect c = r.intersected({0, 0, width, height});
    for (int y = c.y; y < c.y + c.h; ++y) {
        uint8_t* p = &pixels[(size_t(y) * width + c.x) * 3];
        for (int x = 0; x < c.w; ++x) {
            *p++ = red;
            *p++ = green;
            *p++ = blue;
        }
    }
}

namespace {

inline uint8_t clamp255(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

void RgbImage::draw(const YuvView& src, const Rect& dst, const Rect& hole)
{
    if (dst.empty() || src.width <= 0 || src.height <= 0)
        return;
    Rect c = dst.intersected({0, 0, width, height});
    if (c.empty())
        return;
    const Rect skip = hole.intersected(c);
    // Source column for each visible canvas column, worked out once for all rows. It is measured
    // from dst, not from the clipped c, so clipping does not shift or rescale the picture. Half a
    // source width is added to sample mid-pixel: 1280 columns into 640 give 1, 3, 5 and so on.
    std::vector<int> sx(size_t(c.w));
    for (int x = 0; x < c.w; ++x)
        sx[size_t(x)] = std::min(int((int64_t(x + c.x - dst.x) * src.width + src.width / 2) / dst.w), src.width - 1);
    for (int y = c.y; y < c.y + c.h; ++y) {
        int sy = int((int64_t(y - dst.y) * src.height + src.height / 2) / dst.h);
        sy = std::min(sy, src.height - 1);
        const uint8_t* yr = src.plane[0] + size_t(sy) * src.stride[0];
        const uint8_t* ur = src.plane[1] + size_t(sy / 2) * src.stride[1];
        const uint8_t* vr = src.plane[2] + size_t(sy / 2) * src.stride[2];
        // Canvas columns [from, to) of this row.
        auto span = [&](int from, int to) {
            uint8_t* p = &pixels[(size_t(y) * width + from) * 3];
            for (int x = from - c.x; x < to - c.x; ++x) {
                const int s = sx[size_t(x)];
                // BT.601 limited range.
                int Y = (yr[s] - 16) * 298;
                // Each chroma sample serves two columns and two rows, hence s / 2 here and sy / 2
                // above. The factors are scaled by 256, and 128 rounds before the shift: luma 16
                // without colour gives 0, luma 235 gives 65390 >> 8 = 255.
                int U = ur[s / 2] - 128;
                int V = vr[s / 2] - 128;
                *p++ = clamp255((Y + 409 * V + 128) >> 8);
                *p++ = clamp255((Y - 100 * U - 208 * V + 128) >> 8);
                *p++ = clamp255((Y + 516 * U + 128) >> 8);
            }
        };
        // skip lies inside c, so both spans stay on the canvas; one is empty where the hole
        // reaches that edge.
        if (!skip.empty() && y >= skip.y && y < skip.y + skip.h) {
            span(c.x, skip.x);
            span(skip.x + skip.w, c.x + c.w);
        } else {
            span(c.x, c.x + c.w);
        }
    }
}

void RgbImage::blit(const RgbImage& src, int x, int y)
{
    // With x = -10 the clipped c.x is 0 and copying starts at source column 10.
    Rect c = Rect{x, y, src.width, src.height}.intersected({0, 0, width, height});
    for (int row = c.y; row < c.y + c.h; ++row)
        std::memcpy(&pixels[(size_t(row) * width + c.x) * 3],
                    &src.pixels[(size_t(row - y) * src.width + (c.x - x)) * 3], size_t(c.w) * 3);
}

void greyPicture(const YuvView& src, int width, int height, std::vector<uint8_t>& out)
{
    out.assign(size_t(std::max(0, width)) * size_t(std::max(0, height)), 0);
    if (width <= 0 || height <= 0 || src.width <= 0 || src.height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        int y0 = int(int64_t(y) * src.height / height);
        // Each output pixel covers source rows y0 up to y1, at least one even when the source is
        // smaller than the output. From 720 rows to 90, y = 1 covers rows 8 to 15, read in steps
        // of 2.
        int y1 = std::max(y0 + 1, int(int64_t(y + 1) * src.height / height));
        for (int x = 0; x < width; ++x) {
            int x0 = int(int64_t(x) * src.width / width);
            int x1 = std::max(x0 + 1, int(int64_t(x + 1) * src.width / width));
            // A few samples of the block are enough for a detector picture.
            int stepY = std::max(1, (y1 - y0) / 4), stepX = std::max(1, (x1 - x0) / 4);
            int sum = 0, n = 0;
            for (int sy = y0; sy < y1; sy += stepY)
                for (int sxx = x0; sxx < x1; sxx += stepX) {
                    sum += src.plane[0][size_t(sy) * src.stride[0] + size_t(sxx)];
                    ++n;
                }
            out[size_t(y) * width + x] = uint8_t(sum / std::max(1, n));
        }
    }
}

} // namespace quenor::detail
