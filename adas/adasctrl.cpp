// Driver-assistance members of the media controller: preparing the preview,
// starting and stopping ADAS, the frame-mode switch, the image sensor's night
// mode, and the warning slots that run on the GUI thread.
#include "adas/adastables.h"
#include "base/boardroot.h"
#include "base/trace.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"

#include <QDir>
#include <QTimer>

#include <algorithm>
#include <string>

// Drives driver assistance in the media library and turns its reports and the vehicle speed into a
// frame mode, drawing data and warning sounds. PrepareAdasPreview notes in m_bAdasTable whether
// the table file exists, and the later mode choices depend on that flag. AdasGpsSpeed and the
// report members only write the wanted mode to m_nAdasMode; SetADASMode sends it when it differs
// from m_nAdasModeSet, the mode last sent. Library reports come in through AdasHandOverSlot, which
// spreads them over the report members.
void CQuenorCtrl::PrepareAdasPreview() {
    CQuenorCalls& q = Calls();
    if (g_ShData.bAdasVanishLine) {
        m_bAdasTable = m_AdasTableFile.exists();
        if (!m_bAdasTable) {
            m_sVanishLine = 0;
            m_cVanishOk = 0;
            m_nVanishWidth = 4;
            m_nVanishHeight = 360;
            const int ret =
                q.previewSetAdasVanishLine(m_Preview, m_sVanishLine, m_cVanishOk, m_nVanishWidth,
                                           m_nVanishHeight, g_Log.bFrontHD ? Wtable720p : Wtable1080p);
            cDebug(32, "[App]Adas previewSetAdasVanishLine ret = %d", ret);
        }
    }
    q.previewSetAdasFrameRate(m_Preview, 16, 2);
    q.previewSetAdasCarCount(m_Preview, g_ShData.nAdasCarCount);
    q.previewSetAdasPlateCount(m_Preview, g_ShData.nAdasPlateCount);
}

void CQuenorCtrl::SetAdasEnabled(bool enable) {
    CQuenorCalls& q = Calls();
    // Zero and negative results both count as not running. Nothing changes then, not even
    // m_bAdasEnabled, so the request has to be made again once the preview runs.
    if (q.previewIsRunning(m_Preview) <= 0) {
        cDebug(31, "Preview is not running.. ");
        return;
    }
    m_bAdasYellow = false;
    if (!enable || !g_Log.bACC || g_SettingInfo.m_nADASSensitivity <= 0) {
        m_bAdasEnabled = false;
        cDebug(32, "[App] E-SetAdasEnabled m_bAdasEnabled = %d", 0);
        q.previewEnableADAS(m_Preview, false);
        return;
    }
    m_bAdasEnabled = true;
    const CSharedData& s = g_ShData;
    cDebug(32, "nCollisionSensitivity = %d", s.nAdasCollisionSens);
    cDebug(32, "nLaneSensitivity = %d", s.nAdasLaneSens);
    cDebug(32, "nfps = %d", s.nAdasFps);
    cDebug(32, "nHorzangle = %d", s.nAdasHorzAngle);
    cDebug(32, "nVertangle = %d", s.nAdasVertAngle);
    cDebug(32, "nCPUcostlevel = %d", s.nAdasCpuCost);
    cDebug(32, "nFrameMode = %d", s.nAdasFrameMode);

    m_AdasParams["enable-adas"] = "1";
    m_AdasParams["adas-gps-enabled"] = s.bAdasUseGps ? "1" : "0";
    // Exactly one of the two speed sources is on. SetAdasSpeed picks its library call by the same
    // flag, so the two must stay in step.
    m_AdasParams["adas-gsensor-enabled"] = s.bAdasUseGps ? "0" : "1";
    m_AdasParams["adas-force-default-view-angle"] = "1";
    m_AdasParams["adas-collision-avoidance-sensitivity"] = std::to_string(s.nAdasCollisionSens);
    m_AdasParams["adas-save-data-notification-seconds"] = "900";
    // The setting runs against the library's scale: 1 becomes "2" and 3 becomes "0".
    switch (g_SettingInfo.m_nADASLaneAlram) {
    case 1:
        m_AdasParams["adas-lane-departure-sensitivity"] = "2";
        break;
    case 2:
        m_AdasParams["adas-lane-departure-sensitivity"] = "1";
        break;
    case 3:
        m_AdasParams["adas-lane-departure-sensitivity"] = "0";
        break;
    default:
        break;
    }
    m_AdasParams["adas-fps"] = std::to_string(s.nAdasFps);
    m_AdasParams["adas-default-horz-view-angle"] = std::to_string(s.nAdasHorzAngle);
    m_AdasParams["adas-default-vert-view-angle"] = std::to_string(s.nAdasVertAngle);

    q.previewSetAdasFrameCpuCostLevel(m_Preview, s.nAdasCpuCost);
    // A running calibration forces mode 0; otherwise an existing table gives 1 and a missing one
    // 0. A loaded setup file overrides all of this with its own mode.
    int mode = m_bAdasCalib ? 0 : (m_bAdasTable ? 1 : 0);
    if (g_SettingInfo.m_bADASFileLoaded)
        mode = s.nAdasFrameMode;
    // Both fields get the same value, so SetADASMode stays idle until a speed or a report asks for
    // another mode.
    m_nAdasModeSet = mode;
    m_nAdasMode = mode;
    q.previewSetAdasFrameMode(m_Preview, mode);

    if (q.previewEnableADASWithParameters(m_Preview, m_AdasParams) == 0)
        cDebug(32, "[App] quenor::ui::previewEnableADASWithParameters = Running");
    else
        cDebug(31, "[App] quenor::ui::previewEnableADASWithParameters = Failed");
}

