#pragma once

// The GPS track and the G-sensor trace of several recordings as one GPX
// document or one CSV table, in time order: quenor-read's --gpx and --csv
// and the viewer's exports.

#include <string>
#include <vector>

namespace quenor::reader {

struct ExportStats {
    std::vector<std::string> errors; // one line for each file that could not be read
    long skipped = 0;                // records that could not be read
    long noFix = 0;                  // GPS records without a fix, left out
};

// One track segment per recording that has points, in the order of their
// first point.
std::string gpxOfFiles(const std::vector<std::string>& files, ExportStats& stats);
// The header line, then the rows of each recording, in the order of their
// first record's board time; recordings without a record last.
std::string csvOfFiles(const std::vector<std::string>& files, ExportStats& stats);

} // namespace quenor::reader
