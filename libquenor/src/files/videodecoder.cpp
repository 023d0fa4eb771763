/*
 * Decodes one camera's pictures from a recording into RGB24, either at a sought time or one after
 * another. Opening builds the demuxer, decoder and stream facts in one state object, without which
 * the other calls do nothing or return zero. Packets come from libavformat, or from a chunk index
 * once one is attached, and both sources feed the same decoding loop. Seeking moves the source to
 * a keyframe, empties the decoder and decodes forward to the wanted time. A picture decoded past
 * that time is held back for the following sequential call.
 */
#include <quenor/reader.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "riffio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace quenor::files {

// Destroying it releases whatever has been set up so far, so a failed open needs no cleanup of its
// own.
struct VideoDecoder::Impl {
    AVFormatContext* ctx = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* pending = nullptr; // decoded, not handed out yet
    bool hasPending = false;
    SwsContext* sws = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    double fps = 0, duration = 0;
    // A limit applies only when both are above 0; otherwise pictures keep their own size.
    int maxWidth = 0, maxHeight = 0;
    std::string path;
    // Counts video streams only, from 0; kept because the choice of packet list in the index needs
    // it later.
    int camera = -1;
    // Set once the source has run out and the decoder is being drained; it must be cleared
    // together with a decoder flush before reading can go on.
    bool flushing = false;
    // Pictures read by a walk of the file rather than through libavformat.
    std::shared_ptr<const ChunkIndex> index;
    // Points into `index`, which keeps it alive; null means that packets come from libavformat.
    const std::vector<ChunkIndex::Packet>* packets = nullptr;
    size_t cursor = 0;
    int fd = -1;

    ~Impl() {
        if (fd >= 0)
            ::close(fd);
        sws_freeContext(sws);
        av_frame_free(&pending);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&ctx);
    }

    double secondsOf(int64_t pts) const { return pts == AV_NOPTS_VALUE ? 0 : double(pts) * av_q2d(timeBase); }

    // The next picture of the stream into `f`; false at the end or on an error.
    bool decodeOne(AVFrame* f) {
        // Asks the decoder first and reads a packet only when it answers EAGAIN, so one packet may
        // yield no picture or several without any being lost.
        for (;;) {
            const int r = avcodec_receive_frame(dec, f);
            if (r == 0)
                return true;
            if (r != AVERROR(EAGAIN) || flushing)
                return false;
            const int rr = packets ? readIndexed() : av_read_frame(ctx, pkt);
            if (rr < 0) {
                flushing = true;
                // The null packet starts draining: pictures still held inside the decoder come out
                // on the next rounds, then the receive call ends the loop.
                avcodec_send_packet(dec, nullptr);
                continue;
            }
            // Empty chunks stand for frames that were lost: nothing to decode.
            if (pkt->stream_index == stream && pkt->size > 0)
                avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
        }
    }

    // The next picture of the walk as a packet of the stream.
    int readIndexed() {
        // Returns 0 or a negative error like av_read_frame, so the caller treats both sources
        // alike. A failed read counts as the end, and the pictures already in the decoder still
        // come out.
        while (cursor < packets->size()) {
            const ChunkIndex::Packet& p = (*packets)[cursor++];
            if (p.size == 0)
                continue;
            if (av_new_packet(pkt, int(p.size)) < 0)
                return AVERROR(ENOMEM);
            if (!detail::riff::readAt(fd, pkt->data, p.size, p.offset)) {
                av_packet_unref(pkt);
                return AVERROR_EOF;
            }
            pkt->stream_index = stream;
            // The reverse of secondsOf, rounded so that a quotient just under a whole tick is not
            // cut down: 0.48 s at a time base of 1/25 gives 12.
            pkt->pts = pkt->dts = std::llround(p.timeSecs / av_q2d(timeBase));
            if (p.key)
                pkt->flags |= AV_PKT_FLAG_KEY;
            return 0;
        }
        return AVERROR_EOF;
    }

    // Where the walk's packets are read from for a seek to `target`: the
    // last keyframe at or before it (the first keyframe before the stream starts).
    void seekIndexed(int64_t target) {
        // The list's size stands for "no keyframe found yet".
        size_t key = packets->size();
        for (size_t i = 0; i < packets->size(); ++i) {
            const ChunkIndex::Packet& p = (*packets)[i];
            if (!p.key)
                continue;
            // Stopping here relies on keyframes being in time order. With keyframes at ticks 0, 25
            // and 50 and a target of 30, 25 is taken and 50 ends the search.
            if (key != packets->size() && std::llround(p.timeSecs / av_q2d(timeBase)) > target)
                break;
            key = i;
        }
        cursor = key == packets->size() ? 0 : key;
    }

    bool convert(const AVFrame* f, Picture& out) {
        int w = f->width, h = f->height;
        if (maxWidth > 0 && maxHeight > 0 && (w > maxWidth || h > maxHeight)) {
            // The smaller ratio keeps the shape within both limits: 1920x1080 into 640x480 gives k
            // = 1/3 and 640x360.
            const double k = std::min(double(maxWidth) / w, double(maxHeight) / h);
            w = std::max(2, int(std::lround(w * k)));
            h = std::max(2, int(std::lround(h * k)));
        }
        // The scaler is reused while sizes and formats stay the same and rebuilt when they change.
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_RGB24,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return false;
        out.width = w;
        out.height = h;
        out.rgb.assign(size_t(w) * size_t(h) * 3, 0);
        uint8_t* dst[1] = {out.rgb.data()};
        int stride[1] = {w * 3};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
        out.timeSecs = secondsOf(f->best_effort_timestamp);
        return true;
    }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::open(const std::string& path, int camera, std::string& error, int maxWidth,
                        int maxHeight) {
    d.reset();
    av_log_set_level(AV_LOG_ERROR);
    auto impl = std::make_unique<Impl>();
    impl->maxWidth = maxWidth;
    impl->maxHeight = maxHeight;
    impl->path = path;
    impl->camera = camera;
    if (avformat_open_input(&impl->ctx, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open the file";
        return false;
    }
    if (avformat_find_stream_info(impl->ctx, nullptr) < 0) {
        error = "cannot read the streams";
        return false;
    }
    // `n` advances on video streams only: with video, sound, video, camera 1 is stream 2.
    for (unsigned i = 0, n = 0; i < impl->ctx->nb_streams; ++i)
        if (impl->ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && int(n++) == camera) {
            impl->stream = int(i);
            break;
        }
    if (impl->stream < 0) {
        error = camera == 0 ? "no pictures in the file" : "no rear camera in the file";
        return false;
    }
    AVStream* st = impl->ctx->streams[impl->stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    impl->dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!impl->dec || avcodec_parameters_to_context(impl->dec, st->codecpar) < 0) {
        error = "no decoder for the pictures";
        return false;
    }
    // Slices in parallel, never frames: a frame thread holds pictures back,
    // which a seek would have to wait for.
    impl->dec->thread_count = 2;
    impl->dec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(impl->dec, codec, nullptr) < 0) {
        error = "cannot open the decoder";
        return false;
    }
    for (unsigned i = 0; i < impl->ctx->nb_streams; ++i)
        if (int(i) != impl->stream)
            impl->ctx->streams[i]->discard = AVDISCARD_ALL;
    impl->timeBase = st->time_base;
    impl->fps = st->avg_frame_rate.den ? av_q2d(st->avg_frame_rate)
                                       : (st->r_frame_rate.den ? av_q2d(st->r_frame_rate) : 0);
    if (impl->fps <= 0 && st->time_base.num > 0)
        impl->fps = 1.0 / av_q2d(st->time_base);
    // Start plus length gives the time of the end, not the length: start 50 and duration 250 at
    // 1/25 make 12 s. secondsOf needs timeBase set first.
    if (st->duration != AV_NOPTS_VALUE)
        impl->duration =
            impl->secondsOf(st->start_time != AV_NOPTS_VALUE ? st->start_time + st->duration : st->duration);
    else if (impl->ctx->duration != AV_NOPTS_VALUE)
        impl->duration = double(impl->ctx->duration) / AV_TIME_BASE;
    impl->pkt = av_packet_alloc();
    impl->pending = av_frame_alloc();
    // Handed over only when complete, so after any failure above the decoder is closed, even if
    // another file was open before.
    d = std::move(impl);
    return true;
}

