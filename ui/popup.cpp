/*
 * Shows one message at a time and carries out what follows from it: sounds, timers, a reset, a
 * reboot or the next page. SetScreen picks the layout and stores the message id and next page, and
 * the button, touch, animation and caution handlers all decide by that stored id. Showing the
 * popup starts a one-shot timer that ends in ExeFn. Closing it deletes it, and the destructor then
 * reboots or emits the page to go to. A popup can change its message while open, because the
 * handlers call SetScreen again or, after a reset, rewrite the stored state.
 */
#include "ui/popup.h"

#include "base/trace.h"
#include "board/system.h"
#include "config/fbtl.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "ui_popup.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QMovie>
#include <QTimer>

namespace {

// The values are SetScreen's first argument, so callers outside depend on the numbers.
enum : unsigned short {
    LAYOUT_WAIT = 0,
    LAYOUT_NOTICE = 1,
    LAYOUT_OK = 2,
    LAYOUT_QUESTION = 3,
};

// An id is also the number in the name of its picture, popup_msg_N.png, so changing a value here
// changes the picture. The first-boot message is drawn as text on a plain background instead.
enum : unsigned short {
    MSG_EVENT_COUNT = 1,
    MSG_FORMAT_QUESTION = 3,
    MSG_FORMATTING = 4,
    MSG_FORMATTED = 5,
    MSG_REC_START = 8,
    MSG_RESET_QUESTION = 9,
    MSG_RESETTING = 10,
    MSG_RESET_DONE = 11,
    MSG_ALLOCATION_QUESTION = 12,
    MSG_NO_CARD = 13,
    MSG_CHECK_CARD = 19,
    MSG_FIRST_BOOT = 21,
    MSG_REC_STOP = 22,
    MSG_ADAS_SPEED = 24,
};

constexpr unsigned short kPreviewScreen = 4;
// Lies outside the 1..5 that the destructor accepts, so no page is asked for.
constexpr unsigned short kNoPage = 6;
constexpr int kTouchHoldMs = 10000;
constexpr int kNoCardReminderMs = 60000;

// The parent owns the timer, so a step still pending when the popup is destroyed does not fire.
QTimer* singleShotTimer(QObject* parent, const char* name) {
    auto* timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(true);
    return timer;
}

} // namespace

// movie has to start as null, since AniStart and AniStop use it to tell whether an animation is
// running.
CPopup::CPopup(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), ui(new Ui::CPopup), movie(nullptr),
      m_usSetMsg(0), m_usScreen(0), m_pCloseTimer(new QTimer(this)), m_ucGestureStep(0),
      m_usNextScreen(kNoPage), m_usCautionSound(0), m_pCautionTimer(new QTimer(this)),
      m_pExeTimer(singleShotTimer(this, "exeTimer")), m_pAniTimer(singleShotTimer(this, "aniTimer")),
      m_pCautionOnce(singleShotTimer(this, "cautionOnce")), m_pButtons(new QButtonGroup(this)) {
    // close() therefore ends in the destructor, but through deleteLater, so code after a close()
    // call in a handler still has a live object.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);

    m_pCloseTimer->setObjectName(QStringLiteral("closeTimer"));
    m_pCautionTimer->setObjectName(QStringLiteral("cautionTimer"));
    connect(m_pCloseTimer, &QTimer::timeout, this, &QWidget::close);
    // This timer repeats, unlike the one-shot m_pCautionOnce, which leads to the same slot.
    connect(m_pCautionTimer, &QTimer::timeout, this, &CPopup::Caution);
    connect(m_pExeTimer, &QTimer::timeout, this, &CPopup::ExecuteFn);
    connect(m_pAniTimer, &QTimer::timeout, this, &CPopup::AniStop);
    connect(m_pCautionOnce, &QTimer::timeout, this, &CPopup::Caution);

    // ProcessingBtn switches on these ids: 0 for the single button, 1 and 2 for the two answers to
    // a question.
    m_pButtons->addButton(ui->ConfirmBtn, 0);
    m_pButtons->addButton(ui->FirstBtn, 1);
    m_pButtons->addButton(ui->SecondBtn, 2);
    connect(m_pButtons, &QButtonGroup::idClicked, this, &CPopup::ProcessingBtn);

    ui->stackedWidget->setCurrentWidget(ui->NoneBtnPage);
}

