#pragma once

#include <QString>

// What the board's readers (G-sensor, GPS receiver, ADC conversions) hand to
// the media side and read from it: stream data for the recording being
// written, the motion detection switch of the front-vehicle-start alarm, and
// whether recording and preview are stopped because another screen is open.
//
// The media controller installs itself with SetRecUserdata(); until it does,
// stream data is dropped, motion detection requests are ignored and the screens count as not stopping
// recording.
class CRecUserdata {
public:
    virtual ~CRecUserdata() = default;

    // The text's ASCII bytes as one stream-data packet ("$GPRMC" sentences).
    virtual int RecFileUserdataInfo(QString data) {
        (void)data;
        return 0;
    }
    // size bytes at data as one stream-data packet (16-byte "$M" records).
    virtual int RecFileUserdataInfo(void* data, int size) {
        (void)data;
        (void)size;
        return 0;
    }
    // The media controller's SetEnableMotionDetect.
    virtual void SetEnableMotionDetect(bool enable) { (void)enable; }
    // The shared data's bScreenStopRec.
    virtual bool IsScreenStopRec() { return false; }
};

namespace recuserdata_detail {
inline CRecUserdata g_NoMedia;
inline CRecUserdata* g_pTarget = &g_NoMedia;
} // namespace recuserdata_detail

// The installed target, or the one that does nothing.
inline CRecUserdata& RecUserdata() {
    return *recuserdata_detail::g_pTarget;
}

// Installs the target; null restores the one that does nothing. Called on the
// GUI thread before the readers start.
inline void SetRecUserdata(CRecUserdata* target) {
    recuserdata_detail::g_pTarget = target ? target : &recuserdata_detail::g_NoMedia;
}
