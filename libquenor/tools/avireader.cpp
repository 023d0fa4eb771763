/*
 * Turns a recorded AVI back into plain data that can be inspected. read() lists the streams
 * through libavformat, walks the packets once to count and time them, then adds the records that
 * readQdatRecords finds by parsing the RIFF chunks itself, and works out durations last, when the
 * counts are complete. decodeFrame stands apart: it opens the file anew and decodes from the start
 * up to the wanted picture. A failure comes back as text, in Recording::error from read() and
 * through the optional string from decodeFrame.
 */
#include "avireader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace quenor::reader {

namespace {

// Whether an Annex B access unit holds an IDR slice.
bool hasIdr(const uint8_t* d, int size) {
    // The low five bits after a 00 00 01 start code are the NAL unit type, and 5 is an IDR slice.
    // A four-byte start code matches from its second zero. The bound keeps that type byte inside
    // the buffer, so a packet under four bytes gives false.
    for (int i = 0; i + 3 < size; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if ((d[i + 3] & 0x1f) == 5)
                return true;
            i += 2;
        }
    }
    return false;
}

// Each byte is widened before its shift: p[3] << 24 in plain int could run into the sign bit.
// Bytes 10 27 00 00 give 0x2710, 10000, whatever the host's byte order.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The data records of a file of the current layout: JUNK chunks in the movie
// lists that begin "QDAT", version 2 (see the README). Read flat, chunk by
// chunk, walking into 'rec ' groups a few deep, up to the first chunk that
// is not whole; false when the file holds none.
bool readQdatRecords(const std::string& path, std::vector<DataRecord>& out) {
    // Sizes come from the file, so these bound the work: headers tried before the movie list,
    // entries in the ends array, and bytes allocated for one record.
    constexpr int kMaxTopChunks = 64, kMaxDepth = 4;
    constexpr uint32_t kMaxRecord = 1 << 20;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const int64_t fileSize = std::ftell(f);
    // Seeks before each read, so the walk below depends on pos alone and a read may be skipped or
    // repeated. A short read counts as failure.
    auto readAt = [&](int64_t at, void* buf, size_t n) {
        return std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
    };
    bool found = false;
    std::vector<uint8_t> body;
    // Every RIFF of the file (one, or more past 1 GiB), and its movie list.
    for (int64_t riff = 0; riff + 12 <= fileSize;) {
        uint8_t h[12];
        if (!readAt(riff, h, 12) || std::memcmp(h, "RIFF", 4) != 0)
            break;
        // A RIFF size leaves out the 8 bytes of tag and size. The end is cut to the file's length,
        // so a truncated file is still read as far as it goes; it lies at least 8 bytes on, so the
        // outer loop advances.
        const int64_t riffEnd = std::min(fileSize, riff + 8 + int64_t(le32(h + 4)));
        int64_t pos = riff + 12;
        // Stays -1 when no movie list turns up, which skips the chunk walk and goes on to the next
        // RIFF.
        int64_t moviEnd = -1;
        for (int n = 0; n < kMaxTopChunks && pos + 12 <= riffEnd; ++n) {
            if (!readAt(pos, h, 12))
                break;
            if (std::memcmp(h, "LIST", 4) == 0 && std::memcmp(h + 8, "movi", 4) == 0) {
                moviEnd = std::min(riffEnd, pos + 8 + int64_t(le32(h + 4)));
                pos += 12;
                break;
            }
            // Chunks are padded to an even length that the size does not count: a size of 5 takes
            // 8 + 5 + 1 = 14 bytes.
            pos += 8 + int64_t(le32(h + 4)) + (le32(h + 4) & 1);
        }
        // Ends of the 'rec ' groups now open, innermost last. Entering a group only steps over its
        // 12-byte header; its chunks are then met like any others, and passing its end lowers the
        // depth.
        int64_t ends[kMaxDepth];
        int depth = 0;
        while (moviEnd >= 0 && pos + 8 <= moviEnd) {
            while (depth > 0 && pos >= ends[depth - 1])
                --depth;
            if (!readAt(pos, h, 8))
                break;
            const uint32_t size = le32(h + 4);
            if (std::memcmp(h, "LIST", 4) == 0) {
                // Another kind of list, or a fifth level of groups, ends this movie list; records
                // already collected stay.
                if (depth == kMaxDepth || !readAt(pos + 8, h + 8, 4) || std::memcmp(h + 8, "rec ", 4) != 0)
                    break;
                ends[depth++] = std::min(moviEnd, pos + 8 + int64_t(size));
                pos += 12;
                continue;
            }
            if (pos + 8 + int64_t(size) > moviEnd)
                break;
            // The test for 16 must come first: size is unsigned, and size - 16 would wrap for a
            // smaller chunk.
            if (std::memcmp(h, "JUNK", 4) == 0 && size >= 16 && size - 16 <= kMaxRecord) {
                uint8_t head[16];
                // Bytes 4 and 5 are the version, low byte first, and byte 6 is the header's
                // length. The payload starts after that length: a chunk of 100 bytes with a header
                // of 24 holds 76. At least 16 is asked for because the time fills bytes 8 to 15.
                if (readAt(pos + 8, head, 16) && std::memcmp(head, "QDAT", 4) == 0 && head[4] == 2 &&
                    head[5] == 0 && head[6] >= 16 && head[6] <= size) {
                    // Microseconds, stored low byte first, so the loop starts from the highest
                    // byte: 40 42 0F and five zeros give 1000000, or 1.0 s.
                    int64_t us = 0;
                    for (int i = 7; i >= 0; --i)
                        us = us << 8 | head[8 + i];
                    body.resize(size - head[6]);
                    // A record without payload is kept, with empty bytes.
                    if (body.empty() || readAt(pos + 8 + head[6], body.data(), body.size())) {
                        DataRecord d;
                        d.timeSecs = double(us) / 1e6;
                        d.bytes = body;
                        out.push_back(std::move(d));
                        found = true;
                    }
                }
            }
            pos += 8 + int64_t(size) + (size & 1);
        }
        riff = riffEnd + ((riffEnd - riff) & 1);
    }
    std::fclose(f);
    return found;
}

