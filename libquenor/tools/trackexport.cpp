/*
 * Turns GPS sentences and motion-sensor records into text for other tools. Sentences are parsed
 * into track points, which the caller groups into segments for a GPX document; binary records are
 * parsed into rows, each printed as a CSV line. The parsers change their output argument only on
 * success, and the functions share no state. Both GPX versions come from one private function and
 * differ in the header and in where speed and course are put.
 */
#include "trackexport.h"

#include "nmea.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quenor::reader {

namespace {

std::string isoTime(double utcSecs)
{
    // Rounding down, not towards zero, keeps the fraction from being negative for times before
    // 1970.
    const long long whole = static_cast<long long>(std::floor(utcSecs));
    const int millis = static_cast<int>(std::lround((utcSecs - double(whole)) * 1000));
    long long days = whole / 86400;
    long long rest = whole % 86400;
    // Division truncates towards zero, so -1 s gives day 0 and rest -1; this turns it into day -1
    // and rest 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const long long y = yoe + era * 400 + (m <= 2);
    char buf[64];
    if (millis > 0)
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%03dZ", y, m, d, rest / 3600,
                      rest / 60 % 60, rest % 60, millis);
    else
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02lld:%02lld:%02lldZ", y, m, d, rest / 3600,
                      rest / 60 % 60, rest % 60);
    return buf;
}

// A field is quoted only if it holds a comma, a quote or a line break, and quotes inside it are
// doubled.
std::string csvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string quoted = "\"";
    for (char c : s) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

RmcResult parseRmc(const std::string& sentence, TrackPoint& point)
{
    nmea::Rmc r;
    switch (nmea::parseRmc(sentence, r)) {
    case nmea::RmcResult::Fix: break;
    case nmea::RmcResult::NoFix: return RmcResult::NoFix;
    case nmea::RmcResult::BadChecksum: return RmcResult::Unchecked;
    case nmea::RmcResult::Bad:
    case nmea::RmcResult::NotRmc: return RmcResult::Bad;
    }
    TrackPoint p;
    p.utcSecs = r.utcSecs;
    p.lat = r.lat;
    p.lon = r.lon;
    p.speedKnots = r.speedKnots;
    p.courseDeg = r.courseDeg;
    p.hasCourse = r.hasCourse;
    point = p;
    return RmcResult::Point;
}

namespace {

// One track, one segment per entry; each point's speed and course as the
// version has them: GPX 1.1 in the track-point extension, GPX 1.0 in the
// point's own <course> and <speed>.
std::string gpx(const std::vector<std::vector<TrackPoint>>& segments, bool version10)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (version10)
        out += "<gpx version=\"1.0\" creator=\"quenor-read\" xmlns=\"http://www.topografix.com/GPX/1/0\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
               "http://www.topografix.com/GPX/1/0/gpx.xsd\">\n";
    else
        out += "<gpx version=\"1.1\" creator=\"quenor-read\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\" "
               "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
               "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
    out += "  <trk>\n    <name>dash camera track</name>\n";
    char buf[256];
    for (const auto& segment : segments) {
        out += "    <trkseg>\n";
        for (const TrackPoint& p : segment) {
            // Seven decimals of a degree resolve about a centimetre of latitude.
            std::snprintf(buf, sizeof buf, "      <trkpt lat=\"%.7f\" lon=\"%.7f\">\n", p.lat, p.lon);
            out += buf;
            out += "        <time>" + isoTime(p.utcSecs) + "</time>\n";
            // A knot is 1852 m an hour, so 36 knots become 18.52 m/s.
            const double speed = p.speedKnots * 1852.0 / 3600.0;
            if (version10) {
                // Course before speed, as the schema orders them; below 360.
                if (p.hasCourse) {
                    // Two decimals would print 359.996 as 360.00, so values from 359.995 up are
                    // written as 0.00.
                    std::snprintf(buf, sizeof buf, "        <course>%.2f</course>\n",
                                  p.courseDeg < 359.995 ? p.courseDeg : 0.0);
                    out += buf;
                }
                std::snprintf(buf, sizeof buf, "        <speed>%.3f</speed>\n", speed);
                out += buf;
            } else {
                out += "        <extensions><gpxtpx:TrackPointExtension>";
                std::snprintf(buf, sizeof buf, "<gpxtpx:speed>%.3f</gpxtpx:speed>", speed);
                out += buf;
                if (p.hasCourse) {
                    std::snprintf(buf, sizeof buf, "<gpxtpx:course>%.2f</gpxtpx:course>", p.courseDeg);
                    out += buf;
                }
                out += "</gpxtpx:TrackPointExtension></extensions>\n";
            }
            out += "      </trkpt>\n";
        }
        out += "    </trkseg>\n";
    }
    out += "  </trk>\n</gpx>\n";
    return out;
}

} // namespace

std::string gpxDocument(const std::vector<std::vector<TrackPoint>>& segments)
{
    return gpx(segments, false);
}

std::string gpx10Document(const std::vector<std::vector<TrackPoint>>& segments)
{
    return gpx(segments, true);
}

bool parseMotionRecord(const std::vector<uint8_t>& b, MotionRow& row)
{
    if (b.size() != 16 || b[0] != '$' || b[1] != 'M')
        return false;
    MotionRow r;
    r.rangeX = b[2];
    r.rangeY = b[3];
    r.rangeZ = b[4];
    r.rawX = b[5];
    r.rawY = b[6];
    r.rawZ = b[7];
    // The year byte counts from 2000: 24 means 2024.
    r.year = 2000 + b[8];
    r.month = b[9];
    r.day = b[10];
    r.hour = b[11];
    r.minute = b[12];
    r.second = b[13];
    // The month is tested first, so daysInMonth is called here only with 1 to 12. Second 60 is let
    // through, as a leap second has it.
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > nmea::daysInMonth(r.year, r.month) || r.hour > 23 ||
        r.minute > 59 || r.second > 60)
        return false;
    row = r;
    return true;
}

// The columns must stay in the order in which csvRow prints its values.
std::string csvHeader()
{
    return "file,offset_s,board_time,range_x_g,range_y_g,range_z_g,x_g,y_g,z_g\n";
}

std::string boardTime(const MotionRow& r)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day, r.hour, r.minute,
                  r.second);
    return buf;
}

std::string csvRow(const std::string& file, double offsetSecs, const MotionRow& r)
{
    // In g: the G-sensor's 64 counts per g, its axes signed bytes.
    constexpr double kCountsPerG = 64.0;
    // The raw byte is read as signed: 192 becomes -64 and so -1 g. The ranges stay unsigned.
    auto axis = [](int raw) { return double(int8_t(uint8_t(raw))) / kCountsPerG; };
    char buf[200];
    std::snprintf(buf, sizeof buf, ",%.3f,%s,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g\n", offsetSecs, boardTime(r).c_str(),
                  r.rangeX / kCountsPerG, r.rangeY / kCountsPerG, r.rangeZ / kCountsPerG, axis(r.rawX),
                  axis(r.rawY), axis(r.rawZ));
    // The file name is joined on outside the fixed buffer, so its length cannot cut the line
    // short.
    return csvField(file) + buf;
}

} // namespace quenor::reader
