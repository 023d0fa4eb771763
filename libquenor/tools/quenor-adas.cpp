// quenor-adas: runs the driver-assistance detector on pictures and videos
// and prints what it found, one JSON object a line per analysed picture.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "realadas.h"
#include "roadeval.h"
#include "roadframes.h"
#include "roadrun.h"

using quenor::detail::AdasReport;
using quenor::detail::RealAdasDetector;

namespace {

// The defaults in this text are literals: 16 repeats the start value of fps in main, the others
// stand for what RealAdasDetector::defaultSettings() gives, so a change there has to be repeated
// here. After a wrong command line the text goes to stderr, which keeps stdout for the JSON lines.
void usage(FILE* out) {
    std::fprintf(out, "usage: quenor-adas [options] FILE...\n"
                      "       quenor-adas [options] --eval LABELS\n"
                      "Runs the driver-assistance detector on pictures (JPEG, PNG) and videos and prints\n"
                      "one JSON object a line per analysed picture, in the 640 x 372 detection image.\n"
                      "  --draw DIR               write each analysed picture with its lines and boxes\n"
                      "  --eval LABELS            score the detector on the labelled pictures of LABELS\n"
                      "                           (a tab-separated file, its pictures' paths relative to it)\n"
                      "  --fps N                  pictures analysed a second of video (default 16)\n"
                      "  --horz-angle DEG         horizontal view angle (default 100)\n"
                      "  --vert-angle DEG         vertical view angle (default 52)\n"
                      "  --vanish-line ROW        the vanish line's row (default: measured from the lines)\n"
                      "  --lane-sensitivity N     lane-departure sensitivity 0 to 10 (default 1)\n"
                      "  --collision-sensitivity N  collision-avoidance sensitivity 0 to 10 (default 0)\n"
                      "  --cars N                 vehicles reported at most, 0 to 16 (default 5)\n"
                      "  --help                   this text\n");
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The bottom end comes first, then the top end, each as x, y. lround makes whole pixels of the
// coordinates; a line that was not found is a JSON null.
std::string line(const std::optional<quenor::vision::LaneLine>& l) {
    if (!l)
        return "null";
    std::ostringstream s;
    s << '[' << std::lround(l->xBottom) << ", " << std::lround(l->yBottom) << ", " << std::lround(l->xTop)
      << ", " << std::lround(l->yTop) << ']';
    return s.str();
}

// t is in nanoseconds and printed as seconds: 1500000000 gives 1.50. The text holds no line break,
// because one line is one picture; main adds the line end.
std::string json(const std::string& file, int frame, int64_t t, const quenor::detail::RoadPicture& pic) {
    std::ostringstream s;
    s << "{\"file\": " << jsonString(file) << ", \"frame\": " << frame << ", \"t\": " << number(t / 1e9)
      << ", \"width\": " << pic.geometry.width << ", \"height\": " << pic.geometry.height
      << ", \"lane\": {\"left\": " << line(pic.lanes.left) << ", \"right\": " << line(pic.lanes.right)
      << ", \"left_warn\": " << int(pic.ltWarn) << ", \"right_warn\": " << int(pic.rtWarn)
      << "}, \"cars\": [";
    for (size_t i = 0; i < pic.cars.size(); ++i) {
        const auto& c = pic.cars[i];
        const cv::Rect& b = c.vehicle.box;
        const double threshold = pic.collisionThresholdS;
        // A car without a time to collision prints ttc_s as null and is compared as 1e9 s, which
        // lands it in type 0 for any ordinary threshold. With a threshold of 2 s, 1.5 s gives type
        // 2, 3 s type 1, and 4 s type 0, since the comparison is strict.
        const double ttc = c.ttcS ? *c.ttcS : 1e9;
        s << (i ? ", " : "") << "{\"id\": " << c.id << ", \"lane\": " << c.vehicle.lane << ", \"box\": [" << b.x << ", " << b.y << ", " << b.width << ", " << b.height
          << "], \"distance_m\": " << number(c.vehicle.distanceM)
          << ", \"ttc_s\": " << (c.ttcS ? number(*c.ttcS) : std::string("null")) << ", \"type\": "
          << (ttc < threshold       ? 2
              : ttc < 2 * threshold ? 1
                                    : 0)
          << '}';
    }
    s << "], \"collision\": " << (pic.collision ? "true" : "false") << '}';
    return s.str();
}

// Draws into bgr itself and uses the report's coordinates unscaled, so the picture must have the
// size the report's geometry describes. OpenCV orders colours blue, green, red: (0, 0, 255) is
// red.
void draw(cv::Mat& bgr, const quenor::detail::RoadPicture& pic) {
    auto drawLine = [&](const std::optional<quenor::vision::LaneLine>& l, bool warn) {
        if (l)
            cv::line(bgr, cv::Point(int(l->xBottom), int(l->yBottom)), cv::Point(int(l->xTop), int(l->yTop)),
                     warn ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 0), 3);
    };
    drawLine(pic.lanes.left, pic.ltWarn != 0);
    drawLine(pic.lanes.right, pic.rtWarn != 0);
    for (const auto& c : pic.cars) {
        // The collision flag belongs to the whole picture, so it turns every box red at once, not
        // just that of the car that caused it.
        const cv::Scalar colour = pic.collision ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 255);
        cv::rectangle(bgr, c.vehicle.box, colour, 2);
        cv::putText(bgr, number(c.vehicle.distanceM) + " m", c.vehicle.box.tl() + cv::Point(0, -4),
                    cv::FONT_HERSHEY_SIMPLEX, 0.4, colour, 1);
    }
    const int v = int(pic.geometry.vanishRow);
    cv::line(bgr, cv::Point(0, v), cv::Point(bgr.cols - 1, v), cv::Scalar(255, 128, 0), 1);
}

