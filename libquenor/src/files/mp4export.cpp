/*
 * Copies the pictures of the chosen cameras within a span into an MP4 file, packet by packet and
 * without encoding them again. After the checks on the arguments, the work runs in a
 * do-while(false) block, where a break at its top level leads to the shared cleanup. `map` leads
 * from a stream of the recording to its entry in `outputs`, or to -1 when it is not copied. Each
 * camera's timestamps are shifted to begin at zero, and a file begun but not completed is removed.
 */
#include <quenor/reader.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace quenor::files {

namespace {

// One copied camera. The stream belongs to the MP4 context and is freed with it.
struct Output {
    int input = -1; // stream index in the recording
    AVStream* stream = nullptr;
    int64_t first = AV_NOPTS_VALUE; // the copy's first timestamp, in the input's units
};

} // namespace

bool exportMp4(const std::string& path, const Mp4Span& span, const std::string& out, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);
    // NaN makes every ordered comparison false, so without the finite tests it would pass as a
    // span.
    if (!std::isfinite(span.fromSecs) || !std::isfinite(span.toSecs) || span.fromSecs < 0 ||
        span.toSecs <= span.fromSecs) {
        error = "the span is empty or negative";
        return false;
    }
    if (!span.front && !span.rear) {
        error = "no camera chosen";
        return false;
    }
    std::error_code ec;
    // This compares the files themselves, so a link or another spelling of the path is caught too.
    // With `ec`, an output that does not exist yet gives false instead of an exception.
    if (std::filesystem::equivalent(path, out, ec)) {
        error = "the copy would overwrite the recording";
        return false;
    }
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + path;
        return false;
    }
    AVFormatContext* mp4 = nullptr;
    bool ok = false;
    bool written = false;
    std::vector<Output> outputs;
    std::vector<int> map;
    do {
        if (avformat_find_stream_info(in, nullptr) < 0) {
            error = "cannot read the streams of " + path;
            break;
        }
        // An unknown duration counts as 0, and then every span is refused below.
        const double length = in->duration != AV_NOPTS_VALUE ? double(in->duration) / AV_TIME_BASE : 0;
        if (span.fromSecs >= length) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "the span begins at %.2f s, after the end of the file (%.2f s)",
                          span.fromSecs, length);
            error = buf;
            break;
        }
        if (avformat_alloc_output_context2(&mp4, nullptr, "mp4", out.c_str()) < 0 || !mp4) {
            error = "cannot make an MP4 file";
            break;
        }
        map.assign(in->nb_streams, -1);
        for (unsigned i = 0, camera = 0; i < in->nb_streams; ++i) {
            const AVCodecParameters* par = in->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            // The first video stream is the front camera and later ones are the rear. The count
            // goes up for unwanted streams too, so leaving out the front does not make the rear
            // take its place.
            const bool wanted = camera == 0 ? span.front : span.rear;
            ++camera;
            if (!wanted)
                continue;
            Output o;
            o.input = int(i);
            o.stream = avformat_new_stream(mp4, nullptr);
            if (!o.stream || avcodec_parameters_copy(o.stream->codecpar, par) < 0)
                break;
            // The tag from the AVI may not be valid in MP4; zero lets the muxer choose its own.
            o.stream->codecpar->codec_tag = 0;
            o.stream->time_base = in->streams[i]->time_base;
            o.stream->avg_frame_rate = in->streams[i]->avg_frame_rate;
            map[i] = int(outputs.size());
            outputs.push_back(o);
        }
        if (outputs.empty()) {
            error = span.rear && !span.front ? "the file has no rear camera" : "the file has no pictures";
            break;
        }
        // Every chosen camera begins at its keyframe at or before the span.
        for (const Output& o : outputs) {
            // The seek target is in stream units: 10 s at a time base of 1/25 is 250. If that seek
            // fails, the start of the file is tried.
            const AVRational tb = in->streams[o.input]->time_base;
            if (av_seek_frame(in, o.input, int64_t(span.fromSecs / av_q2d(tb)), AVSEEK_FLAG_BACKWARD) < 0)
                av_seek_frame(in, o.input, 0, AVSEEK_FLAG_BACKWARD);
            break; // the AVI reader seeks all streams together
        }
        if (avio_open(&mp4->pb, out.c_str(), AVIO_FLAG_WRITE) < 0) {
            error = "cannot write " + out;
            break;
        }
        // Set only once the output is open, so an earlier failure does not delete a file already
        // at that path.
        written = true;
        if (avformat_write_header(mp4, nullptr) < 0) {
            error = "cannot write the MP4 header";
            break;
        }
        AVPacket* pkt = av_packet_alloc();
        int64_t packets = 0;
        bool failed = false;
        while (av_read_frame(in, pkt) >= 0) {
            const int target = pkt->stream_index < int(map.size()) ? map[size_t(pkt->stream_index)] : -1;
            Output* o = target >= 0 ? &outputs[size_t(target)] : nullptr;
            // The AVI reader gives decode times; our files have no reordered pictures.
            if (pkt->pts == AV_NOPTS_VALUE)
                pkt->pts = pkt->dts;
            if (o && pkt->size > 0 && pkt->pts != AV_NOPTS_VALUE) {
                const AVRational tb = in->streams[o->input]->time_base;
                const double at = double(pkt->pts) * av_q2d(tb);
                const bool key = pkt->flags & AV_PKT_FLAG_KEY;
                // A decoder cannot start on a picture that depends on earlier ones, so a camera's
                // packets are dropped until its first keyframe. As that may lie before the span,
                // the copy can begin a little early.
                if (o->first == AV_NOPTS_VALUE && (!key || at > span.toSecs)) {
                    av_packet_unref(pkt);
                    continue; // before this camera's first keyframe
                }
                // Packets of the cameras are interleaved, so one reaching the end does not end the
                // reading. With toSecs at 10, pictures from 10 s on are dropped, but reading stops
                // only at 11 s or later, and only when the other cameras have begun.
                if (at >= span.toSecs) {
                    av_packet_unref(pkt);
                    bool done = true;
                    for (const Output& other : outputs)
                        done = done && (other.first != AV_NOPTS_VALUE || &other == o);
                    if (done && at >= span.toSecs + 1)
                        break;
                    continue;
                }
                if (o->first == AV_NOPTS_VALUE)
                    o->first = pkt->pts;
                // With a first timestamp of 250, a packet at 275 is written as 25.
                pkt->pts -= o->first;
                pkt->dts = pkt->pts;
                pkt->stream_index = target;
                pkt->pos = -1;
                // Writing the header may change the output's time base, so it is read from the
                // stream here rather than assumed equal to the input's.
                av_packet_rescale_ts(pkt, tb, o->stream->time_base);
                // This call takes over the packet's data and leaves the packet blank, so the unref
                // below does no harm.
                if (av_interleaved_write_frame(mp4, pkt) < 0) {
                    failed = true;
                    break;
                }
                ++packets;
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        // The trailer holds the index, without which the MP4 cannot be played.
        if (failed || av_write_trailer(mp4) < 0) {
            error = "cannot write " + out;
            break;
        }
        if (packets == 0) {
            error = "no pictures in the span";
            break;
        }
        ok = true;
    } while (false);
    if (mp4) {
        // Freeing the context does not close its file, so that is done first.
        if (mp4->pb)
            avio_closep(&mp4->pb);
        avformat_free_context(mp4);
    }
    avformat_close_input(&in);
    if (!ok && written)
        std::remove(out.c_str());
    return ok;
}

} // namespace quenor::files
