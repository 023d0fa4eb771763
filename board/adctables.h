#pragma once

#include <cstdint>

// Raw ADC readings of the board's temperature sensor, one per degree from
// -40 to +119 degrees Celsius (entry i is i - 40 degrees). The simulated
// board uses the same tables to turn a temperature back into a reading.
namespace adctables {

constexpr int kTempEntries = 160;
constexpr int kTempLowest = -40;

// Board whose sensor sits on the SoC's ADC.
constexpr std::uint16_t kTempTable[kTempEntries] = {
    3859, 3846, 3833, 3819, 3804, 3789, 3773, 3757, 3740, 3722, // -40
    3704, 3685, 3665, 3645, 3624, 3602, 3580, 3557, 3533, 3509, // -30
    3483, 3458, 3431, 3404, 3376, 3347, 3318, 3288, 3257, 3226, // -20
    3194, 3162, 3128, 3094, 3060, 3025, 2990, 2954, 2917, 2880, // -10
    2843, 2805, 2767, 2729, 2690, 2651, 2612, 2573, 2533, 2493, // 0
    2454, 2414, 2373, 2333, 2293, 2253, 2213, 2174, 2134, 2094, // 10
    2055, 2016, 1977, 1938, 1900, 1862, 1824, 1787, 1750, 1713, // 20
    1676, 1641, 1605, 1570, 1536, 1502, 1469, 1436, 1403, 1371, // 30
    1340, 1309, 1279, 1249, 1219, 1191, 1162, 1135, 1107, 1081, // 40
    1055, 1029, 1004, 980,  956,  932,  909,  887,  865,  843,  // 50
    822,  802,  783,  763,  745,  726,  708,  691,  674,  657,  // 60
    641,  626,  610,  595,  580,  566,  552,  539,  525,  513,  // 70
    500,  488,  476,  464,  453,  442,  432,  421,  411,  401,  // 80
    391,  382,  373,  364,  355,  347,  338,  330,  323,  315,  // 90
    307,  300,  293,  286,  280,  273,  267,  261,  255,  249,  // 100
    243,  238,  232,  227,  222,  217,  212,  208,  203,  198,  // 110
};

// Board revision whose sensor sits on the PMIC's ADC.
constexpr std::uint16_t kTempTableVE[kTempEntries] = {
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, // -40
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, // -30
    4050, 3973, 3896, 3819, 3742, 3665, 3587, 3511, 3434, 3358, // -20
    3282, 3206, 3131, 3056, 2983, 2910, 2838, 2767, 2696, 2627, // -10
    2559, 2492, 2426, 2362, 2298, 2236, 2175, 2115, 2056, 1999, // 0
    1942, 1887, 1833, 1781, 1730, 1680, 1631, 1583, 1537, 1492, // 10
    1448, 1405, 1364, 1323, 1284, 1246, 1208, 1172, 1137, 1103, // 20
    1070, 1038, 1006, 976,  947,  918,  891,  864,  838,  813,  // 30
    789,  765,  742,  720,  698,  677,  657,  638,  619,  600,  // 40
    582,  565,  548,  532,  517,  501,  487,  473,  459,  445,  // 50
    432,  420,  408,  397,  385,  375,  364,  354,  344,  334,  // 60
    325,  316,  307,  299,  291,  283,  275,  268,  260,  253,  // 70
    247,  240,  234,  227,  221,  216,  210,  205,  199,  194,  // 80
    189,  184,  179,  175,  170,  166,  162,  158,  154,  150,  // 90
    146,  143,  139,  136,  132,  129,  126,  123,  120,  117,  // 100
    114,  112,  109,  106,  104,  102,  99,   97,   95,   92,   // 110
};

// Supply-voltage conversion: volts per raw step on the SoC's ADC, and the
// PMIC's linear law V = (raw * kPmicScale + kPmicBase) * kPmicDivider.
constexpr double kSocVoltsPerStep = 0.0081503224927326;
constexpr double kPmicScale = 0.0005;
constexpr double kPmicBase = 0.7;
constexpr double kPmicDivider = 10.1;

// Above these raw supply readings the vehicle is a 24 V one.
constexpr int kSoc24VRaw = 2140;
constexpr int kPmic24VRaw = 1964;

// Offsets added after the linear conversion, by load state. Index:
// stopped * 8 + backlight * 4 + gps * 2 + rear; columns: 12 V and 24 V on
// the SoC's ADC, then 12 V and 24 V on the PMIC.
constexpr float kVoltOffset[16][4] = {
    {0.52f, 0.21f, 0.55f, 0.31f}, {0.68f, 0.29f, 0.68f, 0.37f}, {0.58f, 0.30f, 0.57f, 0.32f},
    {0.68f, 0.37f, 0.70f, 0.39f}, {0.56f, 0.32f, 0.58f, 0.33f}, {0.75f, 0.39f, 0.70f, 0.38f},
    {0.61f, 0.35f, 0.64f, 0.34f}, {0.71f, 0.39f, 0.70f, 0.40f}, {0.54f, 0.31f, 0.51f, 0.29f},
    {0.68f, 0.37f, 0.68f, 0.37f}, {0.56f, 0.32f, 0.49f, 0.29f}, {0.66f, 0.38f, 0.68f, 0.37f},
    {0.56f, 0.32f, 0.55f, 0.31f}, {0.68f, 0.41f, 0.66f, 0.34f}, {0.59f, 0.31f, 0.55f, 0.32f},
    {0.70f, 0.40f, 0.70f, 0.35f},
};

constexpr float voltOffset(bool stopped, bool backlight, bool gps, bool rear, bool is24V, bool pmic) {
    return kVoltOffset[(stopped ? 8 : 0) + (backlight ? 4 : 0) + (gps ? 2 : 0) + (rear ? 1 : 0)]
                      [(pmic ? 2 : 0) + (is24V ? 1 : 0)];
}

} // namespace adctables
