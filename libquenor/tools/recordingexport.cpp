/*
 * Reads recordings one after another, turns their data records into track points or CSV rows, and
 * joins the results in time order. Both exports work alike: each recording's output is kept apart,
 * next to a list of pairs of first time and index, and only that list is sorted before the parts
 * are put together. A file that cannot be read adds its error to the caller's ExportStats and the
 * rest go on. The counters are added to, not reset, so one ExportStats can gather several calls.
 */
#include "recordingexport.h"

#include <algorithm>

#include "avireader.h"
#include "trackexport.h"

namespace quenor::reader {

namespace {

// Several recordings are exported in the order of their first timed record;
// recordings without one keep their order after the others.
template <class Key>
void sortByTime(std::vector<std::pair<Key, size_t>>& order) {
    // Compares the time alone, not the index, so equal times keep the order of the files: times 5,
    // 3, 5 come out as indices 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

} // namespace

std::string gpxOfFiles(const std::vector<std::string>& files, ExportStats& stats) {
    std::vector<std::vector<TrackPoint>> segments;
    std::vector<std::pair<double, size_t>> order;
    for (const std::string& file : files) {
        Recording rec = read(file);
        if (!rec.ok()) {
            stats.errors.push_back(rec.error);
            continue;
        }
        std::vector<TrackPoint> points;
        for (const auto& r : rec.records) {
            if (r.bytes.size() < 6 || r.text().compare(0, 6, "$GPRMC") != 0)
                continue;
            TrackPoint p;
            switch (parseRmc(r.text(), p)) {
            case RmcResult::Point:
                points.push_back(p);
                break;
            case RmcResult::NoFix:
                ++stats.noFix;
                break;
            case RmcResult::Bad:
                ++stats.skipped;
                break;
            }
        }
        // Without this the recording would give an empty segment, and front() below needs at least
        // one point.
        if (points.empty())
            continue;
        // Sorting inside the recording comes first, because the front point then holds the
        // earliest time, which places the whole segment.
        std::stable_sort(points.begin(), points.end(),
                         [](const TrackPoint& a, const TrackPoint& b) { return a.utcSecs < b.utcSecs; });
        // The size before push_back is the index this segment is about to get, so these two lines
        // must stay in this order.
        order.emplace_back(points.front().utcSecs, segments.size());
        segments.push_back(std::move(points));
    }
    sortByTime(order);
    std::vector<std::vector<TrackPoint>> sorted;
    // Each index stands in the list once, so a segment can be moved out instead of copied.
    for (const auto& o : order)
        sorted.push_back(std::move(segments[o.second]));
    return gpxDocument(sorted);
}

std::string csvOfFiles(const std::vector<std::string>& files, ExportStats& stats) {
    std::vector<std::string> bodies;
    std::vector<std::pair<std::string, size_t>> order;
    for (const std::string& file : files) {
        Recording rec = read(file);
        if (!rec.ok()) {
            stats.errors.push_back(rec.error);
            continue;
        }
        std::string body;
        std::string firstTime;
        for (const auto& r : rec.records) {
            // Other kinds of record are passed over without being counted; only a "$M" record that
            // fails to parse counts as skipped.
            if (r.bytes.size() < 2 || r.bytes[0] != '$' || r.bytes[1] != 'M')
                continue;
            MotionRow row;
            if (!parseMotionRecord(r.bytes, row)) {
                ++stats.skipped;
                continue;
            }
            // The first readable record gives the key. It can be compared as text because its
            // fields run from year to second with leading zeros.
            if (firstTime.empty())
                firstTime = boardTime(row);
            body += csvRow(file, r.timeSecs, row);
        }
        // "~" sorts after every date: recordings without a record go last.
        order.emplace_back(firstTime.empty() ? std::string("~") : firstTime, bodies.size());
        bodies.push_back(std::move(body));
    }
    sortByTime(order);
    std::string out = csvHeader();
    for (const auto& o : order)
        out += bodies[o.second];
    return out;
}

} // namespace quenor::reader