// Leaving the card-check message saves the settings and reboots, whichever way the popup was
// closed, and its next page is ignored.
CPopup::~CPopup() {
    if (m_usSetMsg == MSG_CHECK_CARD) {
        g_SettingInfo.SaveAlltoFile();
        cDebug(32, "App ~CPopup()");
        cDebug(32, "~CPopup() - reboot");
        g_SystemFn.SetReboot();
    } else if (m_usNextScreen >= 1 && m_usNextScreen <= 5) {
        cDebug(32, "App ~CPopup() m_usNextScreen = %d", m_usNextScreen);
        // Connected slots are still reached from here, because QObject drops the connections
        // later, in its own destructor.
        emit CloseAndExcCode(m_usNextScreen);
    } else {
        cDebug(32, "App ~CPopup() 222 m_usNextScreen = %d", m_usNextScreen);
    }
    m_pCloseTimer->stop();
    m_pCautionTimer->stop();
    delete m_pCloseTimer;
    delete m_pCautionTimer;
    delete ui;
    cDebug(32, "~CPopup()");
}

// Finds the label by object name, and an unknown name changes nothing. MsgImg also gets a white
// text colour, as it is the label that carries the first-boot text.
void CPopup::SetMessage(const char* widget, unsigned short id) {
    QLabel* label = findChild<QLabel*>(QLatin1String(widget));
    if (!label)
        return;
    if (label == ui->MsgImg)
        label->setStyleSheet(
            QStringLiteral("#MsgImg { border-image: url(:/Popup/popup_msg_%L1.png); color : white; }")
                .arg(id));
    else
        label->setStyleSheet(QStringLiteral("#%1 { border-image: url(:/Popup/popup_msg_%L2.png); }")
                                 .arg(QLatin1String(widget))
                                 .arg(id));
}

void CPopup::SetIcon(const char* widget, unsigned short id) {
    QLabel* label = findChild<QLabel*>(QLatin1String(widget));
    if (label)
        label->setStyleSheet(QStringLiteral("#%1 { border-image: url(:/Popup/sign_icon_%L2.png); }")
                                 .arg(QLatin1String(widget))
                                 .arg(id));
}

// May be called on a popup that is already showing, so the old time-out is stopped and the event
// count hidden before the new layout is set. The caution timer is left as it is.
void CPopup::SetScreen(unsigned short usScrn, unsigned short usMsg, unsigned short usIcon,
                       unsigned short usNext, int msec) {
    cDebug(32, "usScrn - %d", usScrn);
    cDebug(32, "usMsg - %d", usMsg);
    cDebug(32, "usIcon - %d", usIcon);
    cDebug(32, "usNext - %d", usNext);

    m_pCloseTimer->stop();
    m_usScreen = usScrn;
    m_usSetMsg = usMsg;
    m_usNextScreen = usNext;
    ui->EvtNumText->setEnabled(false);
    ui->EvtNumText->hide();

    switch (usScrn) {
    case LAYOUT_WAIT:
        SetMessage("Msglabel", usMsg);
        ui->stackedWidget->setCurrentWidget(ui->NoneBtnPage);
        // Animated waits return before the end of the method, so msec is not used for them and the
        // backlight is not switched on. The animation timer ends them, after 2 seconds for a reset
        // and 3 for the others.
        if (usMsg != MSG_ADAS_SPEED) {
            AniStart();
            // The format wait has no end of its own: the restart after the
            // format ends it.
            if (usMsg == MSG_FORMATTING)
                return;
            if (usMsg == MSG_RESETTING) {
                m_pAniTimer->start(2000);
            } else {
                m_usCautionSound = 101;
                m_pAniTimer->start(3000);
            }
            return;
        }
        SetIcon("Iconlabel", usIcon);
        // This message has no animation and goes by msec alone; it returns early too and leaves
        // the backlight as it is.
        m_pCloseTimer->start(msec);
        return;
    case LAYOUT_NOTICE:
        SetIcon("SignIcon", usIcon);
        SetMessage("MsgImg", usMsg);
        // Removes text left in the label by an earlier message; the picture comes from the style
        // sheet and stays.
        ui->MsgImg->clear();
        ui->ConfirmBtn->hide();
        ui->stackedWidget->setCurrentWidget(ui->OneBtnPage);
        if (usMsg == MSG_NO_CARD) {
            // Said once; while driving a reminder follows once a minute.
            // A parked car has nobody to tell, and the notice does not
            // light the screen of a parked car either.
            g_SystemFn.PlaySound(28, true);
            m_usCautionSound = 28;
            m_pCautionTimer->start(kNoCardReminderMs);
            // Returning here skips the close timer as well as the backlight, so this call sets no
            // time-out while bACC is false.
            if (!g_Log.bACC)
                return;
        } else if (usMsg == MSG_CHECK_CARD) {
            m_usCautionSound = 70;
            // The sound chosen above is played once, 1.5 seconds later, by Caution.
            m_pCautionOnce->start(1500);
        } else if (usMsg == MSG_EVENT_COUNT) {
            ui->EvtNumText->setEnabled(true);
            ui->EvtNumText->show();
            ui->EvtNumText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ui->EvtNumText->setText(QString::number(g_Log.m_nEvtFileNum));
            // Showing the count uses it up: after a popup that says 3, counting begins again from
            // 0.
            g_Log.m_nEvtFileNum = 0;
        }
        break;
    case LAYOUT_OK:
        if (usMsg == MSG_FIRST_BOOT) {
            // Fills the fields that the text below is built from, giving for example "FBT:
            // 2021.03.07 09:05".
            g_cFBTLData.ReadFirstBootFile();
            const QString text =
                QString::asprintf("FBT: %04d.%02d.%02d %02d:%02d", g_cFBTLData.nYear, g_cFBTLData.nMonth,
                                  g_cFBTLData.nDay, g_cFBTLData.nHour, g_cFBTLData.nMinute);
            ui->MsgImg->setText(text);
            ui->MsgImg->setStyleSheet(QStringLiteral(
                "#MsgImg { border-image: url(:/Popup/popup_msg_BG.png); color : white; text-align:center;}"));
            cDebug(32, "FBTLInfo = %s", qPrintable(text));
            ui->ConfirmBtn->show();
        } else {
            SetMessage("MsgImg", usMsg);
            ui->MsgImg->clear();
            // The recording start and stop messages have no button to close them, so they depend
            // on the close timer.
            ui->ConfirmBtn->setVisible(usMsg != MSG_REC_START && usMsg != MSG_REC_STOP);
        }
        SetIcon("SignIcon", usIcon);
        ui->stackedWidget->setCurrentWidget(ui->OneBtnPage);
        break;
    case LAYOUT_QUESTION:
        SetMessage("MsgImg_2", usMsg);
        SetIcon("SignIcon_2", usIcon);
        ui->stackedWidget->setCurrentWidget(ui->TwoBtnPage);
        break;
    default:
        cDebug(33, "Unhandled case! %d", usScrn);
        break;
    }

    // With 0 the popup sets no time limit and waits for a button or its owner.
    if (msec > 0)
        m_pCloseTimer->start(msec);
    g_SystemFn.SetBackLight(true);
}

