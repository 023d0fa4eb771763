/*
 * Turns a text script into driver-assistance reports timed against the pictures that come in. Each
 * line becomes a timed entry or is counted as skipped, and the entries are sorted by time. Each
 * picture first gives the script file a chance to be read again, then takes the entries now due.
 * That order matters: a new script resets the playback state, so the same picture becomes its time
 * zero.
 */
#include "adas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <sstream>

#include <sys/stat.h>

namespace quenor::detail {

namespace {

constexpr int kMaxObjects = 64;
constexpr int kMaxTable = 1024 * 1024;

template <class T> bool read(std::istringstream& in, T& v)
{
    return bool(in >> v);
}

bool readCar(std::istringstream& in, ui::CarInfo& c)
{
    return read(in, c.x) && read(in, c.y) && read(in, c.width) && read(in, c.height) && read(in, c.type) &&
           read(in, c.distance) && read(in, c.time) && std::isfinite(c.distance) && std::isfinite(c.time);
}

// Goes through an int, because extracting straight into an unsigned char would take the character
// '1' as 49.
bool readByte(std::istringstream& in, unsigned char& out)
{
    int v;
    if (!read(in, v) || v < 0 || v > 255)
        return false;
    out = static_cast<unsigned char>(v);
    return true;
}

// Lets a line with words left over be refused: "cars 1" followed by the values of two cars does
// not parse.
bool atEnd(std::istringstream& in)
{
    std::string rest;
    return !(in >> rest);
}

// On false, `r` may be partly filled, so the caller must drop it.
bool parseReport(const std::string& kind, std::istringstream& in, AdasReport& r)
{
    if (kind == "cars" || kind == "plates") {
        int n;
        // The count is checked before the resize, so a bad number in the script cannot ask for a
        // huge list.
        if (!read(in, n) || n < 0 || n > kMaxObjects)
            return false;
        if (kind == "cars") {
            r.kind = AdasReport::Cars;
            r.cars.resize(size_t(n));
            for (auto& c : r.cars)
                if (!readCar(in, c))
                    return false;
        } else {
            r.kind = AdasReport::Plates;
            r.plates.resize(size_t(n));
            for (auto& p : r.plates) {
                std::string text;
                // The text is a single word without spaces, and must leave room for its closing
                // null.
                if (!read(in, p.x) || !read(in, p.y) || !read(in, p.width) || !read(in, p.height) ||
                    !read(in, text) || text.size() >= sizeof(p.text))
                    return false;
                std::memcpy(p.text, text.c_str(), text.size() + 1);
            }
        }
        return atEnd(in);
    }
    if (kind == "crash") {
        r.kind = AdasReport::Crash;
        r.cars.resize(1);
        return readCar(in, r.cars[0]) && atEnd(in);
    }
    if (kind == "lane") {
        r.kind = AdasReport::Lane;
        ui::LaneInfo& l = r.lane;
        return read(in, l.lt_x1) && read(in, l.lt_y1) && read(in, l.lt_x2) && read(in, l.lt_y2) &&
               read(in, l.rt_x1) && read(in, l.rt_y1) && read(in, l.rt_x2) && read(in, l.rt_y2) &&
               readByte(in, l.isDisp) && readByte(in, r.ltWarn) && readByte(in, r.rtWarn) && atEnd(in);
    }
    if (kind == "calib") {
        r.kind = AdasReport::Calibration;
        int vl;
        if (!read(in, vl) || vl < 0 || vl > 65535 || !readByte(in, r.vanishlineOk))
            return false;
        r.vanishline = static_cast<unsigned short>(vl);
        // The table is optional: "calib 120 1" gives none, while "calib 120 1 2 2 5 6 7 8" gives a
        // 2 by 2 table. Words are converted one by one so that "7x" fails the line instead of just
        // ending the loop.
        std::vector<long> rest;
        std::string word;
        while (in >> word) {
            char* end = nullptr;
            long v = std::strtol(word.c_str(), &end, 10);
            if (!end || *end)
                return false;
            rest.push_back(v);
        }
        if (rest.empty())
            return true;
        if (rest.size() < 2 || rest[0] < 1 || rest[1] < 1 || rest[0] * rest[1] > kMaxTable ||
            rest.size() != size_t(2 + rest[0] * rest[1]))
            return false;
        r.width = int(rest[0]);
        r.height = int(rest[1]);
        r.tableGiven = true;
        for (size_t i = 2; i < rest.size(); ++i) {
            // Signed and unsigned 16-bit values are both accepted; -1 is stored as 65535.
            if (rest[i] < -32768 || rest[i] > 65535)
                return false;
            r.data.push_back(static_cast<unsigned short>(rest[i]));
        }
        return true;
    }
    return false;
}

} // namespace

ScriptedAdasDetector::ScriptedAdasDetector(const std::string& text)
{
    parse(text);
}

void ScriptedAdasDetector::parse(const std::string& text)
{
    // The path, signature and next look time are left alone, since follow() still needs them after
    // a reload.
    m_entries.clear();
    m_repeatNs = 0;
    m_skipped = 0;
    m_started = false;
    m_next = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::string first;
        if (!(in >> first))
            continue;
        if (first == "repeat") {
            double secs;
            // The lower limit also keeps the period above zero, which picture() takes as "no
            // repeat". A later valid repeat line replaces an earlier one.
            if (read(in, secs) && std::isfinite(secs) && secs >= 0.1 && secs < 1e6 && atEnd(in))
                m_repeatNs = int64_t(secs * 1e9);
            else
                ++m_skipped;
            continue;
        }
        char* end = nullptr;
        double secs = std::strtod(first.c_str(), &end);
        std::string kind;
        Entry e;
        if (!end || *end || !std::isfinite(secs) || secs < 0 || secs > 1e6 || !(in >> kind) ||
            !parseReport(kind, in, e.report)) {
            ++m_skipped;
            continue;
        }
        e.at = int64_t(secs * 1e9);
        m_entries.push_back(std::move(e));
    }
    // picture() stops at the first entry not yet due, so times must ascend. Entries with equal
    // times keep their script order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.at < b.at; });
}

