#include "vehicletracker.h"

#include <algorithm>
#include <cmath>

namespace quenor::vision {

namespace {

constexpr int64_t kWindowNs = 600000000;  // widths kept for the growth
constexpr int64_t kMinSpanNs = 400000000; // shortest span a growth is taken over
constexpr int kMaxMissed = 3;
constexpr size_t kMinSamples = 5;
constexpr int kMinWidth = 20; // pixels: narrower boxes are too coarse to time

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    const double uni = a.area() + b.area() - inter;
    return uni > 0 ? inter / uni : 0;
}

} // namespace

std::vector<TrackedVehicle> VehicleTracker::update(int64_t t, const std::vector<Vehicle>& found) {
    std::vector<bool> used(m_tracks.size(), false);
    std::vector<TrackedVehicle> out;
    for (const Vehicle& v : found) {
        int best = -1;
        double bestOverlap = 0.3;
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            const double o = overlap(v.box, m_tracks[i].box);
            if (!used[i] && o > bestOverlap) {
                best = int(i);
                bestOverlap = o;
            }
        }
        if (best < 0) {
            m_tracks.push_back(Track{m_nextId++, v.box, {}, 0});
            used.push_back(true);
            best = int(m_tracks.size()) - 1;
        }
        used[size_t(best)] = true;
        Track& track = m_tracks[size_t(best)];
        track.box = v.box;
        track.missed = 0;
        track.widths.emplace_back(t, double(v.box.width));
        while (!track.widths.empty() && t - track.widths.front().first > kWindowNs)
            track.widths.pop_front();

        TrackedVehicle tv{v, std::nullopt, track.id};
        // A box's width is inversely proportional to the distance, so its
        // logarithm grows at 1 / (time to collision) for a steady closing
        // speed. A straight line fitted to the logarithms of the last
        // moments gives that rate at their middle time; the time to collision
        // now is less by the time since then. One pixel more or less on a
        // small box is no approach: narrow boxes are not timed.
        const auto& w = track.widths;
        if (v.box.width >= kMinWidth && w.size() >= kMinSamples && t - w.front().first >= kMinSpanNs) {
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
            if (rate > 0.02) {
                const double ttc = 1.0 / rate + middle;
                if (ttc > 0)
                    tv.ttcS = ttc;
            }
        }
        out.push_back(tv);
    }
    for (size_t i = 0; i < m_tracks.size(); ++i)
        if (!used[i])
            ++m_tracks[i].missed;
    m_tracks.erase(std::remove_if(m_tracks.begin(), m_tracks.end(),
                                  [](const Track& tr) { return tr.missed > kMaxMissed; }),
                   m_tracks.end());
    return out;
}

} // namespace quenor::vision
