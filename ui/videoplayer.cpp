/*
 * Turns button presses, taps and timer ticks into calls on the global player g_Quenor and follows
 * what that player reports back. The start timer leads to StartPlay(); after that BtnClickedSlot()
 * changes file, view or pause state, while the player's ChangeFile and playfinish signals arrive
 * in UpdateScreen() and PlayerClose(). The current file's name comes from g_ShData, and
 * m_nPlayState, m_bFrontView and m_nCameraCount carry what the button pictures depend on from one
 * call to the next. Closing deletes the screen, and its destructor stops playback.
 */
#include "ui/videoplayer.h"
#include "ui_videoplayer.h"

#include "base/trace.h"
#include "board/system.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "ui/popup.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QTimer>

namespace {

constexpr int kButtonShowMs = 10000;
constexpr int kStartDelayMs = 800;
constexpr int kButtonLockMs = 500;
constexpr int kFileListScreen = 2;

enum { PLAY_NONE = 0, PLAY_PAUSED = 1, PLAY_PLAYING = 2 };
// These ids are given to the button group in the constructor and come back as nIdx in
// BtnClickedSlot().
enum { BTN_VIEW = 0, BTN_PREV = 1, BTN_PLAY = 2, BTN_NEXT = 3, BTN_EXIT = 4 };

// The style selects by object name, so `button` must be the objectName the widget has in the form.
QString buttonStyle(const char* button, const char* normal, const char* pressed) {
    return QStringLiteral("#%1{background-color:transparent;border-image: url(:/Player/%2);border:none;}"
                          "#%1:pressed{border-image: url(:/Player/%3);}")
        .arg(QLatin1String(button), QLatin1String(normal), QLatin1String(pressed));
}

} // namespace

CVideoPlayer::CVideoPlayer(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), ui(new Ui::CVideoPlayer), m_pButtonTimer(nullptr),
      m_nPlayState(PLAY_NONE), m_bFrontView(true), m_pPopup(nullptr), m_nCameraCount(1), m_bShowButton(false),
      m_bButtonLock(false), m_pStartTimer(new QTimer(this)), m_pLockTimer(new QTimer(this)),
      m_pButtons(new QButtonGroup(this)) {
    // close() ends in a delete, so the screen must be created with new and its owner must not
    // delete it again after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->setupUi(this);
    g_SystemFn.SetSoundInActive();

    m_pButtons->addButton(ui->ViewModeBtn, BTN_VIEW);
    m_pButtons->addButton(ui->PrevBtn, BTN_PREV);
    m_pButtons->addButton(ui->PlayBtn, BTN_PLAY);
    m_pButtons->addButton(ui->NextBtn, BTN_NEXT);
    m_pButtons->addButton(ui->ExitBtn, BTN_EXIT);
    connect(m_pButtons, &QButtonGroup::idClicked, this, &CVideoPlayer::BtnClickedSlot);
    // The row stays hidden until StartPlay() has tried to start the file.
    ShowButton(false);

    m_pButtonTimer = new QTimer(this);
    m_pButtonTimer->setObjectName(QStringLiteral("buttonTimer"));
    connect(m_pButtonTimer, &QTimer::timeout, this, &CVideoPlayer::ShowBtTimeOut);

    connect(&g_Quenor, &CQuenorCtrl::playfinish, this, &CVideoPlayer::PlayerClose);
    connect(&g_Quenor, &CQuenorCtrl::ChangeFile, this, &CVideoPlayer::UpdateScreen);

    // The delays are timers of the screen's own so that closing it ends them.
    m_pStartTimer->setObjectName(QStringLiteral("startTimer"));
    m_pStartTimer->setSingleShot(true);
    connect(m_pStartTimer, &QTimer::timeout, this, &CVideoPlayer::StartPlay);
    m_pStartTimer->start(kStartDelayMs);

    m_pLockTimer->setObjectName(QStringLiteral("lockTimer"));
    m_pLockTimer->setSingleShot(true);
    connect(m_pLockTimer, &QTimer::timeout, this, &CVideoPlayer::ButtonReleaseLock);
}