// Switches reading from libavformat to the walk's packets. Each early return leaves the current
// source in place; after a switch, reading starts again at the first packet.
void VideoDecoder::useIndex(std::shared_ptr<const ChunkIndex> index) {
    if (!d || !index)
        return;
    const int camera = d->camera;
    if (camera < 0 || camera > 1 || index->video[camera].empty())
        return;
    if (d->fd < 0)
        d->fd = ::open(d->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (d->fd < 0)
        return;
    d->index = std::move(index);
    d->packets = &d->index->video[camera];
    d->cursor = 0;
    d->duration = d->index->videoSecs[camera];
    avcodec_flush_buffers(d->dec);
    d->flushing = false;
    d->hasPending = false;
}

void VideoDecoder::close() {
    d.reset();
}
bool VideoDecoder::isOpen() const {
    return d != nullptr;
}
double VideoDecoder::fps() const {
    return d ? d->fps : 0;
}
double VideoDecoder::durationSecs() const {
    return d ? d->duration : 0;
}

bool VideoDecoder::seek(double timeSecs, Picture& out) {
    if (!d)
        return false;
    // Rounds down to the tick being shown at that time: 0.5 s at 1/25 is 12.5, so 12. The small
    // addition keeps an exact tick from falling to the one before.
    const int64_t target = int64_t(std::floor(std::max(0.0, timeSecs) / av_q2d(d->timeBase) + 1e-6));
    if (d->packets)
        d->seekIndexed(target);
    else if (av_seek_frame(d->ctx, d->stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        // Before the stream's first keyframe (a camera that began late): from that keyframe.
        av_seek_frame(d->ctx, d->stream, target, 0);
    avcodec_flush_buffers(d->dec);
    d->flushing = false;
    d->hasPending = false;
    AVFrame* shown = av_frame_alloc();
    bool have = false;
    for (;;) {
        if (!d->decodeOne(d->pending))
            break;
        // With pictures at ticks 10 and 14 and a target of 12, 10 is shown and 14 waits for
        // next(). The first picture is accepted even when it is later than the target.
        if (have && d->pending->best_effort_timestamp > target) {
            d->hasPending = true; // the picture after the one shown
            break;
        }
        // av_frame_move_ref overwrites its destination without releasing it, so the older picture
        // must be let go first.
        av_frame_unref(shown);
        av_frame_move_ref(shown, d->pending);
        have = true;
        if (shown->best_effort_timestamp >= target)
            break;
    }
    // When the source ends before the target, the last picture decoded is the one shown.
    const bool ok = have && d->convert(shown, out);
    av_frame_free(&shown);
    return ok;
}

bool VideoDecoder::next(Picture& out) {
    if (!d)
        return false;
    if (!d->hasPending && !d->decodeOne(d->pending))
        return false;
    d->hasPending = false;
    const bool ok = d->convert(d->pending, out);
    av_frame_unref(d->pending);
    return ok;
}

} // namespace quenor::files
