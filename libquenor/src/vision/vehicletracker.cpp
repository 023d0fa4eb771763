#include "vehicletracker.h"

#include <algorithm>
#include <cmath>

namespace quenor::vision {

namespace {

constexpr int64_t kWindowNs = 600000000;  // widths kept for the growth
constexpr int64_t kMinSpanNs = 400000000; // shortest span a growth is taken over
constexpr size_t kMinSamples = 5;
constexpr int kMinWidth = 20; // pixels: narrower boxes are too coarse to time

constexpr size_t kRecent = 4;          // pictures a vehicle is judged over
constexpr int kSeenToBelieve = 3;      // of those, with a smooth box
constexpr int kKeepBelieved = 8;       // pictures a believed vehicle is kept unseen
constexpr int kReportUnseen = 1;       // pictures it is still drawn unseen
constexpr double kNearestStartM = 10;  // nearer, a track from nowhere is no car
constexpr int64_t kSettleNs = 1000000000; // before, every track may be a car already there
constexpr int kSideMargin = 3;         // pixels: a box this near a side comes in from it
constexpr double kComingInShare = 0.03;  // of the picture's width a box at a side moves in
constexpr int kSeenAtStart = 12;         // pictures of the first ones a car already there is seen in
constexpr double kFollow = 0.5;        // weight of the new box in the smoothed one

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    const double uni = a.area() + b.area() - inter;
    return uni > 0 ? inter / uni : 0;
}

} // namespace

// The box continues the track: its bottom row, middle and width near the
// track's, with more room for each picture the track went unseen.
bool VehicleTracker::smooth(const Track& track, const cv::Rect& box) const {
    const double room = 1.0 + track.missed;
    const double bottom = box.y + box.height;
    const double centre = box.x + box.width / 2.0;
    const double ratio = box.width / std::max(1.0, track.width);
    const double most = 1.0 + 0.25 * room;
    return std::abs(bottom - track.bottom) <= room * std::max(5.0, 0.25 * track.height) &&
           std::abs(centre - track.centre) <= room * 0.25 * track.width && ratio <= most && ratio >= 1.0 / most;
}

bool VehicleTracker::believed(const Track& track, const RoadGeometry& g) const {
    const auto seen = std::count(track.seen.begin(), track.seen.end(), true);
    switch (track.start) {
    case Track::Far:
        return seen >= kSeenToBelieve;
    case Track::FromSide: {
        // Coming in: the side of its box that is in the picture farther in
        // than where it started.
        const bool left = track.firstBox.x <= kSideMargin;
        const double inner = left ? track.centre + track.width / 2 : track.centre - track.width / 2;
        const double firstInner = left ? track.firstBox.x + track.firstBox.width : track.firstBox.x;
        const double inward = left ? inner - firstInner : firstInner - inner;
        return seen >= kSeenToBelieve && inward >= kComingInShare * g.width;
    }
    case Track::AtStart:
        return track.seenAtStart >= kSeenAtStart;
    case Track::Nowhere:
        break;
    }
    return false;
}

