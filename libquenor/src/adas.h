#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <quenor/quenor.h>

#include "picture.h"

namespace quenor::detail {

// One detection report for the preview observer.
struct AdasReport {
    enum Kind { Cars, Crash, Lane, Plates, Calibration } kind = Cars;
    std::vector<ui::CarInfo> cars; // Cars: all; Crash: one
    ui::LaneInfo lane;
    unsigned char ltWarn = 0, rtWarn = 0;
    std::vector<ui::PlateInfo> plates;
    unsigned short vanishline = 0;
    unsigned char vanishlineOk = 0;
    int width = 0, height = 0;
    std::vector<unsigned short> data;
    bool tableGiven = false; // Calibration: data given, else the kept table
};

// What turns front-camera pictures into driver-assistance reports.
class AdasDetector {
public:
    virtual ~AdasDetector() = default;
    // A picture of the front camera at time `t` (ns), with the driver-assistance
    // settings in force; the reports that are due go to `out`.
    virtual void picture(int64_t t, const YuvView& image, const ui::AdasSettings& settings,
                         std::vector<AdasReport>& out) = 0;
    // Whether the picture's content is looked at (else only its time counts,
    // and no picture need be prepared).
    virtual bool wantsPictures() const = 0;
};

// The detector the library's configuration chooses: the scripted one with
// "adas-detector = script" (the script from "adas-script"), else the one
// that looks at the road.
std::unique_ptr<AdasDetector> makeAdasDetector();

// Replays a script of timed reports (format in quenor.h).
class ScriptedAdasDetector : public AdasDetector {
public:
    // Parses `text`; `skipped` counts lines that do not parse.
    explicit ScriptedAdasDetector(const std::string& text);
    // A script read from a file, and read again when the file is replaced
    // or changed while pictures come; the new script's times count from the
    // first picture after the change.
    static std::unique_ptr<ScriptedAdasDetector> fromFile(const std::string& path);

    void picture(int64_t t, std::vector<AdasReport>& out);
    void picture(int64_t t, const YuvView&, const ui::AdasSettings&, std::vector<AdasReport>& out) override {
        picture(t, out);
    }
    bool wantsPictures() const override { return false; }
    int skipped() const { return m_skipped; }
    size_t size() const { return m_entries.size(); }

private:
    void parse(const std::string& text);
    // Reads the file again when it changed since the last look.
    void follow(int64_t t);

    struct Entry {
        int64_t at = 0; // ns after the first picture
        AdasReport report;
    };
    std::vector<Entry> m_entries;
    int64_t m_repeatNs = 0;
    int m_skipped = 0;
    bool m_started = false;
    int64_t m_origin = 0;
    size_t m_next = 0;
    std::string m_path;      // empty: not read from a file
    std::string m_signature; // identity, size and change time of the file read
    int64_t m_nextLook = 0;
};

} // namespace quenor::detail
