// The driver-assistance page of the settings screen: operating speed,
// lane-departure sensitivity, the two vehicle warnings and the calibration
// request. The page only edits settings; driver assistance reads them when
// the preview starts again.
#include "ui/setting.h"

#include "base/trace.h"
#include "board/system.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "ui/buttonstyle.h"
#include "ui/popup.h"
#include "ui_setting.h"

#include <QTimer>

namespace {

// The lane-departure pictures by setting 0 (off) to 3.
const char* const kLanePictures[4] = {"off", "low", "mid", "high"};

// Also takes the bool settings, which convert to int, so a warning is saved as "1" or "0".
QString value(int v) {
    return QStringLiteral("%1").arg(v);
}

// The two vehicle warnings need the GPS speed: without a receiver, or with
// driver assistance off, their buttons are greyed.
bool vehicleWarningsAvailable() {
    return g_SettingInfo.m_nADASSensitivity > 0 && g_SystemFn.bAttachedGPS;
}

// Reads the stored flag, so a caller changes m_bFCWS first and then calls this. The enabled state
// is left alone.
void showCollision(QPushButton* button) {
    const bool on = g_SettingInfo.m_bFCWS;
    button->setStyleSheet(pictureButtonStyle(
        QStringLiteral("CollisionAlramBtn"),
        on ? QStringLiteral(":/Adas/adas_cw_on_n.png") : QStringLiteral(":/Adas/adas_cw_off_n.png"),
        on ? QStringLiteral(":/Adas/adas_cw_on_p.png") : QStringLiteral(":/Adas/adas_cw_off_p.png")));
}

void showAheadInfo(QPushButton* button) {
    const bool on = g_SettingInfo.m_bFVSA;
    button->setStyleSheet(pictureButtonStyle(QStringLiteral("AheadInfoAlramBtn"),
                                             on ? QStringLiteral(":/Adas/adas_inform_on_nor.png")
                                                : QStringLiteral(":/Adas/adas_inform_off_nor.png"),
                                             on ? QStringLiteral(":/Adas/adas_inform_on_press.png")
                                                : QStringLiteral(":/Adas/adas_inform_off_press.png")));
}

// One picture serves both states, so a press changes nothing on screen. A disabled Qt button emits
// no clicked signal, so its own handler cannot bring it back; UpdateADASBtn does.
void showUnavailable(QPushButton* button, const QString& picture) {
    button->setEnabled(false);
    button->setStyleSheet(pictureButtonStyle(button->objectName(), picture, picture));
}

void showLane(QPushButton* button, int lane) {
    // A setting outside 1 to 3 uses entry 0, so a stored 7 shows off instead of reading past the
    // array.
    const QLatin1String name(kLanePictures[lane >= 1 && lane <= 3 ? lane : 0]);
    button->setStyleSheet(pictureButtonStyle(QStringLiteral("LaneAlramBtn"),
                                             QStringLiteral(":/Adas/adas_ldw_%1_n.png").arg(name),
                                             QStringLiteral(":/Adas/adas_ldw_%1_p.png").arg(name)));
}

} // namespace

// Redraws the four buttons from the settings and the GPS flag without changing either. It must run
// again after the operating speed changes, because the other three buttons depend on it.
void CSetting::UpdateADASBtn() {
    const int speed = g_SettingInfo.m_nADASSensitivity;
    if (speed >= 1 && speed <= 3)
        ui->SetAdasBtn->setStyleSheet(pictureButtonStyle(
            QStringLiteral("SetAdasBtn"), QStringLiteral(":/Adas/adas_speed_%1_nor.png").arg(speed),
            QStringLiteral(":/Adas/adas_speed_%1_pre.png").arg(speed)));
    else
        ui->SetAdasBtn->setStyleSheet(pictureButtonStyle(QStringLiteral("SetAdasBtn"),
                                                         QStringLiteral(":Adas/adas_speed_off_nor.png"),
                                                         QStringLiteral(":Adas/adas_speed_off_pre.png")));

    // With driver assistance off the lane warning shows off; its stored
    // sensitivity is kept for when it is switched on again.
    showLane(ui->LaneAlramBtn, speed > 0 ? g_SettingInfo.m_nADASLaneAlram : 0);

    if (vehicleWarningsAvailable()) {
        ui->AheadInfoAlramBtn->setEnabled(true);
        showAheadInfo(ui->AheadInfoAlramBtn);
        ui->CollisionAlramBtn->setEnabled(true);
        showCollision(ui->CollisionAlramBtn);
    } else {
        showUnavailable(ui->AheadInfoAlramBtn, QStringLiteral(":/Adas/set_inform_off_dis.png"));
        showUnavailable(ui->CollisionAlramBtn, QStringLiteral(":/Adas/set_cw_off_dis.png"));
    }
}