// Sends the wanted mode only on a change. It holds back during a calibration, without a table, and
// when a setup file has fixed the mode.
void CQuenorCtrl::SetADASMode() {
    if (m_bRecordFault || !m_bAdasEnabled || m_nAdasMode == m_nAdasModeSet || m_bAdasCalib || !m_bAdasTable ||
        g_SettingInfo.m_bADASFileLoaded)
        return;
    m_nAdasModeSet = m_nAdasMode;
    Calls().previewSetAdasFrameMode(m_Preview, m_nAdasMode);
    cDebug(32, "ADAS Mode  = %d, Car Num = %d, Yellow = %d ", m_nAdasMode, m_nCarNum, int(m_bAdasYellow));
}

void CQuenorCtrl::SetNightVision(bool on) {
    if (on == m_bNightMode)
        return;
    // With this folder on the card the sensor's night mode is left to the
    // tuning tool.
    if (QDir(boardroot::path(QStringLiteral("/mnt/extsd/hawkview"))).exists())
        return;
    // Set only after the folder test, so while the folder exists the flag keeps its old value and
    // the next differing request looks for the folder again.
    m_bNightMode = on;
    const int fd = Calls().previewGetCameraFD(m_Preview, 0);
    cDebug(32, "SetNightVision previewGetCameraFD = %d", fd);
    Calls().SetISP(fd, on);
}

void CQuenorCtrl::FVSAWarning() {
    cDebug(32, "FVSAWarning fSpeed = %f", double(g_ShData.fSpeed));
    const bool expired = !m_FvsaTimer.isValid() || m_FvsaTimer.elapsed() > 5000;
    // The speed is cut to whole km/h, so 0.9 still counts as standing. The timer starts only when
    // the sound plays, which keeps two sounds more than five seconds apart.
    if (expired && g_SettingInfo.m_nADASSensitivity != 0 && int(g_ShData.fSpeed) == 0) {
        Calls().PlaySound(112);
        m_FvsaTimer.start();
    }
}

void CQuenorCtrl::ResetLanePos() {
    m_pLanePosTimer->stop();
    m_LaneLine[0] = m_LaneLine[1] = QLine();
    m_nLaneWarn = 0;
    emit AdasRecordsChanged();
}

int AdasSpeedThreshold() {
    // A hand-edited setup file can hold any value; it must not read past the table.
    const int level = std::max(1, std::min(3, g_SettingInfo.m_nADASSensitivity));
    // Levels count from 1 and the table from 0: setting 2 reads entry 1, while 0 is raised to
    // level 1 and 7 lowered to level 3. Callers that treat 0 as off test for it themselves.
    return g_AdasSpeedSetting[level - 1];
}

// The speed is in units of 100 km/h. The GPS call takes it alone; the G-sensor call also takes the
// stopped flag and the extra value, with the speed last.
void CQuenorCtrl::SetAdasSpeed(float speed, int stopped, float extra) {
    if (g_ShData.bAdasUseGps)
        Calls().previewAdasSetGpsSpeed(m_Preview, speed);
    else
        Calls().previewAdasSetGsensorSpeed(m_Preview, stopped, extra, speed);
}

