#include "avifile.h"
#include "aviheader.h"

#include "filenames.h"
#include "riffio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace quenor::detail {

namespace {

constexpr int kIoBufferSize = 256 * 1024;
// Where the muxer begins the next RIFF (and writes into the header), less
// more than any one write.
constexpr int64_t kFirstRiffEnd = (int64_t(1) << 30) - (int64_t(64) << 20);

// The recordings this process has open, so that nothing repairs or deletes them.
std::mutex& openMutex() {
    static std::mutex m;
    return m;
}

std::set<std::string>& openSet() {
    static std::set<std::string> s;
    return s;
}

std::string normalPath(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

// The folder of `path`: a new or renamed file's name is there.
void syncFolderOf(const std::string& path) {
    syncFolder(std::filesystem::path(path).parent_path().string());
}

int writeFd(void* opaque, uint8_t* buf, int size) {
    int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, buf + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += int(n);
    }
    return size;
}

int64_t seekFd(void* opaque, int64_t offset, int whence) {
    int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    off_t r = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : int64_t(r);
}

AVStream* addVideo(AVFormatContext* ctx, int width, int height, int fps) {
    AVStream* st = avformat_new_stream(ctx, nullptr);
    if (!st)
        return nullptr;
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_H264;
    st->codecpar->codec_tag = MKTAG('H', '2', '6', '4');
    st->codecpar->width = width;
    st->codecpar->height = height;
    st->time_base = AVRational{1, fps};
    st->avg_frame_rate = AVRational{fps, 1};
    st->r_frame_rate = AVRational{fps, 1};
    return st;
}

} // namespace

std::unique_ptr<AviFile> AviFile::create(const std::string& path, const FileLayout& layout,
                                         std::string& error, int& errnum) {
    std::unique_ptr<AviFile> f(new AviFile);
    f->m_path = path;
    f->m_layout = layout;
    // Marked open before it exists, so that a clean-up of the folder running
    // meanwhile never takes a file between its creation and its first bytes.
    const std::string marked = normalPath(path);
    {
        std::lock_guard<std::mutex> lock(openMutex());
        if (!openSet().insert(marked).second) {
            errnum = EEXIST;
            error = "cannot create " + path + ": " + std::strerror(errnum);
            return nullptr;
        }
    }
    f->m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (f->m_fd < 0) {
        errnum = errno;
        error = "cannot create " + path + ": " + std::strerror(errnum);
        std::lock_guard<std::mutex> lock(openMutex());
        openSet().erase(marked);
        return nullptr;
    }
    syncFolderOf(path);
    auto fail = [&](const char* what, int averr) {
        char buf[128] = {};
        av_strerror(averr, buf, sizeof buf);
        error = std::string(what) + " " + path + ": " + buf;
        errnum = averr < 0 && averr > -4096 ? -averr : EIO;
        f->m_ok = false;
        f.reset(); // closes and removes nothing: the destructor leaves a header-less file
        ::unlink(path.c_str());
        return nullptr;
    };

    const AVOutputFormat* fmt = av_guess_format("avi", nullptr, nullptr);
    int r = avformat_alloc_output_context2(&f->m_ctx, fmt, nullptr, nullptr);
    if (r < 0 || !f->m_ctx)
        return fail("cannot set up", r);

    AVStream* st = addVideo(f->m_ctx, layout.frontWidth, layout.frontHeight, layout.frontFps);
    if (!st)
        return fail("cannot set up", AVERROR(ENOMEM));
    f->m_index[int(StreamKind::Front)] = st->index;
    if (layout.rear) {
        st = addVideo(f->m_ctx, layout.rearWidth, layout.rearHeight, layout.rearFps);
        if (!st)
            return fail("cannot set up", AVERROR(ENOMEM));
        f->m_index[int(StreamKind::Rear)] = st->index;
    }
    if (layout.sound) {
        st = avformat_new_stream(f->m_ctx, nullptr);
        if (!st)
            return fail("cannot set up", AVERROR(ENOMEM));
        AVCodecParameters* p = st->codecpar;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AV_CODEC_ID_PCM_S16LE;
        p->sample_rate = layout.sampleRate;
        av_channel_layout_default(&p->ch_layout, layout.channels);
        p->bits_per_coded_sample = 16;
        p->block_align = 2 * layout.channels;
        p->bit_rate = int64_t(layout.sampleRate) * layout.channels * 16;
        st->time_base = AVRational{1, layout.sampleRate};
        f->m_index[int(StreamKind::Audio)] = st->index;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    f->m_io = avio_alloc_context(buffer, kIoBufferSize, 1, &f->m_fd, nullptr, writeFd, seekFd);
    if (!f->m_io) {
        av_free(buffer);
        return fail("cannot set up", AVERROR(ENOMEM));
    }
    f->m_ctx->pb = f->m_io;
    f->m_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    r = avformat_write_header(f->m_ctx, nullptr);
    if (r < 0)
        return fail("cannot write the header of", r);
    f->m_headerWritten = true;
    f->m_pkt = av_packet_alloc();
    if (!f->m_pkt)
        return fail("cannot set up", AVERROR(ENOMEM));
    avio_flush(f->m_io);
    if (f->m_io->error < 0)
        return fail("cannot write", f->m_io->error);
    // The header is on the card and nothing of it is left in the muxer's
    // buffer: the sound gets its channel layout, and the places of the
    // streams' start fields are noted for their first packets.
    if (layout.sound)
        f->m_channelMask = addChannelMask(f->m_fd);
    HeaderMap map;
    if (readHeaderMap(f->m_fd, map))
        for (int k = 0; k < kStreamKinds; ++k)
            if (f->m_index[k] >= 0 && size_t(f->m_index[k]) < map.strh.size())
                f->m_strh[k] = map.strh[size_t(f->m_index[k])];
    return f;
}

AviFile::~AviFile() {
    if (m_ctx) {
        if (m_headerWritten) {
            // The muxer finishes the header as it laid it out, so it gets
            // its own back for the trailer and ours after it.
            avio_flush(m_io);
            if (m_channelMask)
                removeChannelMask(m_fd);
            av_write_trailer(m_ctx);
            avio_flush(m_io);
            if (m_layout.sound)
                addChannelMask(m_fd);
        } else if (m_io) {
            avio_flush(m_io);
        }
    }
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_ctx)
        avformat_free_context(m_ctx);
    av_packet_free(&m_pkt);
    if (m_fd >= 0) {
        ::fdatasync(m_fd);
        ::close(m_fd);
        std::lock_guard<std::mutex> lock(openMutex());
        openSet().erase(normalPath(m_path));
    }
}