namespace {

constexpr int64_t kLookIntervalNs = 250000000;

std::string fileSignature(const std::string& path)
{
    struct stat st {};
    // A missing file has an empty signature, so its vanishing or coming back counts as a change.
    if (::stat(path.c_str(), &st) != 0)
        return std::string();
    std::ostringstream sig;
    sig << st.st_dev << ':' << st.st_ino << ':' << st.st_size << ':' << st.st_mtim.tv_sec << '.'
        << st.st_mtim.tv_nsec;
    return sig.str();
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::unique_ptr<ScriptedAdasDetector> ScriptedAdasDetector::fromFile(const std::string& path)
{
    // Taken before the text is read: a change in between then shows up as a different signature at
    // the next look, and the file is read again.
    std::string signature = fileSignature(path);
    auto detector = std::make_unique<ScriptedAdasDetector>(fileText(path));
    detector->m_path = path;
    detector->m_signature = std::move(signature);
    return detector;
}

void ScriptedAdasDetector::follow(int64_t t)
{
    // Looks are spaced by picture time, at least a quarter of a second apart; zero means none was
    // made yet.
    if (m_path.empty() || (m_nextLook != 0 && t < m_nextLook))
        return;
    m_nextLook = t + kLookIntervalNs;
    std::string signature = fileSignature(m_path);
    if (signature == m_signature)
        return;
    m_signature = std::move(signature);
    parse(fileText(m_path));
}

void ScriptedAdasDetector::picture(int64_t t, std::vector<AdasReport>& out)
{
    follow(t);
    if (!m_started) {
        m_started = true;
        m_origin = t;
    }
    if (m_repeatNs > 0 && t - m_origin >= 2 * m_repeatNs) {
        // Pictures stopped for a while: go on in the current round.
        m_origin += ((t - m_origin) / m_repeatNs - 1) * m_repeatNs;
        m_next = m_entries.size();
    }
    for (;;) {
        const int64_t elapsed = t - m_origin;
        // Reports are copied, not moved, because the next round needs them again.
        while (m_next < m_entries.size() && m_entries[m_next].at <= elapsed)
            out.push_back(m_entries[m_next++].report);
        // A new round waits until the period is over and the last entry is out. The origin
        // advances by the period, not to `t`, so late pictures cause no drift.
        if (m_next < m_entries.size() || m_repeatNs <= 0 || elapsed < m_repeatNs)
            return;
        m_origin += m_repeatNs;
        m_next = 0;
    }
}

} // namespace quenor::detail