void CQuenorCtrl::AdasGpsSpeed(double knots) {
    if (g_SettingInfo.m_nADASSensitivity <= 0)
        return;
    CSharedData& s = g_ShData;
    const int threshold = AdasSpeedThreshold();
    // The library takes the speed in units of 100 km/h. Without a speed from
    // the receiver it is told the vehicle drives at 60 km/h.
    float speed = 0.6f;
    int stopped = 0;
    bool slow;
    // Without GPS speed in use, 60 km/h is also stored in the shared speed. AdasCrashReport then
    // compares 60 with the threshold, and FVSAWarning, which needs a standing vehicle, stays
    // silent.
    if (!s.bAdasGpsSpeed) {
        s.fSpeed = 60.0f;
        slow = 60 < threshold;
    } else if (!g_Log.bGPSFix) {
        // Without a fix the last stored speed decides whether the vehicle is slow, while the
        // library still gets the assumed 0.6.
        slow = int(s.fSpeed) < threshold;
    } else {
        // A knot is 1.852 km/h: 27 knots give 50.004, compared as 50 and passed on as about 0.5.
        s.fSpeed = float(knots * 1.852);
        const int kmh = int(s.fSpeed);
        slow = kmh < threshold;
        if (!slow)
            cDebug(32, "GPS Speed (%d) - Yellow (%d )", kmh, int(m_bAdasYellow));
        speed = s.fSpeed / 100;
        stopped = s.fSpeed == 0 ? 1 : 0;
    }
    // Mode 1 needs a table and no calibration, plus a missing fix, a slow vehicle or a yellow car.
    // A fast drive with a fix and no yellow car gives 0.
    m_nAdasMode = (!m_bAdasCalib && m_bAdasTable && (!g_Log.bGPSFix || slow || m_bAdasYellow)) ? 1 : 0;
    SetAdasSpeed(speed, stopped, 0);
}

void CQuenorCtrl::AdasCarsReport(const AdasCarReport& report) {
    m_nCarNum = report.nCarNum;
    // All the records are copied, filled or not, so boxes of an earlier report do not linger.
    // m_nCarNum is the library's own count and can exceed kAdasCarRecords; bound loops over
    // m_AdasCars by both.
    for (int i = 0; i < kAdasCarRecords; ++i)
        m_AdasCars[i] = report.cars[i];
    m_bAdasYellow = report.bYellow;
    const float speed = g_ShData.bAdasGpsSpeed ? g_ShData.fSpeed : 60.0f;
    const bool slow = speed < float(AdasSpeedThreshold());
    // Nearly the rule of AdasGpsSpeed, but sensitivity 0 also asks for mode 1 and the GPS fix
    // plays no part. Both write m_nAdasMode, so the later call wins.
    m_nAdasMode =
        (!m_bAdasCalib && m_bAdasTable && (m_bAdasYellow || g_SettingInfo.m_nADASSensitivity == 0 || slow))
            ? 1
            : 0;
    emit AdasRecordsChanged();
}

void CQuenorCtrl::AdasHandOverSlot() {
    // Take empties the box in one go. The saved calibrations come last because AdasDataSaved sets
    // mode 1, which the vehicle report handled before it would otherwise overwrite.
    const CAdasHandOver::Pending p = m_AdasHandOver.Take();
    if (p.bCars)
        AdasCarsReport(p.cars);
    if (p.bLane)
        AdasLaneReport(p.lane[0], p.lane[1]);
    for (int i = 0; i < p.nCrashes; ++i)
        AdasCrashReport();
    for (int i = 0; i < p.nSaved; ++i)
        AdasDataSaved();
}

// Every report that passes sounds: the library repeats it only while the
// collision is imminent.
void CQuenorCtrl::AdasCrashReport() {
    if (g_SettingInfo.m_bFCWS && g_SettingInfo.m_nADASSensitivity != 0 &&
        g_ShData.fSpeed >= float(AdasSpeedThreshold()))
        Calls().PlaySound(117);
}

void CQuenorCtrl::AdasLaneReport(const QLine& left, const QLine& right) {
    // Starting a running QTimer restarts it, so the second counts from the newest lane report.
    m_pLanePosTimer->start(1000);
    m_LaneLine[0] = left;
    m_LaneLine[1] = right;
    emit AdasRecordsChanged();
}

void CQuenorCtrl::AdasDataSaved() {
    m_nAdasMode = 1;
    // The sound marks the first save, and any save that ends a calibration. The test must come
    // before the two flags below change, or it could not tell these cases apart.
    if (!m_bAdasSaved || m_bAdasCalib)
        Calls().PlaySound(77);
    m_bAdasSaved = true;
    m_bAdasCalib = false;
}
