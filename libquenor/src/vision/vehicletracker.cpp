#include "vehicletracker.h"

#include <algorithm>
#include <cmath>

namespace quenor::vision {

namespace {

constexpr int64_t kWindowNs = 600000000;  // widths kept for the growth
constexpr int64_t kMinSpanNs = 300000000; // shortest span a growth is taken over
constexpr int kMaxMissed = 3;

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
        const auto& [t0, w0] = track.widths.front();
        if (t - t0 >= kMinSpanNs && w0 > 0) {
            const double growthPerS = (v.box.width / w0 - 1.0) / ((t - t0) / 1e9);
            if (growthPerS > 0.02)
                tv.ttcS = 1.0 / growthPerS;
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
