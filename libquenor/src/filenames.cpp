#include "filenames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "avifile.h"
#include "repair.h"

namespace fs = std::filesystem;

namespace quenor::detail {

const char* const kPreparedSuffix = ".next";

namespace {

// Deeper folders than this are not ours.
constexpr int kMaxDepth = 4;

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isAvi(const std::string& path) {
    char head[12] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = ::read(fd, head, sizeof head) == ssize_t(sizeof head);
    ::close(fd);
    return whole && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

} // namespace

std::string alternativeName(const std::string& path, int n) {
    if (n == 0)
        return path;
    const size_t slash = path.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < base)
        dot = path.size();
    auto digits = [&](size_t at, size_t count) {
        if (at + count > path.size())
            return false;
        for (size_t i = at; i < at + count; ++i)
            if (path[i] < '0' || path[i] > '9')
                return false;
        return true;
    };
    for (size_t at = base; at + 16 <= dot; ++at) {
        if (path[at] != '_' || !digits(at + 1, 8) || path[at + 9] != '_' || !digits(at + 10, 6))
            continue;
        struct tm tmv {};
        tmv.tm_year = std::stoi(path.substr(at + 1, 4)) - 1900;
        tmv.tm_mon = std::stoi(path.substr(at + 5, 2)) - 1;
        tmv.tm_mday = std::stoi(path.substr(at + 7, 2));
        tmv.tm_hour = std::stoi(path.substr(at + 10, 2));
        tmv.tm_min = std::stoi(path.substr(at + 12, 2));
        tmv.tm_sec = std::stoi(path.substr(at + 14, 2)) + n;
        const time_t t = timegm(&tmv); // normalises the carry, with no time zone in the way
        struct tm out {};
        gmtime_r(&t, &out);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", out.tm_year + 1900, out.tm_mon + 1,
                      out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec);
        return path.substr(0, at + 1) + stamp + path.substr(at + 16);
    }
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: the recorder is the only writer of
    // its folders, so looking first is enough there.
    if (::access(to.c_str(), F_OK) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string preparedName(const std::string& expected) {
    const fs::path p(expected);
    return (p.parent_path() / ("." + p.filename().string() + kPreparedSuffix)).string();
}

bool isPreparedName(const std::string& path, std::string& expected) {
    const fs::path p(path);
    const std::string base = p.filename().string();
    const std::string suffix = kPreparedSuffix;
    if (base.size() <= 1 + suffix.size() || base[0] != '.' || !endsWith(base, suffix))
        return false;
    expected = (p.parent_path() / base.substr(1, base.size() - 1 - suffix.size())).string();
    return true;
}

void forEachFileBelow(const std::string& folder, const std::function<void(const std::string&)>& fn) {
    std::error_code ec;
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() >= kMaxDepth) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code ec2;
        if (it->is_regular_file(ec2))
            fn(it->path().string());
    }
}

void finishPreparedFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> found; // prepared, expected
    const std::string torn = std::string(kPreparedSuffix) + kRepairSuffix;
    forEachFileBelow(folder, [&](const std::string& path) {
        std::string expected;
        if (endsWith(path, torn)) {
            // An interrupted repair of a prepared file: that file is as it was.
            if (!AviFile::isOpen(path.substr(0, path.size() - std::strlen(kRepairSuffix))))
                ::unlink(path.c_str());
        } else if (isPreparedName(path, expected)) {
            found.emplace_back(path, expected);
        }
    });
    for (const auto& [path, expected] : found) {
        if (AviFile::isOpen(path))
            continue;
        bool keep;
        if (isUnfinished(path)) {
            std::string error;
            RepairStats stats;
            keep = repairFile(path, error, &stats) && stats.videoFrames > 0;
        } else {
            // Closed under this name (its rename failed), or cut before its
            // header was whole, when nothing can have been recorded into it.
            keep = isAvi(path);
        }
        if (!keep) {
            ::unlink(path.c_str());
            continue;
        }
        for (int n = 0; n < 100; ++n)
            if (renameNoReplace(path, alternativeName(expected, n)) != EEXIST)
                break;
    }
}

} // namespace quenor::detail
