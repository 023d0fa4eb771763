#pragma once

// The recorder's layout on the SD card, as the application names it: the
// three recording folders and the prefixes of the files the application
// names in them ("PREFIX_YYYYMMDD_HHMMSS_CAMERAS.avi"). The media library
// keeps the same layout on its side.
namespace cardlayout {

// Continuous recording (category 0 of the file list).
constexpr const char kDrivingFolder[] = "/mnt/extsd/DRIVING";
// Event clips (category 1).
constexpr const char kEventFolder[] = "/mnt/extsd/EVENT";
// Parking (motion) clips (category 2).
constexpr const char kParkingFolder[] = "/mnt/extsd/PARKING";

constexpr const char kDrivingPrefix[] = "REC";
constexpr const char kEventPrefix[] = "EVT";
constexpr const char kParkingPrefix[] = "MDI";

} // namespace cardlayout