bool AviFile::isOpen(const std::string& path) {
    std::lock_guard<std::mutex> lock(openMutex());
    return openSet().count(normalPath(path)) != 0;
}

bool AviFile::renameTo(const std::string& path, int& errnum) {
    // Under the lock of the open set, so that nothing finds the new name
    // without it being counted as open.
    {
        std::lock_guard<std::mutex> lock(openMutex());
        errnum = renameNoReplace(m_path, path);
        if (errnum != 0)
            return false;
        openSet().erase(normalPath(m_path));
        openSet().insert(normalPath(path));
        m_path = path;
    }
    syncRenamed(path);
    return true;
}

void AviFile::syncRenamed(const std::string& path) {
    // On FAT the new name's entry says where the file's clusters are and how
    // long it is only once the file itself is synced: without that sync it
    // stays empty on the card until the next one. The folder goes first, so
    // that a cut between the two leaves the new name empty (its clusters
    // lost) rather than the file under both names, which the start-up repair
    // would make into two files.
    syncFolderOf(path);
    // Only the kernel's sync: the writer goes on writing meanwhile, and its
    // buffer is its own.
    ::fdatasync(m_fd);
}

void AviFile::setStart(int64_t t) {
    m_start = t;
    for (StreamKind k : {StreamKind::Front, StreamKind::Rear, StreamKind::Audio})
        if (m_next[int(k)] > 0)
            writeStart(k);
}

void AviFile::writeStart(StreamKind kind) {
    const int k = int(kind);
    if (m_strh[k] < 0 || !m_ok)
        return;
    // In the stream's own units: frames, or samples for sound. A stream that
    // began before the file (a clip's rear keyframe) starts with it.
    const int64_t unitsPerSecond = kind == StreamKind::Audio  ? m_layout.sampleRate
                                   : kind == StreamKind::Rear ? m_layout.rearFps
                                                              : m_layout.frontFps;
    const int64_t delay = m_first[k] - m_start;
    const int64_t start = delay > 0 ? (delay * unitsPerSecond + 500000000LL) / 1000000000LL : 0;
    if (start == m_written[k])
        return;
    // Straight to the card beside the muxer's buffer, which holds only packets
    // by now, so that a file cut by a power loss keeps it.
    if (!writeStreamStart(m_fd, m_strh[k], uint32_t(start)))
        m_ok = false;
    m_written[k] = start;
}

bool AviFile::beforeWrite(size_t bytes) {
    if (m_channelMask && avio_tell(m_io) + int64_t(bytes) > kFirstRiffEnd) {
        avio_flush(m_io);
        removeChannelMask(m_fd);
        m_channelMask = false;
    }
    return m_ok;
}

bool AviFile::writePacket(int stream, const uint8_t* data, size_t size, int64_t pts, int64_t duration,
                          bool key) {
    if (!m_ok || stream < 0 || !beforeWrite(size))
        return false;
    av_packet_unref(m_pkt);
    m_pkt->data = const_cast<uint8_t*>(data);
    m_pkt->size = int(size);
    m_pkt->stream_index = stream;
    m_pkt->pts = m_pkt->dts = pts;
    m_pkt->duration = duration;
    m_pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
    int r = av_write_frame(m_ctx, m_pkt);
    m_pkt->data = nullptr;
    m_pkt->size = 0;
    if (r < 0 || m_io->error < 0)
        m_ok = false;
    return m_ok;
}

