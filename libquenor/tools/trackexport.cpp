#include "trackexport.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quenor::reader {

namespace {

std::vector<std::string> splitFields(const std::string& s)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        fields.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

bool allDigits(const std::string& s, size_t from, size_t count)
{
    if (s.size() < from + count)
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

int digits(const std::string& s, size_t from, size_t count)
{
    return std::atoi(s.substr(from, count).c_str());
}

bool toNumber(const std::string& s, double& value)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && std::isfinite(value);
}

// ddmm.mmmm (or dddmm.mmmm) with its hemisphere, as signed decimal degrees.
bool toDegrees(const std::string& value, const std::string& hemisphere, int degreeDigits, double maxDegrees,
               double& degrees)
{
    double raw = 0;
    if (!toNumber(value, raw) || raw < 0 || value.find('.') != size_t(degreeDigits + 2))
        return false;
    const double whole = std::floor(raw / 100);
    const double minutes = raw - whole * 100;
    if (minutes >= 60)
        return false;
    degrees = whole + minutes / 60;
    if (degrees > maxDegrees)
        return false;
    const char positive = degreeDigits == 2 ? 'N' : 'E';
    const char negative = degreeDigits == 2 ? 'S' : 'W';
    if (hemisphere.size() != 1 || (hemisphere[0] != positive && hemisphere[0] != negative))
        return false;
    if (hemisphere[0] == negative)
        degrees = -degrees;
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

bool checksumMatches(const std::string& sentence, std::string& body)
{
    const size_t star = sentence.find('*');
    if (star == std::string::npos) {
        body = sentence.substr(1);
        return true;
    }
    body = sentence.substr(1, star - 1);
    const std::string given = sentence.substr(star + 1, 2);
    if (given.size() != 2)
        return false;
    unsigned sum = 0;
    for (unsigned char c : body)
        sum ^= c;
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", sum);
    return (std::toupper(static_cast<unsigned char>(given[0])) == expected[0]) &&
           (std::toupper(static_cast<unsigned char>(given[1])) == expected[1]);
}

std::string isoTime(double utcSecs)
{
    const long long whole = static_cast<long long>(std::floor(utcSecs));
    const int millis = static_cast<int>(std::lround((utcSecs - double(whole)) * 1000));
    long long days = whole / 86400;
    long long rest = whole % 86400;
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

RmcResult parseRmc(const std::string& raw, TrackPoint& point)
{
    std::string sentence = raw;
    while (!sentence.empty() && (sentence.back() == '\r' || sentence.back() == '\n'))
        sentence.pop_back();
    if (sentence.compare(0, 7, "$GPRMC,") != 0)
        return RmcResult::Bad;
    std::string body;
    if (!checksumMatches(sentence, body))
        return RmcResult::Bad;
    const std::vector<std::string> f = splitFields(body);
    if (f.size() < 10)
        return RmcResult::Bad;
    if (f[2] == "V")
        return RmcResult::NoFix;
    if (f[2] != "A")
        return RmcResult::Bad;

    const std::string& time = f[1];
    const std::string& date = f[9];
    if (!allDigits(time, 0, 6) || date.size() != 6 || !allDigits(date, 0, 6))
        return RmcResult::Bad;
    const int hh = digits(time, 0, 2), mm = digits(time, 2, 2), ss = digits(time, 4, 2);
    double fraction = 0;
    if (time.size() > 6) {
        double all = 0;
        if (time[6] != '.' || !toNumber(time, all))
            return RmcResult::Bad;
        fraction = all - std::floor(all);
    }
    const int day = digits(date, 0, 2), month = digits(date, 2, 2), year = 2000 + digits(date, 4, 2);
    if (hh > 23 || mm > 59 || ss > 60 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return RmcResult::Bad;

    TrackPoint p;
    if (!toDegrees(f[3], f[4], 2, 90, p.lat) || !toDegrees(f[5], f[6], 3, 180, p.lon))
        return RmcResult::Bad;
    if (!f[7].empty() && (!toNumber(f[7], p.speedKnots) || p.speedKnots < 0))
        return RmcResult::Bad;
    if (!f[8].empty()) {
        if (!toNumber(f[8], p.courseDeg) || p.courseDeg < 0 || p.courseDeg > 360)
            return RmcResult::Bad;
        if (p.courseDeg == 360)
            p.courseDeg = 0;
        p.hasCourse = true;
    }
    p.utcSecs = double(daysFromCivil(year, month, day)) * 86400 + hh * 3600 + mm * 60 + ss + fraction;
    point = p;
    return RmcResult::Point;
}

std::string gpxDocument(const std::vector<std::vector<TrackPoint>>& segments)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"quenor-read\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\" "
                      "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                      "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
                      "  <trk>\n    <name>dash camera track</name>\n";
    char buf[256];
    for (const auto& segment : segments) {
        out += "    <trkseg>\n";
        for (const TrackPoint& p : segment) {
            std::snprintf(buf, sizeof buf, "      <trkpt lat=\"%.7f\" lon=\"%.7f\">\n", p.lat, p.lon);
            out += buf;
            out += "        <time>" + isoTime(p.utcSecs) + "</time>\n";
            out += "        <extensions><gpxtpx:TrackPointExtension>";
            std::snprintf(buf, sizeof buf, "<gpxtpx:speed>%.3f</gpxtpx:speed>", p.speedKnots * 1852.0 / 3600.0);
            out += buf;
            if (p.hasCourse) {
                std::snprintf(buf, sizeof buf, "<gpxtpx:course>%.2f</gpxtpx:course>", p.courseDeg);
                out += buf;
            }
            out += "</gpxtpx:TrackPointExtension></extensions>\n      </trkpt>\n";
        }
        out += "    </trkseg>\n";
    }
    out += "  </trk>\n</gpx>\n";
    return out;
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
    r.year = 2000 + b[8];
    r.month = b[9];
    r.day = b[10];
    r.hour = b[11];
    r.minute = b[12];
    r.second = b[13];
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > daysInMonth(r.year, r.month) || r.hour > 23 ||
        r.minute > 59 || r.second > 60)
        return false;
    row = r;
    return true;
}

std::string csvHeader()
{
    return "file,offset_s,board_time,range_x,range_y,range_z,raw_x,raw_y,raw_z\n";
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
    char buf[160];
    std::snprintf(buf, sizeof buf, ",%.3f,%s,%d,%d,%d,%d,%d,%d\n", offsetSecs, boardTime(r).c_str(), r.rangeX,
                  r.rangeY, r.rangeZ, r.rawX, r.rawY, r.rawZ);
    return csvField(file) + buf;
}

} // namespace quenor::reader
