#pragma once

#include <QRect>
#include <QThread>
#include <QVector>
#include <QWidget>

class CPreviewThread;
class CScreenSaver;
class QPainter;
class QRect;
class QTimer;
namespace Ui {
class CPreviewScreen;
}

// The live view: a transparent full-screen touch surface over the video
// layer. Once a second it shows the status line (recording mode, voltage,
// software version, date and time) and hands the same information to the
// recorder as the recording's text track; it draws the red recording dot,
// turns the backlight off (or shows the screen-saver clock) after the idle
// time, and turns touches into waking the screen, opening the main menu or
// switching the preview layout. A finger held five seconds on the lit screen
// and then lifted runs the touch calibration program. In diagnostic mode it
// also shows the ADC test block and the driver-assistance detections.
//
// Its construction starts the camera pipeline: it owns the preview worker
// that sets up the media library and runs the library's loop on a thread of
// its own.
class CPreviewScreen : public QWidget {
    Q_OBJECT
public:
    explicit CPreviewScreen(QWidget* parent = nullptr);
    ~CPreviewScreen() override;

    // The LCD-off period for an ACC state and LCD-off setting, in
    // milliseconds; 0 when the screen stays lit.
    static int LCDOffInterval(bool acc, int lcdOffTime);
    // The voltage cut to one decimal for the status line (12.38 V gives 12.3).
    static float DisplayVoltage(float volt);
    // The recording-mode word (with " GPS" while the receiver has a fix).
    static QString RecModeText(int recMode, bool gpsFix);
    // The recorder's text track line for a moment and voltage, from the
    // cut-off and parking power-off settings.
    static QString RecorderText(const QDateTime& now, float volt);

    // Stops, then starts the LCD-off timer for the current ACC state and setting.
    void SetLCDTimer();
    void SetVolt(float volt);
    void SetTemp(int temp);
    // Refreshes the ADC test block; only in diagnostic mode.
    void TestAdcOSD();
    // Shows or hides both touch buttons together.
    void SetBtnVisible(bool visible);
    // Draws one detected vehicle of the driver-assistance overlay: its box in
    // the pen of its type (0 green, 1 yellow, 2 red, others keep the pen) and
    // "distance/index" in `label` (placed by the overlay clear of the others).
    static void DrawAdasCar(QPainter& painter, const QRect& box, int type, float distance, int index,
                            const QRect& label);
    // The text of a vehicle's label.
    static QString AdasLabelText(float distance, int index);
    // Where the labels of the vehicle records' `boxes` are drawn: clear of
    // each other and of the other boxes.
    QVector<QRect> AdasLabels(const QVector<QRect>& boxes) const;

    CPreviewThread* m_pPreviewThread;
    QThread m_Thread;
    QTimer* m_pOSDTimer;
    QTimer* m_pScreenModeTimer;
    // Set by the main window from the record LED's blink.
    bool m_bRecDraw;
    Ui::CPreviewScreen* ui;
    QTimer* m_pLCDOffTimer;
    bool m_bScreenSaver;
    float m_fVolt;
    // Whether the ADC thread has reported a voltage yet.
    bool m_bVoltMeasured = false;
    float m_fDispVolt;
    int m_nTemp;
    CScreenSaver* m_pScreenSaver;
    QTimer* m_pCalibTimer;
    bool m_bCalibration;

signals:
    void OverlappedPage(int nPageNum);
    void ShowPopup(int nPageNum);
    // Impact events may be emitted from now on (the recording is about to
    // start with the preview); the main window passes it to the G-sensor.
    void GSensorEventsAsked(bool on);

public slots:
    void on_ScreenBtn_pressed();
    void on_ScreenBtn2_pressed();
    void on_ScreenBtn_released();
    void on_ScreenBtn2_released();
    void OSDModeDisplay();
    void ShowStatusLine();
    void OffScreen();
    void ClosedScreenSaver();
    void ResetLcdOffTimer();
    void RunCalibration();
    void RunCalibration_Release();
    // What follows the calibration program once it has ended.
    void CalibrationEnded(int status);
    void SaveScreenMode();
    void thread_Start(int err);
    void thread_Finish(int err);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Diagnostic mode of the main window that owns this screen.
    bool ShowOSD() const;
    void SetStatusTextsVisible(bool visible);
    void DrawAdasOverlay(QPainter& painter);
    // The vehicle boxes of the records drawn.
    static QVector<QRect> AdasBoxes();
    // Moves the test block where it covers no vehicle box.
    void PlaceDiagnostics();
    QRect m_DiagnosticsHome; // the test block's place on the form
};
