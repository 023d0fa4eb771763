/*
 * Scores the detector against labelled pictures. evaluate reads the labels, groups them by file,
 * runs each file through analyseFile once and keeps the report of every analysed picture by frame
 * number. score then compares each label with the nearest report and adds to one EvalResult and
 * one list of lane errors, so both have to start empty. The quantiles are taken after the last
 * file, and describe turns the finished result into text.
 */
#include "roadeval.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "roadrun.h"

namespace quenor::tools {

namespace {

// Overlap is shared area over joint area. Between the two limits lies a middle ground: a box at
// 0.3 leaves its car missed but is not counted as false. describe writes 0.4, 5 % and 10 m as
// literals, which have to change with these constants.
constexpr double kMatchOverlap = 0.4;  // a car boxed
constexpr double kFalseOverlap = 0.2;  // under it with every car, a box on no car
constexpr double kSmallShare = 0.05;   // of the width: narrower cars are counted apart
constexpr double kPhantomNearM = 10;

// An empty piece in the middle is kept, one at the end is dropped: "a,,b" gives three pieces,
// "a,b," two and an empty text none. A label line with nothing after its last tab thus has six
// fields and is refused.
std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(s);
    while (std::getline(in, piece, by))
        out.push_back(piece);
    return out;
}

// The whole text has to be a number, so "12x" and an empty text fail. Unlike the result, out is
// overwritten in either case.
bool number(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == 0;
}

bool optionalNumber(const std::string& s, std::optional<double>& out) {
    // A dash counts as read and leaves out untouched, which in a fresh RoadLabel means empty.
    if (s == "-")
        return true;
    double v = 0;
    if (!number(s, v))
        return false;
    out = v;
    return true;
}

bool readCar(const std::string& s, LabelledCar& car) {
    const auto f = split(s, ',');
    if (f.size() != 5 && f.size() != 6)
        return false;
    double v[6] = {};
    for (size_t i = 0; i < f.size(); ++i)
        if (!number(f[i], v[i]))
            return false;
    // Fractions of a pixel are cut off. "100,200,80,60,0,25" is a car 80 wide and 60 high in the
    // own lane, 25 m away.
    car.box = cv::Rect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    car.lane = int(v[4]);
    if (f.size() == 6)
        car.distanceM = v[5];
    // The lane limits also protect score, which uses lane + 1 as an index into arrays of four.
    return car.box.width > 0 && car.box.height > 0 && car.lane >= -1 && car.lane <= 2;
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
    // Boxes that do not meet intersect in an empty rectangle and give 0. Two 10 x 10 boxes shifted
    // by 5 share 50 of 150, which is 0.33.
    const double inter = (a & b).area();
    const double uni = a.area() + b.area() - inter;
    return uni > 0 ? inter / uni : 0;
}

// The labelled line's x at `row`, on the straight line through its two points.
std::optional<double> labelledX(std::optional<double> x90, std::optional<double> x72, double row, int height) {
    if (!x90 || !x72)
        return std::nullopt;
    // With height 100, x90 = 20 and x72 = 38, row 81 is halfway and gives 29. Rows outside the two
    // labelled ones are extrapolated, as for the foot of a near car below 0.90.
    const double y90 = 0.90 * height, y72 = 0.72 * height;
    return *x90 + (*x72 - *x90) * (row - y90) / (y72 - y90);
}

std::string where(const RoadLabel& label, const cv::Rect& b) {
    std::ostringstream s;
    s << label.file << " " << label.frame << " " << b.x << "," << b.y << "," << b.width << "," << b.height;
    return s.str();
}

void score(const RoadLabel& label, const detail::RoadPicture& pic, EvalResult& r,
           std::vector<double>& laneErr) {
    const int width = pic.geometry.width, height = pic.geometry.height;
    ++r.pictures;
    const auto errors = laneErrors(label, pic.lanes, width, height);
    laneErr.insert(laneErr.end(), errors.begin(), errors.end());

    for (const LabelledCar& car : label.cars) {
        // Each labelled car looks through all boxes afresh, so one box can be the best match of
        // two cars.
        double best = 0;
        const vision::TrackedVehicle* match = nullptr;
        for (const auto& c : pic.cars) {
            const double o = overlap(car.box, c.vehicle.box);
            if (o > best) {
                best = o;
                match = &c;
            }
        }
        // best rises above 0 only together with match, so match is not null wherever boxed is
        // true.
        const bool boxed = best >= kMatchOverlap;
        if (!boxed)
            r.misses.push_back("missed " + where(label, car.box));
        // At a width of 640 the limit is 32: a car 31 wide is small, one 32 wide is counted under
        // its lane.
        if (car.box.width < kSmallShare * width) {
            ++r.smallCars;
            r.smallFound += boxed;
        } else {
            ++r.cars[car.lane + 1];
            r.found[car.lane + 1] += boxed;
        }
        // The error is relative to the label: 23 m found for 20 m labelled gives 0.15. A labelled
        // 0 is left out because it is the divisor. Small cars count here too.
        if (boxed && car.distanceM && *car.distanceM > 0)
            r.distanceErrors.push_back(std::abs(match->vehicle.distanceM - *car.distanceM) / *car.distanceM);
    }

    const bool ownLaneEmpty =
        std::none_of(label.cars.begin(), label.cars.end(), [](const LabelledCar& c) { return c.lane == 0; });
    bool ownLaneBox = false;
    for (const auto& c : pic.cars) {
        const cv::Rect& b = c.vehicle.box;
        const bool onCar = std::any_of(label.cars.begin(), label.cars.end(), [&](const LabelledCar& car) {
            return overlap(car.box, b) >= kFalseOverlap;
        });
        if (onCar)
            continue;
        ++r.falseBoxes;
        r.misses.push_back("false box " + where(label, b));
        if (c.vehicle.distanceM < kPhantomNearM)
            ++r.phantomsNear;
        // In the own lane: its foot between the labelled lines, or where the
        // detector put it when the picture has no labelled lines.
        const double foot = b.x + b.width / 2.0, row = b.y + b.height;
        const auto l = labelledX(label.left90, label.left72, row, height);
        const auto rt = labelledX(label.right90, label.right72, row, height);
        // The foot test needs both lines; with one or none the detector's lane decides. Between
        // lines at 200 and 440, a box at x 300 and 60 wide has its foot at 330, in the own lane.
        if (l && rt ? (foot > *l && foot < *rt) : c.vehicle.lane == 0)
            ownLaneBox = true;
    }
    // Counted by picture: several false boxes in the own lane still add one.
    if (ownLaneEmpty) {
        ++r.emptyOwnLane;
        r.emptyOwnLaneWithBox += ownLaneBox;
    }
}

std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100 * share);
    return text;
}

} // namespace

