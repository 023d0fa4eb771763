#pragma once

#include <QMutex>
#include <QWidget>

class CPopup;
class QButtonGroup;
class QTimer;

namespace Ui {
class CVideoPlayer;
}

// The full-screen player. The media library draws the recording into the
// video layer under this screen, which is transparent and carries only a row
// of five buttons: previous file, play/pause, next file, front/rear view and
// exit. The buttons hide after 10 seconds and come back with a tap. It plays
// the file picked in the file list, steps through the shared play list,
// follows the player's own advance and closes at the end of the list or on a
// file that cannot be played; its destruction shows the file list again.
class CVideoPlayer : public QWidget {
    Q_OBJECT
public:
    explicit CVideoPlayer(QWidget* parent = nullptr);
    ~CVideoPlayer() override;

    void ShowButton(bool on);
    // The view button's picture from the current file's camera count.
    void DrawCHBtn();

    // What the screen shows, for the tests.
    int playState() const { return m_nPlayState; }
    bool frontView() const { return m_bFrontView; }
    int cameraCount() const { return m_nCameraCount; }
    bool buttonsShown() const { return m_bShowButton; }

signals:
    void ExitAndShowWidget(int nPageNum);

public slots:
    void BtnClickedSlot(int nIdx);
    void ShowBtTimeOut();
    void PlayerClose(bool bError);
    void UpdateScreen();
    void StartPlay();
    void ButtonReleaseLock();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // After a previous or next file started: playing, pause picture, view.
    void StartedAnother(int result);
    void SetPlayPicture(bool playing);

    Ui::CVideoPlayer* ui;
    QTimer* m_pButtonTimer;
    QMutex m_ButtonMutex;
    int m_nPlayState;
    bool m_bFrontView;
    CPopup* m_pPopup;
    int m_nCameraCount;
    bool m_bShowButton;
    bool m_bButtonLock;
    QTimer* m_pStartTimer;
    QTimer* m_pLockTimer;
    QButtonGroup* m_pButtons;
};
