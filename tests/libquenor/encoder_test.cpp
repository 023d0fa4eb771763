// The encoder as a camera with a small, fixed set of buffers sees it: frames
// handed over faster than the encoder takes them never leave the camera
// without a buffer, and every frame comes out once, in order, at its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <gst/gst.h>
#include <gst/video/video.h>

#include "encoder.h"

using quenor::detail::EncoderSettings;
using quenor::detail::Packet;
using quenor::detail::VideoEncoder;

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 30;
constexpr int64_t kFrameNs = 1000000000LL / kFps;

struct Camera {
    GstBufferPool* pool = nullptr;
    explicit Camera(guint buffers)
    {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                            kWidth, "height", G_TYPE_INT, kHeight, "framerate", GST_TYPE_FRACTION,
                                            kFps, 1, nullptr);
        GstVideoInfo info;
        gst_video_info_from_caps(&info, caps);
        pool = gst_video_buffer_pool_new();
        GstStructure* config = gst_buffer_pool_get_config(pool);
        gst_buffer_pool_config_set_params(config, caps, guint(info.size), buffers, buffers);
        gst_buffer_pool_set_config(pool, config);
        gst_buffer_pool_set_active(pool, TRUE);
        gst_caps_unref(caps);
    }
    ~Camera()
    {
        gst_buffer_pool_set_active(pool, FALSE);
        gst_object_unref(pool);
    }
    // A frame, or null when every buffer is still out.
    GstBuffer* frame(int64_t pts, guint8 grey)
    {
        GstBuffer* b = nullptr;
        GstBufferPoolAcquireParams params{};
        params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
        if (gst_buffer_pool_acquire_buffer(pool, &b, &params) != GST_FLOW_OK)
            return nullptr;
        GstMapInfo map;
        gst_buffer_map(b, &map, GST_MAP_WRITE);
        std::fill(map.data, map.data + map.size, grey);
        gst_buffer_unmap(b, &map);
        GST_BUFFER_PTS(b) = GstClockTime(pts);
        return b;
    }
};

// The camera stamps its buffers with its own clock, which starts at
// `cameraStart` on the recording clock: after the recording's origin when
// the recording started the camera, long before when the preview did.
struct Row {
    const char* name;
    int64_t cameraStart; // ns on the recording clock; the origin is at 10 s
    bool text;
};

class EncoderBurst : public ::testing::TestWithParam<Row> {};

TEST_P(EncoderBurst, SmallCameraPoolIsNeverLeftEmptyAndEveryFrameComesOutAtItsTime)
{
    const Row row = GetParam();
    gst_init(nullptr, nullptr);
    const int64_t origin = 10 * 1000000000LL;
    EncoderSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.fps = kFps;
    s.fontSize = row.text ? 12 : 0;
    std::mutex mutex;
    std::vector<int64_t> times;
    VideoEncoder enc;
    std::string error;
    ASSERT_TRUE(enc.start(s, origin, [&](Packet&& p) {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(p.t);
    }, error)) << error;
    if (row.text)
        enc.setText(origin, "12.3V");

    Camera camera(6);
    constexpr int kFrames = 45;
    int starved = 0;
    const int64_t first = std::max(origin, row.cameraStart);
    for (int i = 0; i < kFrames; ++i) {
        const int64_t t = first + i * kFrameNs;
        GstBuffer* b = camera.frame(t - row.cameraStart, guint8(16 + i));
        if (!b) {
            ++starved;
            continue;
        }
        enc.push(b, t); // all at once: far quicker than the encoder
        gst_buffer_unref(b);
    }
    enc.finish(10000);
    EXPECT_EQ(starved, 0) << "the camera ran out of buffers";
    EXPECT_EQ(enc.framesDropped(), 0u);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(times.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(times[size_t(i)], first + i * kFrameNs) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, EncoderBurst,
    ::testing::Values(Row{"CameraStartedWithTheRecording", 10 * 1000000000LL + 200000000, false},
                      Row{"CameraRunningLongBefore", 4 * 1000000000LL, false},
                      Row{"CameraRunningLongBeforeWithText", 4 * 1000000000LL, true}),
    [](const ::testing::TestParamInfo<Row>& r) { return std::string(r.param.name); });

} // namespace
