// Motion-detection members of the media controller: switching detection on
// and off per camera and setting its regions for the ACC state.
#include "app/trace.h"
#include "config/log.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"

void CQuenorCtrl::SetEnableMotionDetect(bool enable) {
    cDebug(32, "CQuenorCtrl::SetEnableMotionDetect(%d)", int(enable));
    if (enable == m_bMotionDetect)
        return;
    CQuenorCalls& q = Calls();
    if (enable) {
        // With ACC on only the front camera watches (front vehicle start);
        // parked, both cameras do.
        q.previewEnableMotionDetect(m_Preview, 0, true);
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
    q.previewRemoveMotionDetectROIRegion(m_Preview, -1);
    if (g_Log.bACC) {
        q.previewAddMotionDetectROIRegion(m_Preview, 0, s.nRoiX[0], s.nRoiY[0], s.nRoiW[0], s.nRoiH[0], true);
    } else {
        q.previewAddMotionDetectROIRegion(m_Preview, 0, s.nRoiX[1], s.nRoiY[1], s.nRoiW[1], s.nRoiH[1], true);
        q.previewAddMotionDetectROIRegion(m_Preview, 1, s.nRoiX[2], s.nRoiY[2], s.nRoiW[2], s.nRoiH[2], true);
    }
}