bool AviFile::writeVideo(StreamKind camera, const uint8_t* data, size_t size, bool key, int64_t t) {
    int s = streamIndex(camera);
    if (s < 0)
        return false;
    const int fps = camera == StreamKind::Rear ? m_layout.rearFps : m_layout.frontFps;
    int64_t& next = m_next[int(camera)];
    int64_t pts = next;
    if (next == 0)
        m_first[int(camera)] = t;
    else {
        // A frame counts as missing once the time has moved a good part of a
        // frame past its slot, so that capture jitter opens no gap.
        const double slot = double(t - m_first[int(camera)]) * fps / 1e9;
        const int64_t missing = int64_t(std::floor(slot - double(next) + 0.25));
        if (missing > 0) {
            pts += missing;
            m_gaps[int(camera)] += missing;
        }
    }
    next = pts + 1;
    if (pts == 0)
        writeStart(camera);
    // The muxer fills the slots it skips with empty chunks.
    return writePacket(s, data, size, pts, 1, key);
}

bool AviFile::padVideoTo(StreamKind camera, int64_t t, bool evenEmpty) {
    int s = streamIndex(camera);
    int64_t& next = m_next[int(camera)];
    if (s < 0 || (next == 0 && !evenEmpty))
        return true;
    if (next == 0)
        m_first[int(camera)] = m_start;
    const int fps = camera == StreamKind::Rear ? m_layout.rearFps : m_layout.frontFps;
    const double slot = double(t - m_first[int(camera)]) * fps / 1e9;
    const int64_t missing = int64_t(std::floor(slot - double(next) + 0.25));
    if (missing <= 0)
        return true;
    // An empty chunk in the last missing slot; the muxer fills those before it.
    static const uint8_t none = 0;
    const int64_t pts = next + missing - 1;
    m_gaps[int(camera)] += missing;
    next = pts + 1;
    return writePacket(s, &none, 0, pts, 1, false);
}

bool AviFile::writeSound(const uint8_t* data, size_t size, int64_t t) {
    int s = streamIndex(StreamKind::Audio);
    const size_t frame = size_t(2 * m_layout.channels);
    if (s < 0 || size < frame)
        return s >= 0;
    size -= size % frame;
    int64_t& next = m_next[int(StreamKind::Audio)];
    if (next == 0)
        m_first[int(StreamKind::Audio)] = t;
    else {
        const int64_t at = (t - m_first[int(StreamKind::Audio)]) * m_layout.sampleRate / 1000000000LL;
        // Gaps shorter than this are the capture's rounding, not lost sound.
        const int64_t slack = m_layout.sampleRate / 50;
        if (at - next > slack) {
            const int64_t fill = at - next;
            std::vector<uint8_t> silence(size_t(std::min<int64_t>(fill, m_layout.sampleRate)) * frame, 0);
            for (int64_t left = fill; left > 0;) {
                const int64_t n = std::min<int64_t>(left, m_layout.sampleRate);
                if (!writePacket(s, silence.data(), size_t(n) * frame, next, n, true))
                    return false;
                next += n;
                left -= n;
            }
            m_gaps[int(StreamKind::Audio)] += fill;
        } else if (next - at > slack) {
            // Sound for a span the file holds already: only its new part.
            const size_t overlap = std::min(size, size_t(next - at) * frame);
            data += overlap;
            size -= overlap;
            if (size == 0)
                return true;
        }
    }
    const int64_t samples = int64_t(size / frame);
    const int64_t pts = next;
    next += samples;
    if (pts == 0)
        writeStart(StreamKind::Audio);
    return writePacket(s, data, size, pts, samples, true);
}

bool AviFile::writeData(const uint8_t* data, size_t size, int64_t t) {
    if (!m_ok || size > 0x7fffffff - kDataRecordHead || !beforeWrite(size))
        return false;
    // In time order, none before the file's start.
    int64_t& last = m_next[int(StreamKind::Data)];
    last = std::max(last, (t - m_start) / 1000);
    uint8_t head[8 + kDataRecordHead] = {'J', 'U', 'N', 'K'};
    riff::put32(head + 4, uint32_t(kDataRecordHead + size));
    std::memcpy(head + 8, "QDAT", 4);
    head[12] = uint8_t(kDataRecordVersion);
    head[13] = uint8_t(kDataRecordVersion >> 8);
    head[14] = uint8_t(kDataRecordHead);
    for (int i = 0; i < 8; ++i)
        head[16 + i] = uint8_t(uint64_t(last) >> (8 * i));
    avio_write(m_io, head, sizeof head);
    avio_write(m_io, data, int(size));
    if (size & 1)
        avio_w8(m_io, 0);
    if (m_io->error < 0)
        m_ok = false;
    return m_ok;
}

bool AviFile::sync() {
    if (!m_ok)
        return false;
    avio_flush(m_io);
    if (m_io->error < 0 || ::fdatasync(m_fd) != 0)
        m_ok = false;
    return m_ok;
}

int64_t AviFile::bytesOnCard() const {
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

int64_t AviFile::videoFrames(StreamKind camera) const {
    return m_next[int(camera)];
}

} // namespace quenor::detail
