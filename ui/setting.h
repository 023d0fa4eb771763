#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <array>

class CPopup;
class QButtonGroup;
class QTimer;

namespace Ui {
class CSetting;
}

// The settings screen: a stack of pages of picture buttons. Each setting
// button shows its value in its picture and steps it on every tap; the value
// goes into the settings record and its setup line at once, the setup file is
// written on page changes and on close. The pages also hold the format, reset,
// SD allocation, touch calibration, the date and time page (page_5.cpp) and the
// driver-assistance page (adas_page.cpp). Ten seconds without a handled touch
// close the screen, which then asks the main window for the live view.
//
// The main window creates it for the settings page, or for the calibration
// page, where it only runs the calibration program and closes
// (ChangeCalibrationWindow). It deletes itself when closed.
class CSetting : public QWidget {
    Q_OBJECT
public:
    explicit CSetting(QWidget* parent = nullptr);
    ~CSetting() override;

    // Runs the touch calibration at once and closes the screen when the
    // program returns.
    void ChangeCalibrationWindow();
    // Shows v (0 continuous, 1 parking priority) on the allocation page and
    // keeps it as the pending choice; the setting changes only after the
    // format question is answered Yes.
    void UpdateAllocator(int v);
    // The driver-assistance page's four pictures from the settings record;
    // also when a GPS receiver comes or goes.
    void UpdateADASBtn();
    // The time button: usable only while the receiver has no fix.
    void UpdateSetTime();

    // Milliseconds without a touch after which the screen closes.
    static constexpr int kInactivityMs = 10000;
    // Refresh period of the supply voltage on the second page.
    static constexpr int kVoltageMs = 1000;
    // The four taps (zones 0, 1, 2 of the bottom band of the second page,
    // left to right) that show the first-boot time. The first zone appears
    // only once: a tap on it always starts the sequence again.
    static constexpr std::array<int, 4> kServiceGesture = {0, 2, 1, 2};
    // Days of the months January to December outside leap years.
    static constexpr int mon[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

    // The time page's fields from a given local time; opening the page loads
    // the current time.
    void LoadTime(const QDateTime& time);

signals:
    void ExitAndShowPopup(int page);
    void OverlappedPage(int page);
    void NotifyFormat(int allocation);
    void ShowPopup(int page);

public slots:
    void desertChosen(int newDesert);
    void PopupBtnClick(int button);
    void UpdateFirstPage();
    void ClosedPopupSlot();
    void CloseTimerSlot();
    void DisplayVolt();

    // Time page (page_5.cpp)
    void FocusSetTime(int field);

private slots:
    // First and second page
    void on_VideoQCBtn_clicked();
    void on_MicBtn_clicked();
    void on_SensingBtn_clicked();
    void on_LcdBtn_clicked();
    void on_ChBtn_clicked();
    void on_BlockVoltageBtn_clicked();
    void on_BlockTimeBtn_clicked();
    void on_NightvisionBtn_clicked();
    void on_ParkingRecordBtn_clicked();
    void on_YesBtn_released();

    // Time page (page_5.cpp)
    void on_PlusBtn_clicked();
    void on_MinusBtn_clicked();
    void on_ExitBtn_5_clicked();

    // Driver-assistance page (adas_page.cpp)
    void on_SetAdasBtn_clicked();
    void on_LaneAlramBtn_clicked();
    void on_CollisionAlramBtn_clicked();
    void on_AheadInfoAlramBtn_clicked();
    void on_AdasExitBtn_clicked();
    void on_adascalibration_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Starts the parking countdown anew when "Power Off Timer" changed.
    void ApplyPowerOffTimer();
    // Picture refreshes from the settings record
    void UpdateVideoQC();
    void UpdateMic();
    void UpdateGsensor();
    void UpdateLCDoff();
    void UpdateVideoCH();
    void UpdateCutoffVol();
    void UpdateBlockTime();
    void update_NightvisionBtn();
    void update_ParkingRecBtn();

    // Time page (page_5.cpp)
    void initSetTime();
    void LoadCurrentTime();
    void ValidCheckDay();
    bool Get_leapyear(int year);
    void OpenSetTime();
    int DaysOfEditedMonth();
    void SetFieldStyle(int field, bool selected);

    void RestartInactivity();
    void ShowSecondPage();
    void RaiseQuestion(unsigned short msg, unsigned short icon);
    void ServiceGestureTap(const QPoint& pos);

    Ui::CSetting* ui;
    QWidget* m_pMainWnd;
    QTimer* m_pCloseTimer;
    QTimer* m_pVoltTimer;

    // Date and time being edited on the time page
    QDateTime m_OpenedTime;
    int m_nYear;
    int m_nMonth;
    int m_nDay;
    int m_nHour;
    int m_nMinute;
    int m_nTimeFocus;

    int m_nGestureStep;
    int m_nPendingAllocation;
    // "Power Off Timer" when the screen came up; a change starts the
    // parking countdown anew when the screen is left.
    int m_nPowerOffTimerOnOpen = 0;
    // The last popup raised here; cleared by Qt when it is gone.
    QPointer<CPopup> m_pPopup;
    bool m_bCalibrationWindow;

    QButtonGroup* m_pNaviGroup;
    QButtonGroup* m_pTimeGroup;
};
