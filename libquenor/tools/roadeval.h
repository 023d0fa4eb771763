#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "realadas.h"

namespace quenor::tools {

// A labelled car: its box in the detection image, its lane (-1 left of the
// own lane, 0 the own lane, 1 right of it, 2 farther out on either side) and
// its distance when known.
struct LabelledCar {
    cv::Rect box;
    int lane = 0;
    std::optional<double> distanceM;
};

// One labelled picture: the own lane's lines at 0.90 and 0.72 of the height
// (absent where the picture shows none) and every car in it.
struct RoadLabel {
    std::string file; // as read from the labels, relative to their folder
    int frame = 0;
    std::optional<double> left90, left72, right90, right72;
    std::vector<LabelledCar> cars;
};

// Reads a labels file: one picture a line, tab-separated
//   FILE FRAME LEFT90 LEFT72 RIGHT90 RIGHT72 CARS
// with "-" for a line not there and CARS as "x,y,w,h,lane[,metres]" joined
// by ";" ("-" for none); "#" starts a comment line. False with `error`
// naming the line when one cannot be read.
bool readLabels(const std::string& path, std::vector<RoadLabel>& labels, std::string& error);

// How far the lines found are from the labelled ones, as shares of the
// width, one value a labelled point; a line not found counts as 1.
std::vector<double> laneErrors(const RoadLabel& label, const vision::LanePair& lanes, int width, int height);

struct EvalResult {
    int pictures = 0;
    int lanePoints = 0;
    double laneMedian = 0, lane90 = 0, laneWithin5 = 0; // shares of the width; share of points
    // Per lane -1, 0, 1, 2 (index + 1): labelled cars at least 5 % of the
    // width, and those boxed with an overlap of at least 0.4.
    int cars[4] = {0, 0, 0, 0}, found[4] = {0, 0, 0, 0};
    int smallCars = 0, smallFound = 0;
    int falseBoxes = 0;
    int emptyOwnLane = 0, emptyOwnLaneWithBox = 0; // pictures
    int phantomsNear = 0;                          // false boxes nearer than 10 m
    std::vector<double> distanceErrors;            // shares of the labelled distance
    std::vector<std::string> misses;                // "file frame x,y,w,h": what went wrong where
};

// Runs the detector over the labelled files (each labelled picture is
// judged on the picture analysed nearest it) and scores what it found.
bool evaluate(const std::string& labelsPath, const ui::AdasSettings& settings, int fps, EvalResult& result,
              std::string& error);

// The scores as the evaluation command prints them.
std::string describe(const EvalResult& result);

// The value below which the share `q` of `values` lies.
double quantile(std::vector<double> values, double q);

} // namespace quenor::tools
