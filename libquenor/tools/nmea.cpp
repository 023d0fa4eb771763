/*
 * Cuts NMEA sentences out of a stream of characters and reads RMC ones into numbers.
 * Assembler::push gathers text from a '$' to the line feed and is the one part that keeps state
 * between calls. parseRmc takes such a sentence, tests its kind and checksum first, and then
 * passes the comma-separated fields to strict readers that refuse what does not fit. It fills a
 * local Rmc and hands it over only for a fix or a reported lack of one, so a refused sentence
 * leaves the caller's value alone.
 */
#include "nmea.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace quenor::nmea {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The -1 for other characters is what lets checksum() refuse them.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string_view withoutLineEnd(std::string_view s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The fields are views into s, whose text must outlive them. Empty fields are kept, so numbering
// holds: "a,,b" gives three, and an empty string gives one.
std::vector<std::string_view> splitFields(std::string_view s)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t comma = s.find(',');
        fields.push_back(s.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        s.remove_prefix(comma + 1);
    }
}

// Digits with at most one decimal point, at most maxInt digits before it and
// maxFrac after it: a field that does not fit is refused here, before any
// conversion could overflow.
bool decimal(std::string_view s, size_t maxInt, size_t maxFrac, double& value)
{
    const size_t point = s.find('.');
    const std::string_view whole = s.substr(0, point);
    const std::string_view frac = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
    if (whole.empty() || whole.size() > maxInt || frac.size() > maxFrac)
        return false;
    // Refuses "12."; ".5" has already failed for want of whole digits.
    if (point != std::string_view::npos && frac.empty())
        return false;
    for (char c : whole)
        if (!isDigit(c))
            return false;
    for (char c : frac)
        if (!isDigit(c))
            return false;
    // strtod needs a terminated string, which a view does not promise, hence the copy.
    value = std::strtod(std::string(s).c_str(), nullptr);
    return true;
}

// Checks nothing: both characters must exist and be digits, which the callers test first.
int twoDigits(std::string_view s, size_t at)
{
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

bool allDigits(std::string_view s)
{
    for (char c : s)
        if (!isDigit(c))
            return false;
    return !s.empty();
}

// hhmmss with an optional fraction of a second.
bool readTime(std::string_view s, Rmc& r)
{
    if (s.size() < 6 || !allDigits(s.substr(0, 6)))
        return false;
    double fraction = 0;
    if (s.size() > 6) {
        if (s[6] != '.' || s.size() == 7 || s.size() > 7 + 6 || !allDigits(s.substr(7)))
            return false;
        fraction = std::strtod(std::string(s.substr(6)).c_str(), nullptr);
    }
    const int hh = twoDigits(s, 0), mm = twoDigits(s, 2), ss = twoDigits(s, 4);
    // Second 60 is let through for a leap second.
    if (hh > 23 || mm > 59 || ss > 60)
        return false;
    r.hour = hh;
    r.minute = mm;
    r.second = ss;
    r.secondFraction = fraction;
    // The small addend keeps a product a hair below a whole number from being cut to the
    // millisecond before. With at most six digits the result stays within 999: .9999 gives 999.
    r.millis = int(fraction * 1000 + 1e-6);
    return true;
}

// ddmmyy, the year in the hundred years from firstYear.
bool readDate(std::string_view s, Rmc& r, int firstYear)
{
    if (s.size() != 6 || !allDigits(s))
        return false;
    const int day = twoDigits(s, 0), month = twoDigits(s, 2), year = yearInWindow(twoDigits(s, 4), firstYear);
    // The year must be known by now, as it decides whether 29 February exists.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    r.day = day;
    r.month = month;
    r.year = year;
    return true;
}

// ddmm.mmmm (or dddmm.mmmm) with its hemisphere.
bool readAngle(std::string_view value, std::string_view hemisphere, size_t degreeDigits, double maxDegrees, double& raw,
               char& dir, double& degrees)
{
    // The point must stand right after the minutes, at index 4 for a latitude and 5 for a
    // longitude, so missing leading zeros are refused.
    if (value.find('.') != degreeDigits + 2 || !decimal(value, degreeDigits + 2, 8, raw))
        return false;
    // 4807.038 splits into 48 degrees and 7.038 minutes, which makes 48.1173 degrees.
    const double whole = std::floor(raw / 100);
    const double minutes = raw - whole * 100;
    if (minutes >= 60)
        return false;
    degrees = whole + minutes / 60;
    const char positive = degreeDigits == 2 ? 'N' : 'E';
    const char negative = degreeDigits == 2 ? 'S' : 'W';
    // The limit is tested before the sign is applied: 9000.0 passes as a latitude, 9000.1 does
    // not.
    if (degrees > maxDegrees || hemisphere.size() != 1 || (hemisphere[0] != positive && hemisphere[0] != negative))
        return false;
    dir = hemisphere[0];
    if (dir == negative)
        degrees = -degrees;
    return true;
}

} // namespace

int defaultFirstYear()
{
    // The window opens 20 years before the year of the build: built in 2030, it runs from 2010 to
    // 2109.
    static const int year = std::atoi(__DATE__ + 7) - 20; // "Mmm dd yyyy"
    return year;
}

int yearInWindow(int yy, int firstYear)
{
    // The remainder of a negative number is negative in C++, hence the second step. With firstYear
    // 2005, yy 24 gives -81, then 19, so 2024; yy 4 gives 99, so 2104.
    const int offset = ((yy - firstYear) % 100 + 100) % 100;
    return firstYear + offset;
}

