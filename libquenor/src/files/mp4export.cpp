#include <quenor/reader.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "h264scan.h"
#include "riffio.h"

namespace quenor::files {

namespace {

constexpr size_t kKeyScan = 4096; // enough of a picture to pass its parameter sets

// The output file: created here, never opened if it exists and never through
// a link, written by libavformat through callbacks on its descriptor (so its
// name is never read as a URL). Unless kept, it is removed again, and only
// while the name still is the file this created.
class OutputFile {
public:
    bool create(const std::string& path, std::string& error) {
        m_path = path;
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            error = errno == EEXIST ? path + " exists already" : "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st {};
        ::fstat(m_fd, &st);
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        constexpr int kBuffer = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
        m_io = buffer ? avio_alloc_context(buffer, kBuffer, 1, this, nullptr, &OutputFile::write, &OutputFile::seek)
                      : nullptr;
        if (!m_io) {
            av_free(buffer);
            error = "out of memory";
            return false;
        }
        return true;
    }

    ~OutputFile() {
        if (m_io) {
            avio_flush(m_io);
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        if (m_fd >= 0)
            ::close(m_fd);
        struct stat st {};
        if (!m_keep && m_fd >= 0 && ::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
            ::unlink(m_path.c_str());
    }

    AVIOContext* io() const { return m_io; }
    bool failed() const { return m_failed; }
    void keep() { m_keep = true; }

private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int write(void* opaque, const uint8_t* buf, int size) {
#else
    static int write(void* opaque, uint8_t* buf, int size) {
#endif
        auto* self = static_cast<OutputFile*>(opaque);
        for (int done = 0; done < size;) {
            const ssize_t n = ::write(self->m_fd, buf + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                self->m_failed = true;
                return AVERROR(errno ? errno : EIO);
            }
            done += int(n);
        }
        return size;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<OutputFile*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    std::string m_path;
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    AVIOContext* m_io = nullptr;
    bool m_failed = false;
    bool m_keep = false;
};

// libavformat reads a name as a URL ("file:", "pipe:", ...): a plain path
// is handed to it as one of its own file URLs.
std::string fileUrl(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return "file:" + (ec ? path : abs.string());
}

// The recording's packets in file order with their times: through
// libavformat and the file's index, or, for a file whose index is missing or
// short, from a walk of its chunks.
class Source {
public:
    AVFormatContext* ctx = nullptr;

    ~Source() {
        avformat_close_input(&ctx);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const std::string& path, std::shared_ptr<const ChunkIndex> walk) {
        if (avformat_open_input(&ctx, fileUrl(path).c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(ctx, nullptr) < 0)
            return false;
        if (walk && walk->needed()) {
            m_walk = std::move(walk);
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (m_fd < 0)
                return false;
            for (unsigned i = 0, n = 0; i < ctx->nb_streams; ++i) {
                const AVMediaType type = ctx->streams[i]->codecpar->codec_type;
                if (type == AVMEDIA_TYPE_VIDEO && n < 2)
                    m_lists.push_back({&m_walk->video[n++], int(i)});
                else if (type == AVMEDIA_TYPE_AUDIO)
                    m_lists.push_back({&m_walk->sound, int(i)});
            }
        }
        return true;
    }

    // Back to where every video stream has its keyframe at or before `secs`.
    void rewind(double secs) {
        if (m_walk) {
            for (List& l : m_lists) {
                l.cursor = 0;
                for (size_t i = 0; i < l.packets->size(); ++i)
                    if ((*l.packets)[i].timeSecs <= secs + 1e-6 && ((*l.packets)[i].key || isSound(l)))
                        l.cursor = i;
            }
            return;
        }
        // The AVI reader seeks all streams together, each to its keyframe at or
        // before the time; a stream that begins later cannot be sought before its start.
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            if (ctx->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            const AVRational tb = ctx->streams[i]->time_base;
            if (av_seek_frame(ctx, int(i), int64_t(std::floor(secs / av_q2d(tb) + 1e-6)), AVSEEK_FLAG_BACKWARD) >= 0)
                return;
        }
        av_seek_frame(ctx, -1, 0, AVSEEK_FLAG_BACKWARD);
    }

    // The next packet and its time in seconds (NaN when it has none).
    bool next(AVPacket* pkt, double& at) {
        if (!m_walk) {
            if (av_read_frame(ctx, pkt) < 0)
                return false;
            const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            at = t == AV_NOPTS_VALUE ? NAN : double(t) * av_q2d(ctx->streams[pkt->stream_index]->time_base);
            return true;
        }
        List* first = nullptr;
        for (List& l : m_lists)
            if (l.cursor < l.packets->size() &&
                (!first || (*l.packets)[l.cursor].timeSecs < (*first->packets)[first->cursor].timeSecs))
                first = &l;
        if (!first)
            return false;
        const ChunkIndex::Packet& p = (*first->packets)[first->cursor++];
        if (av_new_packet(pkt, int(p.size)) < 0 ||
            (p.size > 0 && !detail::riff::readAt(m_fd, pkt->data, p.size, p.offset)))
            return false;
        pkt->stream_index = first->stream;
        at = p.timeSecs;
        return true;
    }

private:
    struct List {
        const std::vector<ChunkIndex::Packet>* packets;
        int stream;
        size_t cursor = 0;
    };
    bool isSound(const List& l) const { return l.packets == &m_walk->sound; }
    std::shared_ptr<const ChunkIndex> m_walk;
    std::vector<List> m_lists;
    int m_fd = -1;
};

bool isKey(const AVPacket* pkt) {
    return pkt->size > 0 && detail::holdsIdrPicture(pkt->data, std::min<size_t>(size_t(pkt->size), kKeyScan));
}

struct Camera {
    int input = -1;
    AVStream* stream = nullptr;
    double keyBefore = NAN; // the last keyframe at or before the span's start
    double keyAfter = NAN;  // else the first one after it
    double start = NAN;     // where its copy begins
    bool started = false;
};

// The sound, 16-bit PCM in the recording, encoded to AAC.
class Sound {
public:
    ~Sound() {
        av_frame_free(&m_frame);
        av_packet_free(&m_pkt);
        avcodec_free_context(&m_enc);
    }

    bool open(AVFormatContext* out, const AVCodecParameters* in, std::string& error) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        m_enc = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_enc) {
            error = "no AAC encoder";
            return false;
        }
        m_channels = std::max(1, in->ch_layout.nb_channels);
        av_channel_layout_default(&m_enc->ch_layout, m_channels);
        m_enc->sample_rate = in->sample_rate;
        m_enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_enc->bit_rate = 32000 * m_channels;
        m_enc->time_base = AVRational{1, in->sample_rate};
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(m_enc, codec, nullptr) < 0) {
            error = "cannot open the AAC encoder";
            return false;
        }
        m_stream = avformat_new_stream(out, nullptr);
        if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, m_enc) < 0) {
            error = "cannot make the sound track";
            return false;
        }
        m_stream->time_base = m_enc->time_base;
        m_frame = av_frame_alloc();
        m_pkt = av_packet_alloc();
        m_frame->format = m_enc->sample_fmt;
        m_frame->nb_samples = m_enc->frame_size;
        av_channel_layout_copy(&m_frame->ch_layout, &m_enc->ch_layout);
        m_frame->sample_rate = m_enc->sample_rate;
        return av_frame_get_buffer(m_frame, 0) >= 0;
    }

