#pragma once

// The local date and time of the first start-up, kept in the board's flash as
// the text "year.month.day.hour.minute" in /data/FirstTime.bin. A 20-byte
// binary form (five big-endian 32-bit integers) is accepted and converted.
class CFBTL {
public:
    CFBTL();

    int ReadFirstBootFile();
    void ResetFBTL();

    int nYear;
    int nMonth;
    int nDay;
    int nHour;
    int nMinute;
};

extern CFBTL g_cFBTLData;
