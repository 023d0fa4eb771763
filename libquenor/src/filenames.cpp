/*
 * Makes, recognises and finds the names of recording files on the card, and renames them without
 * replacing. alternativeName supplies the next candidate and renameNoReplace reports EEXIST when a
 * candidate is taken, so the two suit a loop over rising n. preparedName and isPreparedName are
 * inverses around kPreparedSuffix. findLeftovers peels the same suffixes off folder entries and
 * lets isRecordingName decide on what remains.
 */
#include "filenames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace quenor::detail {

const char* const kPreparedSuffix = ".next";
const char* const kRepairSuffix = ".repair";
const char* const kRecordingFolders[3] = {"DRIVING", "EVENT", "PARKING"};

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

std::string alternativeName(const std::string& path, int n) {
    if (n == 0)
        return path;
    // The dot is looked for only in the file name: in "/a.b/clip" the last dot belongs to the
    // folder, so "-n" goes at the very end. "clip.avi" with n = 2 becomes "clip-2.avi".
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
    // A stamp takes 16 characters, '_' + 8 digits + '_' + 6 digits, and must end before the
    // extension; the leftmost match is used.
    for (size_t at = base; at + 16 <= dot; ++at) {
        if (path[at] != '_' || !digits(at + 1, 8) || path[at + 9] != '_' || !digits(at + 10, 6))
            continue;
        struct tm tmv {};
        tmv.tm_year = std::stoi(path.substr(at + 1, 4)) - 1900;
        tmv.tm_mon = std::stoi(path.substr(at + 5, 2)) - 1;
        tmv.tm_mday = std::stoi(path.substr(at + 7, 2));
        tmv.tm_hour = std::stoi(path.substr(at + 10, 2));
        tmv.tm_min = std::stoi(path.substr(at + 12, 2));
        // Seconds may pass 59 here, and timegm carries them on: _20240131_235959 with n = 1 gives
        // _20240201_000000.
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
    // Only a missing flag or system call leads to the fallback; other errors, EEXIST among them,
    // go straight back to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: the recorder is the only writer of
    // its folders, so looking first is enough there.
    if (::access(to.c_str(), F_OK) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void syncFolder(const std::string& dir) {
    // A bare file name has an empty parent path, which means the current folder. A folder that
    // cannot be opened is skipped silently, so callers learn nothing of a failure.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// "DRIVING/REC_1.avi" becomes "DRIVING/.REC_1.avi.next", in the same folder, so the later rename
// stays within one directory.
std::string preparedName(const std::string& expected) {
    const fs::path p(expected);
    return (p.parent_path() / ("." + p.filename().string() + kPreparedSuffix)).string();
}

bool isPreparedName(const std::string& path, std::string& expected) {
    const fs::path p(path);
    const std::string base = p.filename().string();
    const std::string suffix = kPreparedSuffix;
    // At least one character must remain between the leading dot and the suffix; `expected` is
    // left untouched when the answer is false.
    if (base.size() <= 1 + suffix.size() || base[0] != '.' || !endsWith(base, suffix))
        return false;
    expected = (p.parent_path() / base.substr(1, base.size() - 1 - suffix.size())).string();
    return true;
}

bool isRecordingName(const std::string& base, const std::string& ext) {
    // The strict bound keeps base[3] in range and demands a character after the separator: with
    // ".avi", "REC_1.avi" passes and "REC_.avi" does not.
    if (base.size() <= 4 + ext.size() || !endsWith(base, ext))
        return false;
    const std::string prefix = base.substr(0, 3);
    if ((prefix != "REC" && prefix != "EVT" && prefix != "MDI") || (base[3] != '_' && base[3] != '-'))
        return false;
    for (size_t i = 4; i < base.size() - ext.size(); ++i) {
        const char c = base[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            return false;
    }
    return true;
}

Leftovers findLeftovers(const std::string& card, const std::string& ext) {
    Leftovers found;
    const std::string prepared = kPreparedSuffix;
    const std::string repair = kRepairSuffix;
    for (const char* name : kRecordingFolders) {
        const std::string dir = card + "/" + name;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue; // missing, or a link to somewhere else
        std::error_code ec;
        // An error while reading a folder ends that folder only; what was found before it is kept.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
            // is_regular_file follows links, so a link to a regular file would pass without the
            // second test.
            if (!it->is_regular_file(ec2) || it->is_symlink(ec2))
                continue;
            std::string base = it->path().filename().string();
            std::vector<std::string>* into = &found.recordings;
            // The repair suffix is the outer one and comes off first: ".REC_1.avi.next.repair" is
            // stripped to "REC_1.avi" in two steps and stays listed as torn.
            if (endsWith(base, repair)) {
                base.resize(base.size() - repair.size());
                into = &found.torn;
            }
            if (base.size() > 1 + prepared.size() && base[0] == '.' && endsWith(base, prepared)) {
                base = base.substr(1, base.size() - 1 - prepared.size());
                if (into == &found.recordings)
                    into = &found.prepared;
            }
            // The stripped name is only for the check; the list gets the path as it is on the
            // card.
            if (isRecordingName(base, ext))
                into->push_back(it->path().string());
        }
    }
    return found;
}

} // namespace quenor::detail
