#include <algorithm>
#include "avireader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace quenor::reader {

namespace {

// Whether an Annex B access unit holds an IDR slice.
bool hasIdr(const uint8_t* d, int size)
{
    for (int i = 0; i + 3 < size; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if ((d[i + 3] & 0x1f) == 5)
                return true;
            i += 2;
        }
    }
    return false;
}

std::string averr(int e)
{
    char buf[128] = {};
    av_strerror(e, buf, sizeof buf);
    return buf;
}

} // namespace

const Stream* Recording::video(int n) const
{
    for (const auto& s : streams)
        if (s.type == "video" && n-- == 0)
            return &s;
    return nullptr;
}

const Stream* Recording::audio() const
{
    for (const auto& s : streams)
        if (s.type == "audio")
            return &s;
    return nullptr;
}

const Stream* Recording::data() const
{
    for (const auto& s : streams)
        if (s.type == "data")
            return &s;
    return nullptr;
}

int Recording::videoCount() const
{
    int n = 0;
    for (const auto& s : streams)
        n += s.type == "video";
    return n;
}

Recording read(const std::string& path)
{
    // The data stream has no codec; the demuxer's remarks on it are expected.
    av_log_set_level(AV_LOG_ERROR);
    Recording rec;
    AVFormatContext* ctx = nullptr;
    int r = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        rec.error = "cannot open " + path + ": " + averr(r);
        return rec;
    }
    avformat_find_stream_info(ctx, nullptr);
    std::vector<AVRational> timeBase;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        Stream s;
        s.index = int(i);
        switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            s.type = "video";
            break;
        case AVMEDIA_TYPE_AUDIO:
            s.type = "audio";
            break;
        default:
            s.type = "data";
            break;
        }
        s.codec = avcodec_get_name(st->codecpar->codec_id);
        s.width = st->codecpar->width;
        s.height = st->codecpar->height;
        s.sampleRate = st->codecpar->sample_rate;
        s.channels = st->codecpar->ch_layout.nb_channels;
        s.fps = st->avg_frame_rate.den ? av_q2d(st->avg_frame_rate)
                                       : (st->r_frame_rate.den ? av_q2d(st->r_frame_rate) : 0);
        if (st->duration != AV_NOPTS_VALUE)
            s.headerSecs = double(st->duration) * av_q2d(st->time_base);
        rec.streams.push_back(s);
        timeBase.push_back(st->time_base);
    }
    AVPacket* pkt = av_packet_alloc();
    while ((r = av_read_frame(ctx, pkt)) >= 0) {
        if (pkt->stream_index >= 0 && size_t(pkt->stream_index) < rec.streams.size()) {
            Stream& s = rec.streams[size_t(pkt->stream_index)];
            const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (s.packets == 0 && at != AV_NOPTS_VALUE)
                s.startSecs = double(at) * av_q2d(timeBase[size_t(pkt->stream_index)]);
            if (s.type == "video") {
                bool key = hasIdr(pkt->data, pkt->size);
                if (s.packets == 0)
                    s.firstIsKeyframe = key;
                s.keyframes += key;
                if (at != AV_NOPTS_VALUE)
                    s.spanSecs = std::max(s.spanSecs, double(at + 1) * av_q2d(timeBase[size_t(pkt->stream_index)]));
            } else if (s.type == "audio") {
                int frame = 2 * (s.channels > 0 ? s.channels : 1);
                s.samples += pkt->size / frame;
            } else {
                DataRecord d;
                if (pkt->pts != AV_NOPTS_VALUE)
                    d.timeSecs = double(pkt->pts) * av_q2d(timeBase[size_t(pkt->stream_index)]);
                d.bytes.assign(pkt->data, pkt->data + pkt->size);
                rec.records.push_back(std::move(d));
            }
            ++s.packets;
            s.bytes += pkt->size;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (auto& s : rec.streams) {
        if (s.type == "video" && s.fps > 0)
            s.durationSecs = double(s.packets) / s.fps;
        else if (s.type == "audio" && s.sampleRate > 0)
            s.durationSecs = double(s.samples) / s.sampleRate;
    }
    avformat_close_input(&ctx);
    return rec;
}

bool decodeFrame(const std::string& path, int videoStream, int frame, Image& out, std::string* error)
{
    auto fail = [&](const std::string& e) {
        if (error)
            *error = e;
        return false;
    };
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return fail("cannot open " + path);
    avformat_find_stream_info(ctx, nullptr);
    int index = -1;
    for (unsigned i = 0, n = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && int(n++) == videoStream) {
            index = int(i);
            break;
        }
    if (index < 0) {
        avformat_close_input(&ctx);
        return fail("no such video stream");
    }
    const AVCodec* codec = avcodec_find_decoder(ctx->streams[index]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ctx->streams[index]->codecpar);
    dec->thread_count = 1;
    bool ok = false;
    if (codec && avcodec_open2(dec, codec, nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        int seen = 0;
        bool flushing = false;
        while (!ok) {
            if (!flushing) {
                int r = av_read_frame(ctx, pkt);
                if (r < 0) {
                    flushing = true;
                    avcodec_send_packet(dec, nullptr);
                } else {
                    if (pkt->stream_index == index)
                        avcodec_send_packet(dec, pkt);
                    av_packet_unref(pkt);
                }
            }
            int r;
            while ((r = avcodec_receive_frame(dec, f)) == 0) {
                if (seen++ == frame) {
                    out.width = f->width;
                    out.height = f->height;
                    out.rgb.assign(size_t(f->width) * size_t(f->height) * 3, 0);
                    SwsContext* sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width,
                                                     f->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                                     nullptr, nullptr);
                    uint8_t* dst[1] = {out.rgb.data()};
                    int stride[1] = {f->width * 3};
                    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
                    sws_freeContext(sws);
                    ok = true;
                    break;
                }
            }
            if (flushing && r == AVERROR_EOF)
                break;
        }
        av_frame_free(&f);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&dec);
    avformat_close_input(&ctx);
    return ok ? true : fail("frame not found");
}

} // namespace quenor::reader
