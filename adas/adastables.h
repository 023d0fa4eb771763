#pragma once

// The weight tables handed to driver assistance with the built-in vanish
// line: 1488 values each, 372 rows of 4.
constexpr int kAdasWeightTableSize = 1488;
extern const short Wtable720p[kAdasWeightTableSize];
extern const short Wtable1080p[kAdasWeightTableSize];
