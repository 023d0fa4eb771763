// Motion-detection members of the media controller: switching detection on
// and off per camera and setting its regions for the ACC state.
#include "base/trace.h"
#include "config/log.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"

// Switches the library's motion detection, gives the cameras their regions for the ACC state and
// applies tuning values. Camera 0 is the front, camera 1 the rear. SetEnableMotionDetect keeps
// m_bMotionDetect and calls SetMotionROI each time it turns detection on. SetMotionDetect changes
// the detector's values and leaves that flag and the regions alone.
void CQuenorCtrl::SetEnableMotionDetect(bool enable) {
    cDebug(32, "CQuenorCtrl::SetEnableMotionDetect(%d)", int(enable));
    // A repeated request ends here, so the cameras are chosen by the ACC state at the moment
    // detection goes from off to on. To choose again after ACC changes, switch detection off and
    // on.
    if (enable == m_bMotionDetect)
        return;
    CQuenorCalls& q = Calls();
    if (enable) {
        // With ACC on only the front camera watches (front vehicle start);
        // parked, both cameras do.
        q.previewEnableMotionDetect(m_Preview, 0, true);
        // The rear camera is switched off explicitly, not just left alone, because SetMotionDetect
        // may have enabled it along with the front one.
        q.previewEnableMotionDetect(m_Preview, 1, !g_Log.bACC);
        q.previewSetMotionDetectSensitivityLevel(m_Preview, 2);
        SetMotionROI();
        m_bMotionDetect = true;
    } else {
        q.previewEnableMotionDetect(m_Preview, false);
        m_bMotionDetect = false;
    }
}

void CQuenorCtrl::SetMotionROI() {
    CQuenorCalls& q = Calls();
    const CSharedData& s = g_ShData;
    // The calls below add regions, so the old ones have to go first; otherwise those of the other
    // ACC state would stay in force.
    q.previewRemoveMotionDetectROIRegion(m_Preview, -1);
    // Slot 0 is the front region with ACC on, slots 1 and 2 are front and rear with ACC off. The
    // tuning file loaders fill them, so they must run before this. With ACC on the rear camera
    // gets no region, as it does not watch then.
    if (g_Log.bACC) {
        q.previewAddMotionDetectROIRegion(m_Preview, 0, s.nRoiX[0], s.nRoiY[0], s.nRoiW[0], s.nRoiH[0], true);
    } else {
        q.previewAddMotionDetectROIRegion(m_Preview, 0, s.nRoiX[1], s.nRoiY[1], s.nRoiW[1], s.nRoiH[1], true);
        q.previewAddMotionDetectROIRegion(m_Preview, 1, s.nRoiX[2], s.nRoiY[2], s.nRoiW[2], s.nRoiH[2], true);
    }
}

// Reads one camera's values back from the library and changes nothing. The integers share n and
// the fractions share f, so read each value together with the ERR beside it.
void CQuenorCtrl::TraceMotionSettings(int camera) {
    CQuenorCalls& q = Calls();
    int n = 0;
    float f = 0;
    int err = q.previewGetMotionDetectSensitivityLevel(m_Preview, camera, n);
    cDebug(32, "previewGetMotionDetectSensitivityLevel ERR=%d, Value=%d", err, n);
    err = q.previewGetMotionDetectThreshold(m_Preview, camera, n);
    cDebug(32, "previewGetMotionDetectThreshold ERR=%d, Value=%d", err, n);
    err = q.previewGetMotionDetectStateSize(m_Preview, camera, n);
    cDebug(32, "previewGetMotionDetectStateSize ERR=%d, Value=%d", err, n);
    err = q.previewGetMotionDetectWindowScale(m_Preview, camera, f);
    cDebug(32, "previewGetMotionDetectWindowScale ERR=%d, Value=%f", err, double(f));
    err = q.previewGetMotionDetectWindowThreshold(m_Preview, camera, f);
    cDebug(32, "previewGetMotionDetectWindowThreshold ERR=%d, Value=%f", err, double(f));
    err = q.previewGetMotionDetectShadowFactor(m_Preview, camera, f);
    cDebug(32, "previewGetMotionDetectShadowFactor ERR=%d, Value=%f", err, double(f));
    err = q.previewGetMotionDetectWeightFactor(m_Preview, camera, f);
    cDebug(32, "previewGetMotionDetectWeightFactor ERR=%d, Value=%f", err, double(f));
    err = q.previewGetMotionDetectWeightThreshold(m_Preview, camera, f);
    cDebug(32, "previewGetMotionDetectWeightThreshold ERR=%d, Value=%f", err, double(f));
}

// Detection is switched off in the library while the values change and on
// again for all cameras afterwards; whether the system acts on its reports
// (m_bMotionDetect) stays as it was.
void CQuenorCtrl::SetMotionDetect(int threshold, int stateSize, float windowScale, float windowThreshold,
                                  float shadowFactor, float weightFactor, float weightThreshold) {
    CQuenorCalls& q = Calls();
    q.previewEnableMotionDetect(m_Preview, false);
    cDebug(32, "==== Existing settings  (Front) ====");
    TraceMotionSettings(0);
    cDebug(32, "==== Existing settings (Rear) ====");
    TraceMotionSettings(1);
    cDebug(32, "=============================================");
    // The setters name no camera while the getters do, which is why the traces before and after
    // run once for each camera.
    q.previewSetMotionDetectThreshold(m_Preview, threshold);
    q.previewSetMotionDetectStateSize(m_Preview, stateSize);
    q.previewSetMotionDetectWindowScale(m_Preview, windowScale);
    q.previewSetMotionDetectWindowThreshold(m_Preview, windowThreshold);
    q.previewSetMotionDetectShadowFactor(m_Preview, shadowFactor);
    q.previewSetMotionDetectWeightFactor(m_Preview, weightFactor);
    q.previewSetMotionDetectWeightThreshold(m_Preview, weightThreshold);
    cDebug(32, "==== Applied settings (Front) ====");
    TraceMotionSettings(0);
    cDebug(32, "==== Applied settings (Rear) ====");
    TraceMotionSettings(1);
    cDebug(32, "=============================================");
    q.previewEnableMotionDetect(m_Preview, true);
}
