#pragma once

#include <QWidget>

class QButtonGroup;
class QDateTime;
class QTimer;

namespace Ui {
class CMainScreen;
}

// The main menu over the live view: a clock and date drawn from digit
// pictures, the GPS state, and the buttons for the settings, the file list,
// the speaker volume, screen off and exit. Recording goes on underneath.
// The main window creates it once, hidden, and shows it for the menu page;
// every button except the volume leaves it, and so do ten seconds without a
// touch. Leaving hides it.
class CMainScreen : public QWidget {
    Q_OBJECT
public:
    explicit CMainScreen(QWidget* parent = nullptr);
    ~CMainScreen() override;

    // The GPS icon from the receiver's fix state.
    void DrawGPS();
    // The volume button's picture from the speaker volume setting.
    void DrawVolume();
    // Steps the speaker volume 0..5, tells the launcher and beeps.
    void UpdateVolume();
    // Draws the clock and, when the date changed, the date for a given local time.
    void ShowTime(const QDateTime& now);

    // Milliseconds without a touch after which the menu leaves.
    static constexpr int kCloseMs = 10000;
    // Period of the clock refresh while shown.
    static constexpr int kClockMs = 5000;

signals:
    void OverlappedPage(int page);
    void ShowPopup(int page);
    // Parked and timed out without parking recording: the power procedures'
    // level to run (the main window connects it).
    void PowerOffAsked(int level);

public slots:
    void BtnClickedSlot(int nIdx);
    void UpdateTime();
    void CloseSlot();

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SaveVolumeIfChanged();

    Ui::CMainScreen* ui;
    QTimer* m_pCloseTimer;
    QTimer* m_pClockTimer;
    int m_nYear;
    int m_nMonth;
    int m_nDay;
    int m_nHour;
    int m_nMinute;
    int m_nSecond;
    bool m_bVolumeChanged;
    QButtonGroup* m_pButtons;
};
