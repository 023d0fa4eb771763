#pragma once

// NMEA 0183 as GPS receivers send it: sentences cut out of the serial line
// however its bytes arrive, their checksums, and the recommended-minimum
// sentence (RMC) of every satellite system's talker. Written once for the
// dash camera's live reader, the track export and their fuzz target.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenor::nmea {

// The longest sentence: from its "$" to its line end.
constexpr std::size_t kMaxSentence = 82;

// "$" and five characters of talker and type, then a comma: the frame of
// every NMEA sentence (the recordings' own records do not have it).
bool isSentence(std::string_view text);

// A recommended-minimum sentence of a talker we know: GP, GN, GL, GA, GB,
// BD, GQ, GI, or IN (an integrated navigation receiver).
bool isRmc(std::string_view sentence);

enum class Checksum { Ok, Missing, Wrong };
// The "*HH" after the body, line end allowed after it.
Checksum checksum(std::string_view sentence);

struct Rmc {
    char status = 0; // 'A' valid, 'V' void
    // UTC as sent; the time is the sentence's, the date its field 9.
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millis = 0;
    double secondFraction = 0;
    // Position as sent (ddmm.mmmm and dddmm.mmmm) and as signed degrees.
    double latRaw = 0, lonRaw = 0;
    char latDir = 0, lonDir = 0;
    double lat = 0, lon = 0;
    double speedKnots = 0;
    double courseDeg = 0;
    bool hasCourse = false;
    double magVar = 0;
    char magVarDir = 0;
    // Seconds since 1970-01-01 00:00 UTC.
    double utcSecs = 0;
};

enum class RmcResult {
    Fix,         // checked, a valid fix with every field in range
    NoFix,       // checked, the receiver has no fix ('V', or mode 'N')
    BadChecksum, // checksum missing or wrong: nothing in it is trusted
    Bad,         // checked but a field is not what an RMC sentence holds
    NotRmc,      // another sentence, or a talker we do not know
};

// The first year of the hundred that a sentence's two-digit year is read in:
// twenty years before the year this was built in, so that a receiver's date
// reads the same for eighty years after the build.
int defaultFirstYear();

// The year of the hundred from firstYear that ends in the two digits yy.
int yearInWindow(int yy, int firstYear);

// Reads one sentence (its line end may be on it), its two-digit year in the
// hundred years from firstYear. Out is filled only for Fix and, as far as the
// fields go, for NoFix.
RmcResult parseRmc(std::string_view sentence, Rmc& out, int firstYear = defaultFirstYear());

// Cuts sentences out of the bytes of the line. A sentence starts at "$" and
// ends with its line feed, or at the next "$" when its end was lost. Bytes
// between sentences are noise; a sentence that runs past kMaxSentence
// without an end is dropped. Both are counted; memory stays bounded.
class Assembler {
public:
    // Takes one byte; true when it completed a sentence, which is then in
    // `sentence` (with its line end when it had one).
    bool push(char c, std::string& sentence);

    bool pending() const { return m_inSentence; }
    const std::string& partial() const { return m_text; }
    std::uint64_t noiseChars() const { return m_noise; }
    std::uint64_t overlong() const { return m_overlong; }

private:
    std::string m_text;
    bool m_inSentence = false;
    std::uint64_t m_noise = 0;
    std::uint64_t m_overlong = 0;
};

// Days from 1970-01-01 to a date of the Gregorian calendar.
long daysFromCivil(int year, int month, int day);
int daysInMonth(int year, int month);

} // namespace quenor::nmea
