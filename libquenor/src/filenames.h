#pragma once

#include <string>
#include <vector>

namespace quenor::detail {

// The n-th name to try when `path` exists already (0: the path itself). A
// name with a date and time in it (PREFIX_YYYYMMDD_HHMMSS_...) gets the
// following seconds, so that it stays a name the file list reads; any other
// name gets "-n" before its extension.
std::string alternativeName(const std::string& path, int n);

// Moves `from` to `to` unless `to` exists: 0, or the errno (EEXIST when it
// does). Nothing is ever replaced.
int renameNoReplace(const std::string& from, const std::string& to);

// Puts the entries of the folder `dir` on the card. On FAT a file's name
// (its long-name entries, a rename's removal of the old name) is in its
// folder, which the file's own sync does not write.
void syncFolder(const std::string& dir);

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

// Recordings live in these folders of the card, and only there does the
// repair at start look; their files are named by the recorder: one of the
// prefixes "REC", "EVT" or "MDI", then '_' or '-', then letters, digits, '_'
// and '-' only, and the recordings' extension. Beside a recording the
// recorder and its repair leave only their hidden prepared name and the
// kRepairSuffix copy of a repair cut short.
extern const char* const kRecordingFolders[3];
extern const char* const kRepairSuffix;
// Whether `base` (a file name without folder) is one the recorder makes;
// `ext` is the recordings' extension with its dot (".avi").
bool isRecordingName(const std::string& base, const std::string& ext);

// What a power cut or a killed process may have left in the recording
// folders of the card at `card` (a path on this machine), as full paths.
// Only real folders and regular files with the names above are listed:
// symbolic links are never followed or listed, subfolders not entered.
struct Leftovers {
    std::vector<std::string> recordings; // our recordings, finished or not
    std::vector<std::string> prepared;   // hidden prepared files
    std::vector<std::string> torn;       // copies of a repair cut short
};
Leftovers findLeftovers(const std::string& card, const std::string& ext);

} // namespace quenor::detail