// Takes a copy because it sorts. There is no interpolation: of ten values, 0.5 gives the sixth
// smallest and 0.9 the largest. The min keeps q = 1 on the last value.
double quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(q * double(values.size())));
    return values[i];
}

// Appends to labels without clearing it; when a line is refused, the labels read before it stay
// in.
bool readLabels(const std::string& path, std::vector<RoadLabel>& labels, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        if (text.empty() || text[0] == '#')
            continue;
        const auto f = split(text, '\t');
        RoadLabel label;
        double frame = 0;
        // The field count is tested first, and && stops there, so a short line is not read past
        // its end.
        bool ok = f.size() == 7 && !f[0].empty() && number(f[1], frame) && frame >= 0 &&
                  optionalNumber(f[2], label.left90) && optionalNumber(f[3], label.left72) &&
                  optionalNumber(f[4], label.right90) && optionalNumber(f[5], label.right72);
        if (ok && f[6] != "-") {
            for (const std::string& c : split(f[6], ';')) {
                LabelledCar car;
                ok = ok && readCar(c, car);
                label.cars.push_back(car);
            }
        }
        if (!ok) {
            error = path + ":" + std::to_string(lineNo) + ": not a label line";
            return false;
        }
        label.file = f[0];
        label.frame = int(frame);
        labels.push_back(label);
    }
    if (labels.empty()) {
        error = path + ": no labels";
        return false;
    }
    return true;
}

std::vector<double> laneErrors(const RoadLabel& label, const vision::LanePair& lanes, int width, int height) {
    std::vector<double> out;
    // An unlabelled point adds nothing, even when the detector found a line there. At width 640,
    // 32 pixels off gives 0.05; the cap at 1 makes a wild line cost no more than a missing one.
    auto one = [&](std::optional<double> truth, const std::optional<vision::LaneLine>& line, double row) {
        if (!truth)
            return;
        out.push_back(line ? std::min(1.0, std::abs(line->xAt(row * height) - *truth) / width) : 1.0);
    };
    one(label.left90, lanes.left, 0.90);
    one(label.left72, lanes.left, 0.72);
    one(label.right90, lanes.right, 0.90);
    one(label.right72, lanes.right, 0.72);
    return out;
}