// Days since 1 January 1970. Years are counted from March, which puts the leap day last, and
// grouped into eras of 400 years, or 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369,
// doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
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
    if (m < 1 || m > 12)
        return 0;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

bool isSentence(std::string_view s)
{
    if (s.size() < 7 || s[0] != '$' || s[6] != ',')
        return false;
    for (size_t i = 1; i < 6; ++i)
        if (!((s[i] >= 'A' && s[i] <= 'Z') || isDigit(s[i])))
            return false;
    return true;
}

bool isRmc(std::string_view s)
{
    static const char* const kTalkers[] = {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "GI", "IN"};
    if (!isSentence(s) || s.substr(3, 3) != "RMC")
        return false;
    for (const char* talker : kTalkers)
        if (s.substr(1, 2) == talker)
            return true;
    return false;
}

Checksum checksum(std::string_view sentence)
{
    const std::string_view s = withoutLineEnd(sentence);
    const size_t star = s.find('*');
    if (s.empty() || s[0] != '$' || star == std::string_view::npos)
        return Checksum::Missing;
    // Exactly two characters must follow the star, which also makes the two reads below valid.
    if (s.size() != star + 3)
        return Checksum::Wrong;
    const int high = hexValue(s[star + 1]), low = hexValue(s[star + 2]);
    if (high < 0 || low < 0)
        return Checksum::Wrong;
    unsigned sum = 0;
    // The XOR covers what lies between '$' and '*', both left out. The cast keeps a negative char
    // from setting the higher bits.
    for (size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(s[i]);
    return sum == unsigned(high * 16 + low) ? Checksum::Ok : Checksum::Wrong;
}

RmcResult parseRmc(std::string_view sentence, Rmc& out, int firstYear)
{
    const std::string_view s = withoutLineEnd(sentence);
    if (!isRmc(s))
        return RmcResult::NotRmc;
    if (checksum(s) != Checksum::Ok)
        return RmcResult::BadChecksum;
    // NMEA 2.0 has 12 fields, 2.3 adds the mode, 4.1 the navigational status.
    const std::vector<std::string_view> f = splitFields(s.substr(0, s.find('*')));
    // At least 12 fields makes f[0] to f[11] valid below; f[12] needs its own size test.
    if (f.size() < 12 || f.size() > 14)
        return RmcResult::Bad;
    Rmc r;
    // Mode 'N': the receiver says its data is not valid, whatever the status.
    if (f[2] == "V" || (f.size() >= 13 && f[12] == "N")) {
        r.status = 'V';
        // Time and date are tried on a copy, so a sentence without a fix carries both or neither.
        Rmc timed = r;
        if (readTime(f[1], timed) && readDate(f[9], timed, firstYear))
            r = timed;
        out = r;
        return RmcResult::NoFix;
    }
    if (f[2] != "A")
        return RmcResult::Bad;
    r.status = 'A';
    if (!readTime(f[1], r) || !readDate(f[9], r, firstYear))
        return RmcResult::Bad;
    if (!readAngle(f[3], f[4], 2, 90, r.latRaw, r.latDir, r.lat) ||
        !readAngle(f[5], f[6], 3, 180, r.lonRaw, r.lonDir, r.lon))
        return RmcResult::Bad;
    // Four digits of knots are far beyond any vehicle; more do not fit.
    if (!f[7].empty() && !decimal(f[7], 4, 6, r.speedKnots))
        return RmcResult::Bad;
    if (!f[8].empty()) {
        if (!decimal(f[8], 3, 6, r.courseDeg) || r.courseDeg > 360)
            return RmcResult::Bad;
        // North keeps one value: a course is from 0 to below 360.
        if (r.courseDeg == 360)
            r.courseDeg = 0;
        r.hasCourse = true;
    }
    if (!f[10].empty() && (!decimal(f[10], 3, 6, r.magVar) || r.magVar > 180))
        return RmcResult::Bad;
    if (f[11] == "E" || f[11] == "W")
        r.magVarDir = f[11][0];
    else if (!f[11].empty())
        return RmcResult::Bad;
    // The day count becomes a double before it is multiplied, so the product cannot overflow an
    // integer. 12:35:19 adds 45319 seconds.
    r.utcSecs = double(daysFromCivil(r.year, r.month, r.day)) * 86400 + r.hour * 3600 + r.minute * 60 + r.second +
                r.secondFraction;
    out = r;
    return RmcResult::Fix;
}

bool Assembler::push(char c, std::string& sentence)
{
    if (c == '$') {
        // A '$' inside a sentence means its end was lost. The piece is still handed out, and the
        // new sentence starts in the same call.
        const bool cut = m_inSentence;
        if (cut)
            sentence.swap(m_text);
        m_text.assign(1, c);
        m_inSentence = true;
        return cut;
    }
    if (!m_inSentence) {
        ++m_noise;
        return false;
    }
    if (m_text.size() >= kMaxSentence) {
        ++m_overlong;
        // The + 1 is the character just refused. What follows counts as noise until the next '$'.
        m_noise += m_text.size() + 1;
        m_text.clear();
        m_inSentence = false;
        return false;
    }
    m_text += c;
    if (c != '\n')
        return false;
    // The sentence keeps its line end, which parseRmc strips. The swap leaves the caller's old
    // text in m_text, so it has to be cleared.
    sentence.swap(m_text);
    m_text.clear();
    m_inSentence = false;
    return true;
}

} // namespace quenor::nmea
