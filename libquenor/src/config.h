#pragma once

#include <map>
#include <string>

#include <quenor/quenor.h>

namespace quenor::detail {

// Where the library's own settings live, below the board root.
inline constexpr const char* kConfigPath = "/system/app/Ma/quenor.conf";

// Key/value text settings: the library's configuration file or a parameter map.
class Settings {
public:
    Settings() = default;
    explicit Settings(const Parameters& params);

    // Reads kConfigPath; a missing file gives empty settings.
    static Settings loadConfigFile();

    bool has(const std::string& key) const;
    std::string text(const std::string& key, const std::string& fallback = {}) const;
    long long integer(const std::string& key, long long fallback) const;
    double number(const std::string& key, double fallback) const;
    bool flag(const std::string& key, bool fallback) const;

    void set(const std::string& key, const std::string& value) { m_values[key] = value; }
    // Values of `other` replace ours.
    void merge(const Settings& other);
    void merge(const Parameters& params);

private:
    std::map<std::string, std::string> m_values;
};

// "1080p", "720p", "480p" or "WxH"; false for anything else.
bool parseResolution(const std::string& text, int& width, int& height);

} // namespace quenor::detail
