#pragma once

#include <QWidget>

#include <array>

class QButtonGroup;
class QMovie;
class QTimer;
namespace Ui {
class CPopup;
}

// The one message box of the system: a message picture and a sign icon on one
// of four layouts (0 wait animation, 1 notice without button, 2 notice with OK,
// 3 question with Yes and No). It closes itself after the time it is given and,
// when destroyed, asks its owner for the next page (1..5; 6 and 99 mean none).
// The main window's popups also stop or restart recording on their way
// (ExeFn), once per show event.
class CPopup : public QWidget {
    Q_OBJECT
public:
    explicit CPopup(QWidget* parent = nullptr);
    ~CPopup() override;

    void SetScreen(unsigned short usScrn, unsigned short usMsg, unsigned short usIcon, unsigned short usNext,
                   int msec);
    // Stops the close timer and the caution timer.
    void UserClose();

    // The four taps (zones 0, 1, 2 of the top band, left to right) on the reset
    // question that reset the first-boot record and show it.
    static constexpr std::array<int, 4> kFirstBootGesture = {2, 0, 1, 0};

signals:
    void ExeFn(int);
    void CloseAndExcCode(int);
    void ButtonClick(int);

public slots:
    void ProcessingBtn(int id);
    void AniStop();
    void ExecuteFn();
    void Caution();

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void AniStart();
    void SetMessage(const char* widget, unsigned short id);
    void SetIcon(const char* widget, unsigned short id);
    // Zone 0..2 of a tap in the top band, or -1 outside every zone.
    static int GestureZone(const QPoint& pos);

    Ui::CPopup* ui;
    QMovie* movie;
    unsigned short m_usSetMsg;
    unsigned short m_usScreen;
    QTimer* m_pCloseTimer;
    unsigned char m_ucGestureStep;
    unsigned short m_usNextScreen;
    unsigned short m_usCautionSound;
    QTimer* m_pCautionTimer;
    // The one-shot steps of a popup (recording stop or restart after the show,
    // the end of a wait animation, the single caution), as timers of its own
    // so that closing the popup ends them.
    QTimer* m_pExeTimer;
    QTimer* m_pAniTimer;
    QTimer* m_pCautionOnce;
    QButtonGroup* m_pButtons;
};
