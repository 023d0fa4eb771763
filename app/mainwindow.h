#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QThread>

#include <mutex>

class CADCThread;
class CComm;
class CEventHandler;
class CMainScreen;
class CPopup;
class CPreviewScreen;
class CRecFileList;
class CSerialListener;
class CSetting;
class CSharedComm;
class CVideoPlayer;
class LEDProc;
class QTimer;
namespace platform {
class VideoLayerWidget;
}

// Page ids of the page switch (ChangeWidget, ShowPopup).
enum {
    MAIN_SCREEN = 0,
    SETTING_SCREEN = 1,
    FILELIST_SCREEN = 2,
    PLAYER_SCREEN = 3,
    PREVIEW_SCREEN = 4,
    CALIBRATIONSCREEN = 5,
};

// Codes of ExeFn.
enum {
    EX_PREVIEW_REC = 2,
    EX_STOP_REC = 4,
};

// The only top-level window: frameless, 480 x 320 at the screen origin. Its
// constructor brings up everything that needs the running application (the
// stored configuration, the board state, the live view with the media
// set-up, the GPS, G-sensor and ADC readers, the launcher channels, the main
// menu and the LED blinker). At run time it switches pages on request, covers
// each change between the live view and a menu screen with the popup that
// stops or restarts recording, and reacts to the system's events
// (mainwindow_events.cpp).
class CMainWindow : public QMainWindow {
    Q_OBJECT
    // The diagnostic flag as the screens read it through their parent.
    Q_PROPERTY(bool showOSD MEMBER m_bShowOSD)
public:
    explicit CMainWindow(QWidget* parent = nullptr);
    ~CMainWindow() override;

    // The shutdown of a stop signal: nothing starts any more, recording,
    // player and readers stop, and what a restart needs is saved.
    void StopForExit();

    // Readers, screens and channels
    CSerialListener* m_pSerialListener;
    CEventHandler* m_pEventHandler;
    CPreviewScreen* m_pPreviewScreen;
    // The on-demand screens; each exists while it is in m_PageList.
    CRecFileList* m_pRecFileList;
    CPopup* m_pPopup;
    CADCThread* m_pADCThread;
    // The worker is deleted on its own thread when that ends, while the
    // power procedures may ask the window to stop it: the pointer is read
    // and cleared only under this lock.
    std::mutex m_ADCLock;
    QThread m_ADCThread;
    CComm* m_pComm;
    CMainScreen* m_pMainScreen;
    CSetting* m_pSetting;
    CVideoPlayer* m_pVideoPlayer;
    bool m_bShowOSD;
    LEDProc* m_pLEDProc;
    bool m_bPopupBlocked;
    QTimer* m_pGPSDataTimer;
    QTimer* m_pRearDataTimer;
    QList<QWidget*> m_PageList;
    bool m_bGSensorHold;
    CSharedComm* m_pSharedComm;
    QThread m_SharedCommThread;

    // Accessory detection (mainwindow_events.cpp)
    bool m_bGpsCur;
    bool m_bRearCur;
    bool m_bGpsNew;
    bool m_bRearNew;
    bool m_bFirstDetect;

    // The lowest child: the picture of the media library under the screens.
    platform::VideoLayerWidget* m_pVideoLayer;
    // The recording beep after the popup that returns to the live view.
    QTimer* m_pRecBeepTimer;
    // The sound of an event clip asked for while another screen had stopped
    // recording; the clip starts once recording runs again. 0: none waits.
    int m_nPendingEventSound = 0;
    // A format was asked for: recording must not restart for an event.
    bool m_bFormatStarted = false;

    // The card (mainwindow_card.cpp): taken out during this run and not back
    // yet, and the notice shown meanwhile.
    bool m_bCardRemoved;
    QPointer<CPopup> m_pNoCardPopup;

public slots:
    void CloseSetting();
    void CloseList();
    void ClosePlayer();
    void ClosePopup();
    void SetGPSData();
    void SetRearData();
    void adcthreadoff();

private slots:
    void DetectInputDevice(int gps, int rear);
    void CalculatedADC(int temperature, float voltage);
    void EventWarnig();
    void ExeFn(int nExeIDX);
    void ChangeWidget(int nPageNum);
    void ShowPopup(int nPageNum);
    void RecBeep();
    void SDFormat(int mode);
    int RevCommMsg(int code);
    void UpdateGPSModeSlot();
    // The receiver lost its fix: no GPS on the screens, no GPS speed for
    // driver assistance, the clock free to set by hand.
    void LostGPSFixSlot();
    void GetSpeedCourseGPSSlot(float speed, float course);
    void SetUserMotion();
    void StartGSensor();
    void DrawRecAndLed(bool bEnabled);

private:
    // Whether an on-demand screen or the popup exists now.
    bool FindWg(QWidget* widget) const;
    // Disconnects a screen and, while it is listed, closes it, deletes it
    // later and forgets it. From the screen's own destroyed() it only
    // forgets it: the object is being destroyed already.
    int CloseScreen(QWidget* widget);
    void SetGSensorEvents(bool on);
    // An event clip (button or impact, with its sound): at once while the
    // live view is in front; otherwise the screen in front is closed and
    // the clip starts when recording runs again.
    void RecordEvent(int sound);
    bool LiveViewInFront() const;
    // Closes the screens in front of the live view for a waiting clip.
    void ReturnForEvent();
    // Starts the waiting clip, if any, now that recording runs again.
    void StartPendingEvent();
    void StartEventClip(int sound);
    // The main window and the live view go out of sight when the launcher
    // stops the system (or the card goes while it is stopping).
    void HideForShutdown();
    // The launcher's card reports: recording stops and a notice covers the
    // live view while the card is out; once it is back the configuration is
    // read from it again and recording starts when ACC is on, or parked with
    // parking recording on.
    void CardRemoved();
    void CardInserted();
    void ReloadCardSetup();
    // Closes the wait popup the controller knows of, unless it is the popup
    // whose destruction asked for this page.
    void CloseWaitPopup();

    // The one place each on-demand screen is created, with its connections.
    CMainScreen* CreateMainScreen();
    CSetting* CreateSetting(bool calibration);
    CRecFileList* CreateRecFileList();
    CVideoPlayer* CreateVideoPlayer();
    // The main menu's GPS indicator; the settings' driver-assistance button.
    void DrawMainScreenGPS();
    // The fix as the open screens show it: the menu's icon, the time page.
    void ShowGPSFix();
    void SettingUpdateADASBtn();
};
