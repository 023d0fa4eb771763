#pragma once

#include <cmath>

namespace quenor::vision {

// The 640 x 372 detection image all driver-assistance work is done in.
constexpr int kDetectWidth = 640;
constexpr int kDetectHeight = 372;

// A forward camera over a flat road: rows below the vanish line map to
// distances, pixel widths to metres, from the camera's view angles.
struct RoadGeometry {
    int width = kDetectWidth;
    int height = kDetectHeight;
    double horzAngleDeg = 100;
    double vertAngleDeg = 52;
    double vanishRow = 0.6 * kDetectHeight; // where the road meets the sky
    double cameraHeightM = 1.3;             // mounting height above the road

    double focalX() const { return (width / 2.0) / std::tan(horzAngleDeg * M_PI / 360.0); }
    double focalY() const { return (height / 2.0) / std::tan(vertAngleDeg * M_PI / 360.0); }
    // Distance in metres of the road point seen at `row`; 0 at or above the
    // vanish line (no road there).
    double distanceAt(double row) const {
        const double dy = row - vanishRow;
        return dy > 0.5 ? cameraHeightM * focalY() / dy : 0.0;
    }
    // Pixels that `metres` across cover at distance `d`.
    double pixelsAcross(double metres, double d) const { return d > 0 ? metres * focalX() / d : 0.0; }
};

} // namespace quenor::vision