std::string averr(int e) {
    char buf[128] = {};
    av_strerror(e, buf, sizeof buf);
    return buf;
}

} // namespace

// n goes down only at video streams, since && stops at the type test: with n = 1 the first is
// passed and the second returned. A negative n gives null. The pointer leads into streams and is
// lost when that vector reallocates.
const Stream* Recording::video(int n) const {
    for (const auto& s : streams)
        if (s.type == "video" && n-- == 0)
            return &s;
    return nullptr;
}

const Stream* Recording::audio() const {
    for (const auto& s : streams)
        if (s.type == "audio")
            return &s;
    return nullptr;
}

// A data stream known to libavformat comes before the one read() appends for the chunk records, so
// it wins when both exist.
const Stream* Recording::data() const {
    for (const auto& s : streams)
        if (s.type == "data")
            return &s;
    return nullptr;
}

int Recording::videoCount() const {
    int n = 0;
    for (const auto& s : streams)
        n += s.type == "video";
    return n;
}

Recording read(const std::string& path) {
    // The data stream has no codec; the demuxer's remarks on it are expected.
    av_log_set_level(AV_LOG_ERROR);
    Recording rec;
    AVFormatContext* ctx = nullptr;
    // On failure libavformat frees the context itself, so the early return has nothing to close.
    int r = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        rec.error = "cannot open " + path + ": " + averr(r);
        return rec;
    }
    avformat_find_stream_info(ctx, nullptr);
    // Runs parallel to rec.streams. A demuxer may add streams while packets are read; those have
    // no entry here, hence the index test in the loop.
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
        // A zero denominator means the rate is unknown. With neither rate known fps is 0, and the
        // duration below stays 0 too.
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
                // Judged from the bitstream, not from the key flag the demuxer sets.
                bool key = hasIdr(pkt->data, pkt->size);
                if (s.packets == 0)
                    s.firstIsKeyframe = key;
                s.keyframes += key;
                if (at != AV_NOPTS_VALUE) {
                    const double tb = av_q2d(timeBase[size_t(pkt->stream_index)]);
                    // The slot ends one tick after it starts: at 1/25 s a tick, a packet at 99
                    // takes the span to 4.0 s. An empty packet lengthens the span but adds no
                    // picture.
                    s.spanSecs = std::max(s.spanSecs, double(at + 1) * tb);
                    if (pkt->size > 0)
                        s.pictureSecs.push_back(double(at) * tb);
                }
            } else if (s.type == "audio") {
                // Counts two bytes a sample: 4096 bytes of stereo are 1024 samples per channel.
                // Unknown channels count as one, which also avoids dividing by zero.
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
    // Records of the current layout: not a stream to libavformat, but shown
    // as the file's data stream, after its other streams.
    std::vector<DataRecord> records;
    if (readQdatRecords(path, records)) {
        Stream s;
        s.index = int(rec.streams.size());
        s.type = "data";
        s.codec = "qdat";
        for (const auto& d : records) {
            ++s.packets;
            s.bytes += int64_t(d.bytes.size());
        }
        // records holds at least one entry whenever readQdatRecords returns true, so front() is
        // valid.
        s.startSecs = records.front().timeSecs;
        rec.streams.push_back(s);
        rec.records.insert(rec.records.end(), records.begin(), records.end());
        // Merges these with records from libavformat's own data streams; a stable sort keeps the
        // file order of equal times.
        std::stable_sort(rec.records.begin(), rec.records.end(),
                         [](const DataRecord& a, const DataRecord& b) { return a.timeSecs < b.timeSecs; });
    }
    for (auto& s : rec.streams) {
        if (s.type == "video" && s.fps > 0)
            s.durationSecs = double(s.packets) / s.fps;
        else if (s.type == "audio" && s.sampleRate > 0)
            s.durationSecs = double(s.samples) / s.sampleRate;
    }
    avformat_close_input(&ctx);
    return rec;
}

// Counts frames as the decoder puts them out, so the cost grows with the frame number. out is
// written only once the frame is reached.
bool decodeFrame(const std::string& path, int videoStream, int frame, Image& out, std::string* error) {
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
    // n advances only at video streams, because the type is tested first.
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
    // A null codec is allowed here; it is tested before avcodec_open2, and the frees at the end
    // run either way.
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ctx->streams[index]->codecpar);
    dec->thread_count = 1;
    bool ok = false;
    if (codec && avcodec_open2(dec, codec, nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        int seen = 0;
        bool flushing = false;
        // Each round feeds at most one packet, then takes out every picture that is ready. At the
        // end of the file a single null packet makes the decoder give up the pictures it held back
        // for reordering; without it the last frames could be missed.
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
                    // Same size in and out, so only the pixel format changes. The stride of width
                    // * 3 leaves no padding between rows, as Image::pixel expects.
                    SwsContext* sws =
                        sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                       AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    uint8_t* dst[1] = {out.rgb.data()};
                    int stride[1] = {f->width * 3};
                    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
                    sws_freeContext(sws);
                    ok = true;
                    break;
                }
            }
            // While draining, AVERROR_EOF comes after the last held picture, so the frame is not
            // in the stream.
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
