#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quenor::detail::cardpaths {

// The card is anyone's: a name on it may be a link to somewhere else, a FIFO
// that blocks an open for good, or a device. What the library opens, walks
// or deletes on it goes through these, so that it never leaves the card.

// open(2) with O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC added, kept only when
// it is a regular file; the descriptor is blocking again (unless `flags`
// asks otherwise). -1 with errno set (ELOOP a link, EINVAL not a regular file).
int openRegular(const std::string& path, int flags, mode_t mode = 0644);

// Whether `path` is a folder itself, not a link to one.
bool isRealFolder(const std::string& path);

// Whether `path` is a regular file itself, not a link to one.
bool isRegularFile(const std::string& path);

// Makes `dir` (inside `root`, both paths on this machine) and every folder
// between them real folders. A missing one is made; a link on the way is
// never followed: it is moved aside to "<name>.link" (or "<name>.link-N"),
// untouched, and a real folder made in its place, its path added to
// `movedAside`. False with errno set when a part is neither (a file) or
// cannot be made.
// Whether `path` (a file or a folder) is on a FAT file system, the board's
// card. A rename over an existing file is not one step there: the old file's
// clusters are free at once, while the entry that names the new ones reaches
// the card only with the new file's own write-back, so a cut in between
// leaves the name on freed clusters.
bool onFat(const std::string& path);

bool makeRealFolders(const std::string& root, const std::string& dir,
                     std::vector<std::string>* movedAside = nullptr);

} // namespace quenor::detail::cardpaths
