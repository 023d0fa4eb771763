#pragma once

#include <optional>

namespace quenor::vision {

// Judges lane departure from where the own lane's lines cross the bottom
// row, relative to the picture's middle (the car's middle). A side warns
// when its line has been nearer than the warning distance for a few
// pictures running; after a warning nothing warns again until the car has
// been well inside a lane for a while, so a lane change warns once, on the
// side crossed, and the lines swapping sides as it goes on stay quiet. A
// line last seen near that shows up next near on the other side has passed
// under the car: that side warns too, however few pictures showed it near
// (a detector that skips pictures on a slow processor).
class LaneDeparture {
public:
    enum Side { None, Left, Right };

    // `sensitivity` 0 to 10: higher warns earlier (farther from the line).
    explicit LaneDeparture(int sensitivity = 1);
    void setSensitivity(int sensitivity);
    // The warning distance, as a share of the lane's width between the
    // car's middle and the line.
    double warnShare() const { return m_warnShare; }

    // One analysed picture: the lines' x at the bottom row (absent when not
    // found), the picture width. Returns the side that starts warning now.
    Side update(std::optional<double> left, std::optional<double> right, int width);

private:
    double m_warnShare = 0.24;
    double m_laneWidth = 0;              // last width seen with both lines, pixels
    int m_near[2] = {0, 0};              // pictures running with that side's line near
    bool m_lastNear[2] = {false, false}; // that side's line was near when last found
    bool m_departing = false;
    int m_inside = 0; // pictures running well inside the lane
};

} // namespace quenor::vision