void CSetting::on_SetAdasBtn_clicked() {
    // The inactivity countdown is halted during the change and started afresh at the end, so an
    // accepted click gives the user the full kInactivityMs again.
    m_pCloseTimer->stop();
    int& speed = g_SettingInfo.m_nADASSensitivity;
    // Steps 0, 1, 2, 3 and back to 0: at 3, 3 + 1 = 4 exceeds 3 and gives 0. As speed is a
    // reference, this already changes the setting that UpdateADASBtn reads next.
    speed = speed + 1 > 3 ? 0 : speed + 1;
    cDebug(32, "on_SetAdasBtn_clicked - 0 - %d \r\n", speed);
    UpdateADASBtn();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_ADAS_SENSITIVITY, value(speed));
    m_pCloseTimer->start(kInactivityMs);
}

void CSetting::on_LaneAlramBtn_clicked() {
    // With assistance off the button shows off whatever is stored, so a click would change the
    // kept sensitivity unseen. It is ignored, and the countdown is not restarted.
    if (g_SettingInfo.m_nADASSensitivity == 0)
        return;
    m_pCloseTimer->stop();
    int& lane = g_SettingInfo.m_nADASLaneAlram;
    lane = lane + 1 > 3 ? 0 : lane + 1;
    showLane(ui->LaneAlramBtn, lane);
    g_SettingInfo.SaveValue(CSettingInfo::LINE_LDWS, value(lane));
    cDebug(32, "[App]g_SettingInfo.m_nADASLaneAlram = %d, g_SystemFn.bAttachedGPS = %d", lane,
           int(g_SystemFn.bAttachedGPS));
    // The step above reaches 1 only from 0, so the notice comes when the warning is switched on
    // and not again at 2 or 3.
    if (lane == 1 && !g_SystemFn.bAttachedGPS) {
        // Without GPS speed the warning runs at every speed, where it is
        // less accurate; the notice says so and goes by itself.
        cDebug(32, "[App]LDWS popup");
        CPopup* notice = new CPopup(nullptr);
        notice->SetScreen(0, 24, 10, 6, 2000);
        notice->show();
    }
    m_pCloseTimer->start(kInactivityMs);
}

void CSetting::on_CollisionAlramBtn_clicked() {
    // Tested again at the click, since the GPS flag may differ from when the button was last
    // drawn. On failure the button is greyed and m_bFCWS keeps its value.
    if (!vehicleWarningsAvailable()) {
        showUnavailable(ui->CollisionAlramBtn, QStringLiteral(":/Adas/set_cw_off_dis.png"));
        return;
    }
    m_pCloseTimer->stop();
    ui->CollisionAlramBtn->setEnabled(true);
    g_SettingInfo.m_bFCWS = !g_SettingInfo.m_bFCWS;
    showCollision(ui->CollisionAlramBtn);
    g_SettingInfo.SaveValue(CSettingInfo::LINE_FCWS, value(g_SettingInfo.m_bFCWS));
    m_pCloseTimer->start(kInactivityMs);
}

void CSetting::on_AheadInfoAlramBtn_clicked() {
    if (!vehicleWarningsAvailable()) {
        showUnavailable(ui->AheadInfoAlramBtn, QStringLiteral(":/Adas/set_inform_off_dis.png"));
        return;
    }
    m_pCloseTimer->stop();
    ui->AheadInfoAlramBtn->setEnabled(true);
    // Flipped before the redraw and the save, as both read the new value from the setting.
    g_SettingInfo.m_bFVSA = !g_SettingInfo.m_bFVSA;
    showAheadInfo(ui->AheadInfoAlramBtn);
    g_SettingInfo.SaveValue(CSettingInfo::LINE_FVSA, value(g_SettingInfo.m_bFVSA));
    cDebug(32, "[App]FVSA Setting = %d", int(g_SettingInfo.m_bFVSA));
    m_pCloseTimer->start(kInactivityMs);
}

void CSetting::on_AdasExitBtn_clicked() {
    m_pCloseTimer->stop();
    // Nothing needs saving on leaving, because each handler has already passed its new value to
    // SaveValue.
    ui->stackedWidget->setCurrentWidget(ui->Page_2);
    m_pCloseTimer->start(kInactivityMs);
}

void CSetting::on_adascalibration_clicked() {
    // Set before close(), so that code run by the closing already finds the request.
    g_Quenor.m_bAdasCalib = true;
    close();
}