// Does not close the popup itself, and the one-shot timers run on.
void CPopup::UserClose() {
    m_pCloseTimer->stop();
    m_pCautionTimer->stop();
}

void CPopup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    cDebug(32, "We have to know the information of called page");
    // Restarted on every show; the delay is half a second longer when the preview comes next.
    m_pExeTimer->start(m_usNextScreen == kPreviewScreen ? 1500 : 1000);
}

void CPopup::ExecuteFn() {
    // The next page is read again when the timer fires, so a SetScreen call since the show decides
    // which code is sent.
    if (m_usNextScreen == kPreviewScreen) {
        cDebug(32, "[App] CPopup::ExecuteFn() PREVIEW_SCREEN\r\n");
        emit ExeFn(2);
    } else {
        emit ExeFn(4);
    }
}

void CPopup::AniStart() {
    // A wait that starts during another one replaces its movie, so two never run for the same
    // label. The new movie is a child of the popup and goes with it if the popup is destroyed
    // during the wait.
    if (movie) {
        movie->stop();
        movie->deleteLater();
    }
    movie = new QMovie(QStringLiteral(":/Popup/loadingicon.gif"), QByteArray(), this);
    ui->Iconlabel->setMovie(movie);
    ui->Iconlabel->show();
    movie->start();
}

// Ends a wait in one of two ways: the reset wait turns into its own result message, and any other
// closes the popup, which leads on to the next page. Without a running movie it does nothing.
void CPopup::AniStop() {
    if (!movie) {
        cDebug(32, "AniStop -- AniIcon == 0");
        return;
    }
    movie->stop();
    ui->Iconlabel->hide();
    ui->Iconlabel->clear();
    movie->deleteLater();
    // Null marks the animation as ended, so a second call returns at the check above.
    movie = nullptr;
    cDebug(32, "AniStop() m_usSetMsg= %d", m_usSetMsg);
    if (m_usSetMsg != MSG_RESETTING) {
        close();
        return;
    }
    // The factory reset has finished: the same popup reports it.
    m_usScreen = LAYOUT_OK;
    // The new id is what lets the OK button close the popup in ProcessingBtn. SetScreen is not
    // used for this change, so the time-out and the backlight are set here as well.
    m_usSetMsg = MSG_RESET_DONE;
    m_usNextScreen = kNoPage;
    SetMessage("MsgImg", MSG_RESET_DONE);
    ui->ConfirmBtn->show();
    SetIcon("SignIcon", 9);
    ui->stackedWidget->setCurrentWidget(ui->OneBtnPage);
    m_pCloseTimer->start(10000);
    g_SystemFn.SetBackLight(true);
}