std::vector<TrackedVehicle> VehicleTracker::update(int64_t t, const std::vector<Vehicle>& found,
                                                   const RoadGeometry& g) {
    if (!m_startNs)
        m_startNs = t;
    // Pairs of box and track that continue each other, the most
    // overlapping first; each box and each track taken once.
    struct Pair {
        size_t box, track;
        double overlap;
    };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < found.size(); ++i)
        for (size_t j = 0; j < m_tracks.size(); ++j)
            if (smooth(m_tracks[j], found[i].box))
                pairs.push_back({i, j, overlap(found[i].box, m_tracks[j].box)});
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.overlap > b.overlap; });
    std::vector<bool> boxUsed(found.size(), false), trackUsed(m_tracks.size(), false);
    for (const Pair& p : pairs) {
        if (boxUsed[p.box] || trackUsed[p.track])
            continue;
        boxUsed[p.box] = trackUsed[p.track] = true;
        Track& track = m_tracks[p.track];
        const cv::Rect& b = found[p.box].box;
        track.box = b;
        track.bottom += kFollow * (b.y + b.height - track.bottom);
        track.centre += kFollow * (b.x + b.width / 2.0 - track.centre);
        track.width += kFollow * (b.width - track.width);
        track.height += kFollow * (b.height - track.height);
        track.lane = found[p.box].lane;
        track.missed = 0;
        track.seen.push_back(true);
        ++track.seenAtStart;
        track.widths.emplace_back(t, double(b.width));
    }
    for (size_t j = 0; j < m_tracks.size(); ++j) {
        if (trackUsed[j])
            continue;
        ++m_tracks[j].missed;
        m_tracks[j].seen.push_back(false);
    }
    for (size_t i = 0; i < found.size(); ++i) {
        if (boxUsed[i])
            continue;
        const Vehicle& v = found[i];
        Track track;
        track.id = m_nextId++;
        track.box = v.box;
        track.bottom = v.box.y + v.box.height;
        track.centre = v.box.x + v.box.width / 2.0;
        track.width = v.box.width;
        track.height = v.box.height;
        track.lane = v.lane;
        track.seen.push_back(true);
        track.seenAtStart = 1;
        track.widths.emplace_back(t, double(v.box.width));
        const bool atSide = v.box.x <= kSideMargin || v.box.x + v.box.width >= g.width - kSideMargin;
        track.firstBox = v.box;
        if (v.distanceM >= kNearestStartM)
            track.start = Track::Far;
        else if (atSide)
            track.start = Track::FromSide;
        else if (t - *m_startNs < kSettleNs && v.lane == 0)
            track.start = Track::AtStart;
        else
            track.start = Track::Nowhere;
        m_tracks.push_back(track);
    }

    std::vector<TrackedVehicle> out;
    for (Track& track : m_tracks) {
        while (track.seen.size() > kRecent)
            track.seen.pop_front();
        while (!track.widths.empty() && t - track.widths.front().first > kWindowNs)
            track.widths.pop_front();
        if (!track.confirmed)
            track.confirmed = believed(track, g);
        if (!track.confirmed || track.missed > kReportUnseen)
            continue;
        TrackedVehicle tv;
        tv.id = track.id;
        tv.vehicle.box = cv::Rect(int(std::lround(track.centre - track.width / 2)),
                                  int(std::lround(track.bottom - track.height)), int(std::lround(track.width)),
                                  int(std::lround(track.height)));
        tv.vehicle.distanceM = g.distanceAt(track.bottom);
        tv.vehicle.lane = track.lane;
        if (track.missed == 0)
            tv.ttcS = timeToCollision(track, t);
        out.push_back(tv);
    }
    m_tracks.erase(std::remove_if(m_tracks.begin(), m_tracks.end(),
                                  [](const Track& tr) {
                                      return tr.missed > (tr.confirmed ? kKeepBelieved : 1);
                                  }),
                   m_tracks.end());

    // The road beneath a farther car cannot be seen through a nearer one: a
    // box standing on a point inside a nearer vehicle's box is a piece of
    // that car (its windows, its roof).
    std::sort(out.begin(), out.end(), [](const TrackedVehicle& a, const TrackedVehicle& b) {
        return a.vehicle.distanceM < b.vehicle.distanceM;
    });
    std::vector<TrackedVehicle> seen;
    for (const TrackedVehicle& v : out) {
        const cv::Rect& b = v.vehicle.box;
        const cv::Point foot(b.x + b.width / 2, b.y + b.height - 1);
        const bool onNearer = std::any_of(seen.begin(), seen.end(), [&](const TrackedVehicle& n) {
            return n.vehicle.box.contains(foot);
        });
        if (!onNearer)
            seen.push_back(v);
    }
    return seen;
}

// A box's width is inversely proportional to the distance, so its logarithm
// grows at 1 / (time to collision) for a steady closing speed. A straight
// line fitted to the logarithms of the last moments gives that rate at their
// middle time; the time to collision now is less by the time since then.
// One pixel more or less on a small box is no approach: narrow boxes are
// not timed.
std::optional<double> VehicleTracker::timeToCollision(const Track& track, int64_t t) const {
    const auto& w = track.widths;
    if (track.box.width < kMinWidth || w.size() < kMinSamples || t - w.front().first < kMinSpanNs)
        return std::nullopt;
    double st = 0, sl = 0, stt = 0, stl = 0;
    for (const auto& [ti, wi] : w) {
        const double x = (ti - t) / 1e9;
        const double l = std::log(wi);
        st += x;
        sl += l;
        stt += x * x;
        stl += x * l;
    }
    const double n = double(w.size());
    const double rate = (n * stl - st * sl) / std::max(1e-12, n * stt - st * st); // 1/s
    const double middle = st / n;                                                 // s, <= 0
    if (rate <= 0.02)
        return std::nullopt;
    const double ttc = 1.0 / rate + middle;
    return ttc > 0 ? std::optional<double>(ttc) : std::nullopt;
}

} // namespace quenor::vision
