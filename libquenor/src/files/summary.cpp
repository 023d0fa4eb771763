/*
 * Describes a recording from its header alone, without decoding, by opening the file, letting
 * scanHeader gather the stream headers and counting them by type.
 */
#include <quenor/reader.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "headerscan.h"

namespace quenor::files {

Summary summarize(const std::string& path) {
    using namespace quenor::detail;
    Summary s;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        s.error = std::string("cannot open: ") + std::strerror(errno);
        return s;
    }
    struct stat st {};
    HeaderScan scan;
    // The order matters: a folder can be opened for reading too, so the file type is checked
    // before scanning.
    const bool avi = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && scanHeader(fd, scan);
    ::close(fd);
    if (!avi) {
        s.error = "not an AVI recording";
        return s;
    }
    s.unfinished = scan.unfinished;
    s.repaired = scan.repaired;
    for (const StreamHeader& h : scan.streams) {
        if (std::strcmp(h.type, "vids") == 0) {
            // Only the first camera sets the duration: 1500 pictures at rate 25 and scale 1 give
            // 60 s.
            if (s.cameras++ == 0 && h.rate > 0 && h.scale > 0 && h.length != 0xFFFFFFFFu)
                s.durationSecs = double(h.start + h.length) * h.scale / h.rate;
        } else if (std::strcmp(h.type, "auds") == 0) {
            s.sound = true;
        }
    }
    if (s.cameras == 0)
        s.error = scan.streams.empty() ? "damaged header: no streams" : "no pictures in the file";
    return s;
}

} // namespace quenor::files