// The whole text has to be a decimal number: end == text catches one without digits, *end a rest
// as in "12x". strtol clamps a number too large for long, which then fails the small ranges used
// here. out keeps its value on failure.
bool intArg(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || end == text || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    quenor::ui::AdasSettings settings = RealAdasDetector::defaultSettings();
    std::string drawDir, evalLabels;
    std::vector<std::string> files;
    int fps = 16;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Reads the argument after the option and moves i past it, hence the capture by reference;
        // otherwise the loop would take the value for a file name. A missing or bad value ends the
        // program with code 2, so the lines after a call can rely on out.
        auto value = [&](int low, int high, int& out) {
            if (i + 1 >= argc || !intArg(argv[i + 1], low, high, out)) {
                std::fprintf(stderr, "quenor-adas: %s wants a number from %d to %d\n", a.c_str(), low, high);
                std::exit(2);
            }
            ++i;
        };
        int v = 0;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--draw" && i + 1 < argc) {
            // As the last argument, --draw and --eval have no value, fail their tests and end in
            // the branch for a leading dash, with exit code 2.
            drawDir = argv[++i];
        } else if (a == "--eval" && i + 1 < argc) {
            evalLabels = argv[++i];
        } else if (a == "--fps") {
            value(1, 60, fps);
        } else if (a == "--horz-angle") {
            value(1, 179, v);
            settings.params["adas-default-horz-view-angle"] = std::to_string(v);
        } else if (a == "--vert-angle") {
            value(1, 179, v);
            settings.params["adas-default-vert-view-angle"] = std::to_string(v);
        } else if (a == "--vanish-line") {
            value(1, quenor::vision::kDetectHeight - 1, v);
            // The row and its flag belong together; without this option both keep what
            // defaultSettings() gave them.
            settings.vanishline = short(v);
            settings.vanishline_ok = 1;
        } else if (a == "--lane-sensitivity") {
            value(0, 10, v);
            settings.params["adas-lane-departure-sensitivity"] = std::to_string(v);
        } else if (a == "--collision-sensitivity") {
            value(0, 10, v);
            settings.params["adas-collision-avoidance-sensitivity"] = std::to_string(v);
        } else if (a == "--cars") {
            value(0, 16, settings.car_count);
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "quenor-adas: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    // The same rate goes to the detector through its settings and to evaluate or analyseFile as an
    // argument, so the two agree.
    settings.fps = fps;
    // With --eval the labels name the pictures: FILE arguments and --draw have no effect.
    if (!evalLabels.empty()) {
        quenor::tools::EvalResult result;
        std::string error;
        if (!quenor::tools::evaluate(evalLabels, settings, fps, result, error)) {
            std::fprintf(stderr, "quenor-adas: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s", quenor::tools::describe(result).c_str());
        return 0;
    }
    if (files.empty()) {
        usage(stderr);
        return 2;
    }
    if (!drawDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(drawDir, ec);
    }
    // A file that fails makes the exit code 1, but the loop goes on with the next one.
    int status = 0;
    for (const std::string& file : files) {
        std::string drawError;
        std::string error;
        const bool ok = quenor::tools::analyseFile(
            file, fps, settings,
            [&](int index, int64_t t, const cv::Mat& picture, const RealAdasDetector& detector) {
                std::printf("%s\n", json(file, index, t, detector.last()).c_str());
                if (drawDir.empty())
                    return;
                // Copying a cv::Mat shares its pixels; the clone keeps the drawing out of the
                // picture that analyseFile handed over.
                cv::Mat bgr = picture.clone();
                draw(bgr, detector.last());
                char name[64];
                // Frame 42 of road.mp4 becomes road-00042.png; the padding makes the names sort in
                // frame order up to 99999.
                std::snprintf(name, sizeof name, "-%05d.png", index);
                const std::string out = drawDir + "/" + std::filesystem::path(file).stem().string() + name;
                if (!quenor::tools::writePng(out, bgr, drawError))
                    std::fprintf(stderr, "quenor-adas: %s\n", drawError.c_str());
            },
            error);
        // stdout may be buffered, so it is flushed to put this file's JSON lines ahead of its
        // error message when both streams go to the same place.
        std::fflush(stdout);
        if (!ok) {
            std::fprintf(stderr, "quenor-adas: %s: %s\n", file.c_str(), error.c_str());
            status = 1;
        }
    }
    return status;
}
