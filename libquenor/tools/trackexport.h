#pragma once

// Turning the data records of recordings into files that other tools read:
// the GPS track as GPX 1.1 or 1.0 and the G-sensor trace as CSV.

#include <cstdint>
#include <string>
#include <vector>

namespace quenor::reader {

struct TrackPoint {
    double utcSecs = 0; // seconds since 1970-01-01 00:00 UTC, from the sentence's date and time
    double lat = 0, lon = 0;
    double speedKnots = 0;
    double courseDeg = 0;
    bool hasCourse = false;
};

enum class RmcResult {
    Point,     // a position with a valid fix
    NoFix,     // a well-formed sentence of a receiver without a fix
    Bad,       // not a recommended-minimum sentence we can read
    Unchecked, // its checksum is missing or wrong: nothing in it is trusted
};

// Reads one recommended-minimum sentence of any satellite system's talker;
// only a sentence whose checksum matches gives a point.
RmcResult parseRmc(const std::string& sentence, TrackPoint& point);

// A GPX 1.1 document with one track and one segment per entry of segments;
// speed (m/s) and course go in the widely read track-point extension.
std::string gpxDocument(const std::vector<std::vector<TrackPoint>>& segments);

// The same track as GPX 1.0, whose track points carry <course> and <speed>
// (m/s) themselves: the form older and simpler readers take.
std::string gpx10Document(const std::vector<std::vector<TrackPoint>>& segments);

// The 16-byte "$M" motion record of the G-sensor reader.
struct MotionRow {
    int rangeX = 0, rangeY = 0, rangeZ = 0;
    int rawX = 0, rawY = 0, rawZ = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0; // local time of the board
};

// False for a record that is not a motion record or whose date is not a date.
bool parseMotionRecord(const std::vector<uint8_t>& bytes, MotionRow& row);

// "YYYY-MM-DD hh:mm:ss": sorts as the board's clock ran.
std::string boardTime(const MotionRow& row);

std::string csvHeader();
// One line (with its line end): the file, the record's place in it, the board's time and the values.
std::string csvRow(const std::string& file, double offsetSecs, const MotionRow& row);

} // namespace quenor::reader