// The signal goes out before StopPlayer() and while the form still exists, so a directly connected
// receiver runs with playback not yet stopped by this destructor. The start and lock timers are
// children and go with the base class.
CVideoPlayer::~CVideoPlayer() {
    cDebug(32, "~CVideoPlayer()");
    g_SystemFn.SetSendMessage(QStringLiteral("END-PLAYER"));
    m_pButtonTimer->stop();
    delete m_pButtonTimer;
    m_pButtonTimer = nullptr;
    emit ExitAndShowWidget(kFileListScreen);
    g_Quenor.StopPlayer();
    delete ui;
}

void CVideoPlayer::StartPlay() {
    g_Quenor.DefaultPlayer();
    // Zero means started. On another result the state stays PLAY_NONE, in which the play button
    // does nothing, but the row still appears so that the exit button can be reached.
    if (g_Quenor.StartPlayer(g_ShData.GetCurrRecFilePath(), false) == 0) {
        m_nPlayState = PLAY_PLAYING;
        DrawCHBtn();
    }
    ShowButton(true);
}

void CVideoPlayer::DrawCHBtn() {
    const QString name = g_ShData.GetCurrRecFileName();
    cDebug(32, "Player strFilePath : %s", qPrintable(name));
    // The last character of the file name is the camera count: a name ending in 2 gives 2. An
    // empty name or a last character that is no digit gives 0, and everything but 1 is treated
    // below as having two views.
    m_nCameraCount = name.right(1).toInt();
    cDebug(32, "Player DrawCHBtn   CH : %d", m_nCameraCount);
    if (m_nCameraCount == 1) {
        // A one-camera file resets the choice, so a two-camera file played after it begins with
        // the front view.
        m_bFrontView = true;
        ui->ViewModeBtn->setStyleSheet(
            buttonStyle("ViewModeBtn", "player_backview_dis.png", "player_backview_dis.png"));
    } else if (m_bFrontView) {
        // The picture shows the view a press would switch to, not the one on screen.
        ui->ViewModeBtn->setStyleSheet(
            buttonStyle("ViewModeBtn", "player_backview_nor.png", "player_backview_press.png"));
    } else {
        ui->ViewModeBtn->setStyleSheet(
            buttonStyle("ViewModeBtn", "player_front_nor.png", "player_front_press.png"));
    }
}

// The button shows what a press will do: the pause picture while playing, the play picture while
// paused.
void CVideoPlayer::SetPlayPicture(bool playing) {
    ui->PlayBtn->setStyleSheet(playing
                                   ? buttonStyle("PlayBtn", "player_pause_nor.png", "player_pause_press.png")
                                   : buttonStyle("PlayBtn", "player_play_nor.png", "player_play_press.png"));
}

void CVideoPlayer::StartedAnother(int result) {
    if (result != 0)
        return;
    m_nPlayState = PLAY_PLAYING;
    SetPlayPicture(true);
    // DrawCHBtn() has to come before ChangePlayerScreen(), because it sets m_bFrontView back to
    // true for a one-camera file.
    DrawCHBtn();
    // Every file starts on the front camera; the chosen view carries over.
    g_Quenor.ChangePlayerScreen(m_bFrontView);
}

