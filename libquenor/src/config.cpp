/*
 * Turns key=value text into typed settings and reads picture sizes from text. Values stay strings
 * in one map, whether they come from the configuration file or from a parameter map, and are
 * converted at each lookup, so unreadable numbers surface there as the caller's fallback and not
 * while loading. Merging overwrites key by key, so the source merged last wins.
 */
#include "config.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "boardroot.h"

namespace quenor::detail {

namespace {

std::string trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

} // namespace

Settings::Settings(const Parameters& params)
{
    merge(params);
}

Settings Settings::loadConfigFile()
{
    Settings s;
    std::ifstream in(resolvePath(kConfigPath));
    std::string line;
    while (std::getline(in, line)) {
        // Cut before '=' is sought, so "#a=1" is skipped whole; a '#' inside a value ends it too.
        auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq));
        // A repeated key keeps its last value. An empty value is still stored, so has() is true
        // and text() returns it instead of the fallback.
        if (!key.empty())
            s.m_values[key] = trim(line.substr(eq + 1));
    }
    return s;
}

bool Settings::has(const std::string& key) const
{
    return m_values.count(key) != 0;
}

std::string Settings::text(const std::string& key, const std::string& fallback) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? fallback : it->second;
}

long long Settings::integer(const std::string& key, long long fallback) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return fallback;
    char* end = nullptr;
    long long v = std::strtoll(it->second.c_str(), &end, 10);
    // Parsing stops at the first non-digit: "15fps" gives 15, while "" or "fast" consumes nothing
    // and gives the fallback.
    return end == it->second.c_str() ? fallback : v;
}

double Settings::number(const std::string& key, double fallback) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return fallback;
    char* end = nullptr;
    double v = std::strtod(it->second.c_str(), &end);
    return end == it->second.c_str() ? fallback : v;
}

bool Settings::flag(const std::string& key, bool fallback) const
{
    // Only numbers count: "2" is true, "0" false, and "yes" gives the fallback.
    return integer(key, fallback ? 1 : 0) != 0;
}

void Settings::merge(const Settings& other)
{
    for (const auto& kv : other.m_values)
        m_values[kv.first] = kv.second;
}

void Settings::merge(const Parameters& params)
{
    for (const auto& kv : params)
        m_values[kv.first] = kv.second;
}

bool parseResolution(const std::string& text, int& width, int& height)
{
    if (text == "1080p") {
        width = 1920;
        height = 1080;
        return true;
    }
    if (text == "720p") {
        width = 1280;
        height = 720;
        return true;
    }
    if (text == "480p") {
        width = 640;
        height = 480;
        return true;
    }
    int w = 0, h = 0;
    char x = 0;
    // Odd sizes such as 1281x720 are refused. The outputs are written only on success, so a
    // caller's defaults survive a false return.
    if (std::sscanf(text.c_str(), "%d%c%d", &w, &x, &h) == 3 && (x == 'x' || x == 'X') && w > 0 &&
        h > 0 && w % 2 == 0 && h % 2 == 0) {
        width = w;
        height = h;
        return true;
    }
    return false;
}

} // namespace quenor::detail