bool evaluate(const std::string& labelsPath, const ui::AdasSettings& settings, int fps, EvalResult& result,
              std::string& error) {
    std::vector<RoadLabel> labels;
    if (!readLabels(labelsPath, labels, error))
        return false;
    const std::filesystem::path folder = std::filesystem::path(labelsPath).parent_path();
    // The pointers lead into labels, which must not change its size from here on.
    std::map<std::string, std::vector<const RoadLabel*>> byFile;
    for (const RoadLabel& l : labels)
        byFile[l.file].push_back(&l);
    // score only adds, so old counts have to go first. When a later file fails, result is left
    // partly filled.
    result = EvalResult{};
    std::vector<double> laneErr;
    for (const auto& [file, fileLabels] : byFile) {
        // What the detector made of every analysed picture, by frame.
        std::map<int, detail::RoadPicture> analysed;
        if (!analyseFile(
                (folder / file).string(), fps, settings,
                [&](int frame, int64_t, const cv::Mat&, const detail::RealAdasDetector& d) {
                    analysed[frame] = d.last();
                },
                error)) {
            error = file + ": " + error;
            return false;
        }
        for (const RoadLabel* label : fileLabels) {
            // The analysed picture nearest the labelled one.
            auto it = analysed.lower_bound(label->frame);
            // lower_bound gave the first picture at or after the label. With pictures at 10 and
            // 14, label 11 steps back to 10, while label 12, equally far from both, stays with 14.
            // A label past the end takes the last picture, which relies on the map not being
            // empty.
            if (it == analysed.end() || (it != analysed.begin() && it->first - label->frame >
                                                                       label->frame - std::prev(it)->first))
                it = std::prev(it);
            score(*label, it->second, result, laneErr);
        }
    }
    result.lanePoints = int(laneErr.size());
    result.laneMedian = quantile(laneErr, 0.5);
    result.lane90 = quantile(laneErr, 0.9);
    result.laneWithin5 =
        laneErr.empty() ? 0
                        : double(std::count_if(laneErr.begin(), laneErr.end(), [](double e) { return e <= 0.05; })) /
                              double(laneErr.size());
    return true;
}

std::string describe(const EvalResult& r) {
    std::ostringstream s;
    s << "pictures " << r.pictures << "\n";
    s << "lane points " << r.lanePoints << ": median error " << percent(r.laneMedian) << " of the width, 90th "
      << percent(r.lane90) << ", within 5 % " << percent(r.laneWithin5) << "\n";
    // In the order of lane + 1, the index that score uses for cars and found.
    static const char* const names[4] = {"left", "own", "right", "farther"};
    s << "car recall at overlap 0.4 (cars at least 5 % of the width):";
    for (int i = 0; i < 4; ++i)
        s << " " << names[i] << " " << r.found[i] << "/" << r.cars[i];
    s << "; smaller cars " << r.smallFound << "/" << r.smallCars << "\n";
    char text[160];
    // The string from percent lives until snprintf has returned, so its c_str() holds for the
    // call. The conditions avoid dividing by zero pictures.
    std::snprintf(text, sizeof text, "false boxes %.3f a picture (%d), own-lane false boxes in %s of %d pictures "
                                     "with the own lane empty, phantoms nearer than 10 m %d\n",
                  r.pictures ? double(r.falseBoxes) / r.pictures : 0.0, r.falseBoxes,
                  percent(r.emptyOwnLane ? double(r.emptyOwnLaneWithBox) / r.emptyOwnLane : 0.0).c_str(),
                  r.emptyOwnLane, r.phantomsNear);
    s << text;
    if (r.distanceErrors.empty())
        s << "distance error: no labelled distance\n";
    else
        s << "distance error over " << r.distanceErrors.size() << " cars: median "
          << percent(quantile(r.distanceErrors, 0.5)) << ", 90th " << percent(quantile(r.distanceErrors, 0.9))
          << "\n";
    for (const std::string& m : r.misses)
        s << "  " << m << "\n";
    return s.str();
}

} // namespace quenor::tools