void CVideoPlayer::BtnClickedSlot(int nIdx) {
    m_pButtonTimer->stop();
    QMutexLocker locker(&m_ButtonMutex);
    // An accepted press locks the row for 500 ms. With presses at 0, 300 and 600 ms the second is
    // dropped and the third is handled; the dropped one restarts the hiding delay but does not
    // lengthen the lock.
    if (m_bButtonLock) {
        m_pButtonTimer->start(kButtonShowMs);
        return;
    }
    switch (nIdx) {
    case BTN_VIEW:
        if (m_nCameraCount == 1)
            break;
        m_bFrontView = !m_bFrontView;
        g_Quenor.ChangePlayerScreen(m_bFrontView);
        DrawCHBtn();
        break;
    case BTN_PREV: {
        // The running file is stopped before the list is asked for another. An empty path means
        // there is none, and the screen closes.
        g_Quenor.StopPlayer();
        const QString path = g_ShData.GetPrevRecFileName(true);
        if (path.isEmpty())
            close();
        else
            StartedAnother(g_Quenor.StartPlayer(path, false));
        break;
    }
    case BTN_PLAY:
        cDebug(32, "PLAYER_STATUS : %d", m_nPlayState);
        // PLAY_NONE matches neither branch, so a press before a file has started changes nothing.
        if (m_nPlayState == PLAY_PLAYING) {
            m_nPlayState = PLAY_PAUSED;
            g_Quenor.PausePlayer();
            SetPlayPicture(false);
        } else if (m_nPlayState == PLAY_PAUSED) {
            m_nPlayState = PLAY_PLAYING;
            g_Quenor.ResumePlayer();
            SetPlayPicture(true);
        }
        break;
    case BTN_NEXT: {
        cDebug(32, "Player NextBtn");
        g_Quenor.StopPlayer();
        const QString path = g_ShData.GetNextRecFilePath(true);
        if (path.isEmpty())
            close();
        else
            StartedAnother(g_Quenor.StartPlayer(path, false));
        break;
    }
    case BTN_EXIT:
        cDebug(32, "Player ExitBtn");
        close();
        break;
    default:
        break;
    }
    // This is also reached after close(): Qt defers the delete to the event loop, so the timers
    // and the mutex still exist here.
    m_pButtonTimer->start(kButtonShowMs);
    m_bButtonLock = true;
    m_pLockTimer->start(kButtonLockMs);
}

void CVideoPlayer::ButtonReleaseLock() {
    m_bButtonLock = false;
}

void CVideoPlayer::UpdateScreen() {
    cDebug(32, "Player UpdateScreen");
    // The order matters as in StartedAnother(): the camera count of the new file may change
    // m_bFrontView before it is passed on.
    DrawCHBtn();
    g_Quenor.ChangePlayerScreen(m_bFrontView);
}

void CVideoPlayer::ShowButton(bool on) {
    cDebug(32, "Player ShowButton() : %d", int(on));
    for (QWidget* button : {static_cast<QWidget*>(ui->PrevBtn), static_cast<QWidget*>(ui->PlayBtn),
                            static_cast<QWidget*>(ui->NextBtn), static_cast<QWidget*>(ui->ViewModeBtn),
                            static_cast<QWidget*>(ui->ExitBtn)})
        button->setVisible(on);
    m_bShowButton = on;
}

// While the row is hidden, a tap anywhere on the screen shows it and starts the hiding delay.
// While it is shown, only a tap with x below 480 and y below 265 hides it: (479, 264) does, (480,
// 264) does not.
void CVideoPlayer::mouseReleaseEvent(QMouseEvent* event) {
    m_pButtonTimer->stop();
    if (!m_bShowButton) {
        ShowButton(true);
        m_pButtonTimer->start(kButtonShowMs);
    } else if (event->pos().x() < 480 && event->pos().y() < 265) {
        ShowButton(false);
    }
}

void CVideoPlayer::ShowBtTimeOut() {
    cDebug(32, "Player ShowBtTimeOut()");
    // The timer is not single-shot, so without this stop it would fire again every 10 seconds.
    m_pButtonTimer->stop();
    ShowButton(false);
}

// A normal finish closes at once. After an error the notice comes first, and its destruction
// closes the screen.
void CVideoPlayer::PlayerClose(bool bError) {
    cDebug(32, "PlayerClose : %d", int(bError));
    if (!bError) {
        close();
        return;
    }
    // A file that breaks while its start is still being reported gives a
    // second error: one notice is enough.
    if (m_pPopup)
        return;
    m_pPopup = new CPopup();
    // Slots run in the order they were connected, so the pointer is cleared before close() is
    // called. Both connections end with the screen if it goes before the notice.
    connect(m_pPopup, &QObject::destroyed, this, [this] { m_pPopup = nullptr; });
    connect(m_pPopup, &QObject::destroyed, this, &QWidget::close);
    m_pPopup->SetScreen(1, 0, 9, 99, 3000);
    m_pPopup->show();
}