void CPopup::ProcessingBtn(int id) {
    // An answer stops the time-out first, so that the popup cannot close while the answer is being
    // carried out.
    m_pCloseTimer->stop();
    switch (id) {
    case 1:
        if (m_usSetMsg == MSG_RESET_QUESTION) {
            g_SettingInfo.InitializeSetup();
            g_SettingInfo.SaveAlltoFile();
            // The 10000 has no effect for this message: SetScreen starts the 2-second animation
            // timer and returns, and AniStop then reports the result.
            SetScreen(LAYOUT_WAIT, MSG_RESETTING, 0, kNoPage, 10000);
        } else if (m_usSetMsg == MSG_FORMAT_QUESTION || m_usSetMsg == MSG_ALLOCATION_QUESTION) {
            // Has to be tested before SetScreen, which overwrites m_usSetMsg with the formatting
            // id.
            if (m_usSetMsg == MSG_FORMAT_QUESTION)
                g_SystemFn.PlaySound(34, true);
            SetScreen(LAYOUT_WAIT, MSG_FORMATTING, 0, kNoPage, 0);
            // Sent after the wait layout is set, so receivers find the popup already in its
            // formatting state.
            emit ButtonClick(1);
        }
        break;
    case 2:
        close();
        // close() only schedules the deletion, so this signal goes out before the destructor emits
        // a next page.
        emit ButtonClick(2);
        break;
    case 0:
        // A finished format ends in a reboot with the settings saved first; the popup is not
        // closed here.
        if (m_usSetMsg == MSG_FORMATTED) {
            g_SettingInfo.SaveAlltoFile();
            cDebug(32, "CPopup::ProcessingBtn() -reboot");
            g_SystemFn.SetReboot();
        } else if (m_usSetMsg == MSG_RESET_DONE || m_usSetMsg == MSG_FIRST_BOOT) {
            close();
        }
        break;
    default:
        qWarning("Unhandled case! %d", id);
        break;
    }
}

// The zones leave one-pixel gaps: at y = 30, x = 159 is zone 0, x = 160 is none and x = 161 is
// zone 1.
int CPopup::GestureZone(const QPoint& pos) {
    if (pos.y() < 1 || pos.y() > 69)
        return -1;
    const int x = pos.x();
    if (x >= 1 && x <= 159)
        return 0;
    if (x >= 161 && x <= 319)
        return 1;
    if (x >= 321 && x <= 479)
        return 2;
    return -1;
}

// Does two jobs: it prolongs an open wait or question while it is being touched, and it follows
// the tap sequence on the reset question.
void CPopup::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if ((m_usScreen != LAYOUT_WAIT && m_usScreen != LAYOUT_QUESTION) || m_usSetMsg == MSG_ADAS_SPEED)
        return;
    // A popup that is being touched stays open; a wait without a time-out
    // (the format) gets none from a tap.
    if (m_pCloseTimer->isActive())
        m_pCloseTimer->start(kTouchHoldMs);
    if (m_usSetMsg != MSG_RESET_QUESTION)
        return;

    const int zone = GestureZone(event->pos());
    if (zone < 0)
        return;
    // m_ucGestureStep counts the taps matched so far. For 2, 0, 1, 0 it goes 1, 2, 3, and the last
    // tap meets this condition. Zone 2 sets it back to 1 at any point, and another zone that does
    // not fit leaves it unchanged. The step stays below 4, because the final match is caught here
    // before the branch that increments, so the array index is always valid.
    if (m_ucGestureStep == kFirstBootGesture.size() - 1 && zone == kFirstBootGesture.back()) {
        m_ucGestureStep = 0;
        // Must come before SetScreen, which reads the record again to build its text.
        g_cFBTLData.ResetFBTL();
        SetScreen(LAYOUT_OK, MSG_FIRST_BOOT, 9, kNoPage, 10000);
    } else if (zone == kFirstBootGesture.front()) {
        m_ucGestureStep = 1;
    } else if (zone == kFirstBootGesture[m_ucGestureStep]) {
        ++m_ucGestureStep;
    }
}

void CPopup::Caution() {
    // Checked at each tick, not when the timer starts, so the reminder falls silent while bACC is
    // false and resumes when it is true again.
    if (m_usSetMsg == MSG_NO_CARD && !g_Log.bACC)
        return;
    g_SystemFn.PlaySound(m_usCautionSound, true);
}
