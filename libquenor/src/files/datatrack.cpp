/*
 * Turns the data records of a recording into GPS points and G-sensor samples, and passes GPX and
 * CSV export on to the reader. readDataTrack tells records apart by their first bytes and counts
 * those it recognises but cannot parse; other kinds are passed over. gpxOf and csvOf return the
 * text they got even when there were errors, which joinErrors adds to the caller's string without
 * clearing it.
 */
#include <quenor/reader.h>

#include <algorithm>

#include "avireader.h"
#include "recordingexport.h"
#include "trackexport.h"

namespace quenor::files {

namespace {

// The G-sensor's counts per g at the range the board sets.
constexpr double kCountsPerG = 64.0;

// The two letters after '$' are not compared, so $GPRMC and $GNRMC both count.
bool isGps(const reader::DataRecord& r) {
    return r.bytes.size() >= 6 && r.bytes[0] == '$' && r.text().compare(3, 3, "RMC") == 0;
}

} // namespace

DataTrack readDataTrack(const std::string& path) {
    DataTrack track;
    const reader::Recording rec = reader::read(path);
    if (!rec.ok()) {
        track.error = rec.error;
        return track;
    }
    for (const reader::DataRecord& r : rec.records) {
        if (isGps(r)) {
            reader::TrackPoint p;
            // A sentence without a fix is well formed: it gives no point, yet is not counted as
            // unreadable.
            switch (reader::parseRmc(r.text(), p)) {
            case reader::RmcResult::Point:
                // Knots become km/h here: 10 knots are stored as 18.52.
                track.gps.push_back({r.timeSecs, p.utcSecs, p.lat, p.lon, p.speedKnots * 1.852});
                break;
            case reader::RmcResult::NoFix:
                break;
            case reader::RmcResult::Bad:
                ++track.unreadable;
                break;
            }
        } else if (r.bytes.size() >= 2 && r.bytes[0] == '$' && r.bytes[1] == 'M') {
            reader::MotionRow row;
            if (!reader::parseMotionRecord(r.bytes, row)) {
                ++track.unreadable;
                continue;
            }
            // The raw axes are signed bytes.
            auto g = [](int raw) { return double(int8_t(uint8_t(raw))) / kCountsPerG; };
            const int range = std::max({row.rangeX, row.rangeY, row.rangeZ});
            // A raw byte of 192 is -64 when signed, which gives -1 g.
            track.gsensor.push_back({r.timeSecs, g(row.rawX), g(row.rawY), g(row.rawZ), range / kCountsPerG});
        }
    }
    return track;
}

namespace {

void joinErrors(const reader::ExportStats& stats, std::string& error) {
    for (const std::string& e : stats.errors)
        error += (error.empty() ? "" : "; ") + e;
}

} // namespace

std::string gpxOf(const std::vector<std::string>& files, std::string& error) {
    reader::ExportStats stats;
    std::string out = reader::gpxOfFiles(files, stats);
    joinErrors(stats, error);
    return out;
}

std::string csvOf(const std::vector<std::string>& files, std::string& error) {
    reader::ExportStats stats;
    std::string out = reader::csvOfFiles(files, stats);
    joinErrors(stats, error);
    return out;
}

} // namespace quenor::files
