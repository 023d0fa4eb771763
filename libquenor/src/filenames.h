#pragma once

#include <functional>
#include <string>

namespace quenor::detail {

// The n-th name to try when `path` exists already (0: the path itself). A
// name with a date and time in it (PREFIX_YYYYMMDD_HHMMSS_...) gets the
// following seconds, so that it stays a name the file list reads; any other
// name gets "-n" before its extension.
std::string alternativeName(const std::string& path, int n);

// Moves `from` to `to` unless `to` exists: 0, or the errno (EEXIST when it
// does). Nothing is ever replaced.
int renameNoReplace(const std::string& from, const std::string& to);

// A continuous file is made a few seconds before its turn under a name no
// file list shows: a hidden name in the folder of the file it follows, made
// from the name that file's successor is expected to get, and ending in
// kPreparedSuffix rather than the recordings' extension. At its turn it is
// renamed to the name it is given then.
extern const char* const kPreparedSuffix;
// The prepared name for a file expected to be named `expected` (a path).
std::string preparedName(const std::string& expected);
// Whether `path` is a prepared name; `expected` gets the name it was made from.
bool isPreparedName(const std::string& path, std::string& expected);

// Calls `fn` with the path of every regular file below `folder`, a few
// folders deep at most (deeper ones are not ours).
void forEachFileBelow(const std::string& folder, const std::function<void(const std::string&)>& fn);

// What a power cut left of prepared files below `folder` (a path on this
// machine): one that holds pictures is finished like any recording left
// unfinished and moved to the name it was made from (the next free one), so
// the file list shows it; one that holds none is removed. Files this process
// has open are left alone. Runs on the repair thread.
void finishPreparedFiles(const std::string& folder);

} // namespace quenor::detail