    int rate() const { return m_enc->sample_rate; }
    int channels() const { return m_channels; }

    // Interleaved samples, `count` per channel.
    bool add(AVFormatContext* out, const int16_t* samples, int count) {
        for (int i = 0; i < count; ++i) {
            if (m_filled == 0 && av_frame_make_writable(m_frame) < 0)
                return false;
            for (int c = 0; c < m_channels; ++c)
                reinterpret_cast<float*>(m_frame->data[c])[m_filled] = samples[i * m_channels + c] / 32768.0f;
            if (++m_filled == m_frame->nb_samples && !send(out, true))
                return false;
        }
        return true;
    }

    bool finish(AVFormatContext* out) {
        if (m_filled > 0) {
            m_frame->nb_samples = m_filled;
            if (!send(out, true))
                return false;
        }
        return send(out, false);
    }

private:
    bool send(AVFormatContext* out, bool frame) {
        if (frame) {
            m_frame->pts = m_next;
            m_next += m_frame->nb_samples;
            m_filled = 0;
        }
        if (avcodec_send_frame(m_enc, frame ? m_frame : nullptr) < 0)
            return false;
        for (;;) {
            const int r = avcodec_receive_packet(m_enc, m_pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            av_packet_rescale_ts(m_pkt, m_enc->time_base, m_stream->time_base);
            m_pkt->stream_index = m_stream->index;
            if (av_interleaved_write_frame(out, m_pkt) < 0)
                return false;
        }
    }

    AVCodecContext* m_enc = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_pkt = nullptr;
    int m_channels = 1;
    int m_filled = 0;
    int64_t m_next = 0; // samples from the cut
};

double lengthOf(const AVFormatContext* ctx) {
    return ctx->duration != AV_NOPTS_VALUE ? double(ctx->duration) / AV_TIME_BASE : 0;
}

} // namespace

bool exportMp4(const std::string& path, const Mp4Span& span, const std::string& out, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);
    if (!std::isfinite(span.fromSecs) || !std::isfinite(span.toSecs) || span.fromSecs < 0 ||
        span.toSecs <= span.fromSecs) {
        error = "the span is empty or negative";
        return false;
    }
    if (!span.front && !span.rear) {
        error = "no camera chosen";
        return false;
    }
    if (out.empty()) {
        error = "no file to write";
        return false;
    }
    // First pass: where each camera's keyframes lie around the span's start.
    // A file left by a power cut or cut short is read from a walk of its chunks.
    const auto walk = std::make_shared<const ChunkIndex>(walkChunks(path));
    Source scan;
    if (!scan.open(path, walk)) {
        error = "cannot open " + path;
        return false;
    }
    const double length = walk->needed() ? walk->lengthSecs() : lengthOf(scan.ctx);
    if (span.fromSecs >= length) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "the span begins at %.2f s, after the end of the file (%.2f s)",
                      span.fromSecs, length);
        error = buf;
        return false;
    }
    std::vector<Camera> cameras;
    std::vector<int> cameraOf(scan.ctx->nb_streams, -1);
    int soundInput = -1;
    for (unsigned i = 0, n = 0; i < scan.ctx->nb_streams; ++i) {
        const AVCodecParameters* par = scan.ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id == AV_CODEC_ID_PCM_S16LE && soundInput < 0 &&
            par->sample_rate > 0)
            soundInput = int(i);
        if (par->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (n++ == 0 ? span.front : span.rear) {
            cameraOf[i] = int(cameras.size());
            cameras.push_back(Camera());
            cameras.back().input = int(i);
        }
    }
    if (cameras.empty()) {
        error = span.rear && !span.front ? "the file has no rear camera" : "the file has no pictures";
        return false;
    }
    {
        scan.rewind(span.fromSecs);
        AVPacket* pkt = av_packet_alloc();
        size_t known = 0; // cameras whose start is known
        std::vector<bool> past(cameras.size(), false);
        double at = NAN;
        while (known < cameras.size() && scan.next(pkt, at)) {
            const int c = pkt->stream_index < int(cameraOf.size()) ? cameraOf[size_t(pkt->stream_index)] : -1;
            if (c >= 0 && std::isfinite(at)) {
                Camera& cam = cameras[size_t(c)];
                if (isKey(pkt)) {
                    if (at <= span.fromSecs + 1e-6)
                        cam.keyBefore = at;
                    else if (std::isnan(cam.keyAfter))
                        cam.keyAfter = at;
                }
                if (!past[size_t(c)] && at > span.fromSecs + 1e-6 &&
                    !(std::isnan(cam.keyBefore) && std::isnan(cam.keyAfter))) {
                    past[size_t(c)] = true;
                    ++known;
                }
            }
            av_packet_unref(pkt);
            if (std::isfinite(at) && at > span.toSecs)
                break;
        }
        av_packet_free(&pkt);
    }
    // The copy's time 0: the later of the cameras' keyframes at or before the
    // start, so that every camera shows that instant at 0; a camera whose
    // keyframe is earlier brings the pictures from it, which the MP4's edit
    // list keeps from being shown, and one that begins later starts later.
    double cut = -INFINITY;
    for (Camera& cam : cameras) {
        cam.start = std::isnan(cam.keyBefore) ? cam.keyAfter : cam.keyBefore;
        if (!std::isnan(cam.keyBefore))
            cut = std::max(cut, cam.keyBefore);
    }
    if (!std::isfinite(cut))
        for (const Camera& cam : cameras)
            if (std::isfinite(cam.start))
                cut = std::isfinite(cut) ? std::min(cut, cam.start) : cam.start;
    if (!std::isfinite(cut)) {
        error = "no pictures in the span";
        return false;
    }

    Source in;
    if (!in.open(path, walk)) {
        error = "cannot open " + path;
        return false;
    }
    OutputFile file;
    if (!file.create(out, error))
        return false;
    AVFormatContext* mp4 = nullptr;
    if (avformat_alloc_output_context2(&mp4, nullptr, "mp4", nullptr) < 0 || !mp4) {
        error = "cannot make an MP4 file";
        return false;
    }
    mp4->pb = file.io();
    mp4->flags |= AVFMT_FLAG_CUSTOM_IO;
    bool ok = false;
    Sound sound;
    bool withSound = false;
    do {
        bool made = true;
        for (Camera& cam : cameras) {
            const AVStream* src = in.ctx->streams[cam.input];
            cam.stream = avformat_new_stream(mp4, nullptr);
            if (!cam.stream || avcodec_parameters_copy(cam.stream->codecpar, src->codecpar) < 0) {
                made = false;
                break;
            }
            cam.stream->codecpar->codec_tag = 0;
            cam.stream->time_base = src->time_base;
            cam.stream->avg_frame_rate = src->avg_frame_rate;
        }
        if (!made) {
            error = "cannot make the video tracks";
            break;
        }
        if (soundInput >= 0) {
            if (!sound.open(mp4, in.ctx->streams[soundInput]->codecpar, error))
                break;
            withSound = true;
        }
        if (avformat_write_header(mp4, nullptr) < 0) {
            error = "cannot write the MP4 header";
            break;
        }
        double earliest = cut;
        for (const Camera& cam : cameras)
            if (std::isfinite(cam.start))
                earliest = std::min(earliest, cam.start);
        in.rewind(earliest);
        AVPacket* pkt = av_packet_alloc();
        int64_t pictures = 0;
        bool failed = false;
        double at = NAN;
        while (!failed && in.next(pkt, at)) {
            const int c = pkt->stream_index < int(cameraOf.size()) ? cameraOf[size_t(pkt->stream_index)] : -1;
            if (std::isfinite(at) && at >= span.toSecs + 1) {
                av_packet_unref(pkt);
                break;
            }
            if (c >= 0 && pkt->size > 0 && std::isfinite(at) && at < span.toSecs) {
                Camera& cam = cameras[size_t(c)];
                if (!cam.started && at >= cam.start - 1e-6 && isKey(pkt))
                    cam.started = true;
                if (cam.started) {
                    const AVRational tb = in.ctx->streams[cam.input]->time_base;
                    // The AVI reader gives decode times; our files have no reordered pictures.
                    const int64_t pts = std::llround((at - cut) / av_q2d(tb));
                    pkt->pts = pkt->dts = pts;
                    pkt->duration = 0;
                    pkt->stream_index = cam.stream->index;
                    pkt->pos = -1;
                    if (isKey(pkt))
                        pkt->flags |= AV_PKT_FLAG_KEY;
                    else
                        pkt->flags &= ~AV_PKT_FLAG_KEY;
                    av_packet_rescale_ts(pkt, tb, cam.stream->time_base);
                    failed = av_interleaved_write_frame(mp4, pkt) < 0;
                    ++pictures;
                }
            } else if (withSound && pkt->stream_index == soundInput && std::isfinite(at)) {
                const int count = pkt->size / (2 * sound.channels());
                const int skip = std::clamp(int(std::llround((cut - at) * sound.rate())), 0, count);
                const int end = std::clamp(int(std::llround((span.toSecs - at) * sound.rate())), 0, count);
                if (end > skip)
                    failed = !sound.add(mp4, reinterpret_cast<const int16_t*>(pkt->data) + skip * sound.channels(),
                                        end - skip);
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        if (!failed && withSound)
            failed = !sound.finish(mp4);
        if (failed || av_write_trailer(mp4) < 0 || (avio_flush(file.io()), file.failed())) {
            error = "cannot write " + out;
            break;
        }
        if (pictures == 0) {
            error = "no pictures in the span";
            break;
        }
        ok = true;
    } while (false);
    avformat_free_context(mp4);
    if (ok)
        file.keep();
    return ok;
}

} // namespace quenor::files
