/*
 * Drives the application's own window through a fixed tour and saves a picture at each stop. run()
 * chains five stages, each of which starts from the screen the one before it left in front, so
 * their order matters. A stage taps a button, waits for a condition on the window's members, then
 * takes the picture. The first step that fails leaves its reason in m_error and ends the tour.
 * Everything runs on the GUI thread: the application moves on only while pump() turns a nested
 * event loop, and a screen or popup may be deleted during any such turn.
 */
#include "sim/gallery/gallerywalk.h"

#include "app/mainwindow.h"
#include "base/boardroot.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "platform/videolayer.h"
#include "ui/mainscreen.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/recfilelist.h"
#include "ui/screensaver.h"
#include "ui/setting.h"
#include "ui/videoplayer.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>

namespace {

// Long enough for a page-change popup (2 s) and its recording stop or
// restart on a busy machine.
constexpr int kScreenTimeoutMs = 15000;
// A repaint of the screens and of the camera picture's next frames.
constexpr int kSettleMs = 400;

// Runs the event loop for a while. The walk itself runs inside the main
// loop, so the screens' deferred deletions (closed screens and popups) would
// wait for the walk to end: they are carried out here.
void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // A null receiver means every object with a pending deletion. A pointer to a screen or popup
    // kept across a pump() can therefore dangle, which is why the wait conditions read the
    // window's members or search for the child again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Null counts as not shown, so a condition can poll a member whose screen has not been created
// yet.
bool shown(QWidget* w) {
    return w && w->isVisible();
}

// Object name of the page in front. It is empty without settings, stack or current page, and so
// never equals a page name in the walk's table.
QString pageOf(CSetting* settings) {
    auto* stack = settings ? settings->findChild<QStackedWidget*>(QStringLiteral("stackedWidget")) : nullptr;
    return stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QString();
}

QString htmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

} // namespace

// The window is not owned and must outlive the walk.
GalleryWalk::GalleryWalk(CMainWindow* window, const QString& outDir) : m_pWindow(window), m_outDir(outDir) {}

bool GalleryWalk::run() {
    QDir().mkpath(m_outDir);
    const bool ok = liveView() && menuAndSettings() && popupLayouts() && screenSaver() && fileListAndPlayer();
    // writeIndex() stands first in the condition so that the index is written after a failed walk
    // too. Its own failure is reported only when the walk went well; otherwise the message of the
    // failed step would be lost.
    if (!writeIndex() && ok) {
        m_error = QStringLiteral("cannot write %1/index.html").arg(m_outDir);
        return false;
    }
    return ok;
}

bool GalleryWalk::liveView() {
    // Recording runs and the camera picture is under the live view.
    const QString driving = boardroot::path(QStringLiteral("/mnt/extsd/DRIVING"));
    // The folder is listed afresh at each check, so a file that appears during the wait is seen.
    if (!waitFor(
            [&] { return !QDir(driving).entryList({QStringLiteral("REC_*.avi")}, QDir::Files).isEmpty(); },
            30000, "a recording in DRIVING"))
        return false;
    if (!waitFor([&] { return m_pWindow->m_pVideoLayer->framesReceived() > 10; }, kScreenTimeoutMs,
                 "the camera picture"))
        return false;
    // The status line shows the first measured supply voltage.
    auto* status = m_pWindow->m_pPreviewScreen->findChild<QLabel*>(QStringLiteral("RecText"));
    // The space in " 0.0V" matters: "10.0V" contains "0.0V" and would otherwise be taken for a
    // missing reading. A label that was not found keeps the condition false, and the step ends in
    // a timeout.
    if (!waitFor([&] { return status && !status->text().isEmpty() && !status->text().contains(" 0.0V"); },
                 kScreenTimeoutMs, "the supply voltage on the status line"))
        return false;
    return shot(QStringLiteral("live-view"), QStringLiteral("Live view"));
}

bool GalleryWalk::menuAndSettings() {
    if (!tap(m_pWindow->m_pPreviewScreen, "ScreenBtn") ||
        !waitFor([&] { return shown(m_pWindow->m_pMainScreen); }, kScreenTimeoutMs, "the main menu") ||
        !shot(QStringLiteral("main-menu"), QStringLiteral("Main menu")))
        return false;

    // The clock is set by hand only without a GPS fix, which goes only
    // with the receiver: the time page is reachable then.
    if (!simCommand("gps detach") ||
        !waitFor([] { return !g_Log.bGPSFix; }, kScreenTimeoutMs, "the GPS fix to go"))
        return false;

    // The popup that stops recording before the settings.
    if (!tap(m_pWindow->m_pMainScreen, "SettingBtn") ||
        !waitFor([&] { return shown(m_pWindow->m_pPopup); }, kScreenTimeoutMs, "the page-change popup") ||
        !shot(QStringLiteral("popup-page-change"),
              QStringLiteral("Popup: recording stops for a menu screen")))
        return false;
    // Settings that are up are not enough: the popup must be gone too, or it could still cover the
    // first settings picture.
    if (!waitFor([&] { return shown(m_pWindow->m_pSetting) && !m_pWindow->m_pPopup; }, kScreenTimeoutMs,
                 "the settings"))
        return false;

    // This copy serves the taps. The waits below read m_pSetting again, so settings that have gone
    // count as having no page and the error says "closed".
    CSetting* settings = m_pWindow->m_pSetting;
    // Each step: the button that leads there, the page it shows, the picture.
    const struct {
        // Null for the first row, whose page is already up when the settings open. Each later
        // button belongs to the page the row before has reached, so rows cannot be reordered or
        // dropped singly.
        const char* button;
        const char* page;
        // Null for a step that only leads back to a page already pictured: "NoBtn" returns from
        // Page_4 to Page_6, which was taken as settings-3.
        const char* id;
        const char* title;
    } pages[] = {
        {nullptr, "Page_1", "settings-1", "Settings, first page"},
        {"NextBtn", "Page_2", "settings-2", "Settings, second page"},
        {"NextBtn_2", "Page_6", "settings-3", "Settings, third page"},
        {"TouchCalibrationBtn", "Page_4", "settings-touch-calibration",
         "Settings: touch calibration question"},
        {"NoBtn", "Page_6", nullptr, nullptr},
        {"PrevBtn_6", "Page_2", nullptr, nullptr},
        {"AssignSdBtn", "Page_3", "settings-sd-allocation", "Settings: SD card allocation"},
        {"ExitBtn_3", "Page_2", nullptr, nullptr},
        {"AdasBtn", "Adas_Page", "driver-assistance", "Driver-assistance settings"},
        {"AdasExitBtn", "Page_2", nullptr, nullptr},
        {"PrevBtn_2", "Page_1", nullptr, nullptr},
        {"TimeBtn", "Page_5", "date-time", "Date and time setting"},
        {"ExitBtn_5", "Page_1", nullptr, nullptr},
    };
    for (const auto& step : pages) {
        if (step.button && !tap(settings, step.button))
            return false;
        const QString page = QLatin1String(step.page);
        if (!waitFor([&] { return pageOf(m_pWindow->m_pSetting) == page; }, kScreenTimeoutMs, step.page)) {
            // Adds to the text waitFor() has just set, for example "timed out waiting for Page_2
            // after NextBtn (page now: Page_1)".
            m_error +=
                QStringLiteral(" after %1 (page now: %2)")
                    .arg(QLatin1String(step.button ? step.button : "opening"),
                         m_pWindow->m_pSetting ? pageOf(m_pWindow->m_pSetting) : QStringLiteral("closed"));
            return false;
        }
        if (step.id && !shot(QLatin1String(step.id), QLatin1String(step.title)))
            return false;
    }

    // The settings' own question: formatting the card, answered No.
    if (!tap(settings, "SdBtn"))
        return false;
    // Declared outside the condition so that the popup found by the last check can be tapped
    // afterwards.
    CPopup* question = nullptr;
    if (!waitFor(
            [&] {
                question = m_pWindow->m_pSetting ? m_pWindow->m_pSetting->findChild<CPopup*>() : nullptr;
                return shown(question);
            },
            kScreenTimeoutMs, "the format question") ||
        !shot(QStringLiteral("popup-question"),
              QStringLiteral("Popup: question with two answers (format)")) ||
        !tap(question, "SecondBtn"))
        return false;
    // Waits until the popup object is deleted, not just hidden, and requires the settings to be
    // there still, as the next tap needs them.
    if (!waitFor([&] { return m_pWindow->m_pSetting && !m_pWindow->m_pSetting->findChild<CPopup*>(); },
                 kScreenTimeoutMs, "the question to close"))
        return false;

    // Leaving the settings: the popup that restarts recording.
    if (!tap(m_pWindow->m_pSetting, "ExitBtn") ||
        !waitFor([&] { return !m_pWindow->m_pSetting && shown(m_pWindow->m_pPopup); }, kScreenTimeoutMs,
                 "the popup back to the live view") ||
        !shot(QStringLiteral("popup-back-to-live-view"), QStringLiteral("Popup: recording starts again")))
        return false;
    // The receiver is attached again only once the live view is back, since the time page needed
    // the fix to be gone.
    return backToLiveView() && simCommand("gps attach");
}

// These popups are created here directly instead of being provoked through the application, so the
// events behind them need not happen.
bool GalleryWalk::popupLayouts() {
    // The layouts the other screens raise, each with a message it is used
    // for, over the live view.
    const struct {
        unsigned short layout, message, icon;
        const char* id;
        const char* title;
    } layouts[] = {
        {0, 4, 0, "popup-wait", "Popup: wait with animation (formatting)"},
        {0, 24, 10, "popup-wait-icon", "Popup: wait with an icon (driver assistance needs speed)"},
        {1, 1, 9, "popup-notice", "Popup: notice (event files)"},
        {2, 21, 9, "popup-ok", "Popup: message with a confirm button (first boot)"},
        {3, 9, 4, "popup-question-reset", "Popup: question with two answers (reset)"},
    };
    for (const auto& l : layouts) {
        // Long enough to stay for the picture; deleted before its timers
        // run out (it deletes itself when it closes).
        QPointer<CPopup> popup = new CPopup(m_pWindow->m_pPreviewScreen);
        popup->SetScreen(l.layout, l.message, l.icon, 6, 60000);
        popup->show();
        const bool ok = shot(QLatin1String(l.id), QLatin1String(l.title));
        // Comes before the check of ok, so a failed picture leaves no popup behind. If the popup
        // deleted itself while shot() ran the event loop, the QPointer is null and the delete does
        // nothing.
        delete popup.data();
        if (!ok)
            return false;
    }
    return true;
}

bool GalleryWalk::screenSaver() {
    // The live view's own way to the clock: the screen-off time runs out
    // with the screen saver chosen.
    const int lcdOff = g_SettingInfo.m_nLCDOffTime;
    // The short time is in place only during the call. Caller and screen share a thread, so
    // invokeMethod() runs OffScreen before it returns, and the earlier value is back before the
    // event loop turns again. The slot is looked up by name at run time, so the compiler does not
    // notice if it is renamed.
    g_SettingInfo.m_nLCDOffTime = 2;
    QMetaObject::invokeMethod(m_pWindow->m_pPreviewScreen, "OffScreen");
    g_SettingInfo.m_nLCDOffTime = lcdOff;
    CScreenSaver* saver = nullptr;
    if (!waitFor(
            [&] {
                saver = m_pWindow->m_pPreviewScreen->findChild<CScreenSaver*>();
                return shown(saver);
            },
            kScreenTimeoutMs, "the screen saver") ||
        !shot(QStringLiteral("screen-saver"), QStringLiteral("Screen saver clock")))
        return false;
    saver->close();
    // findChild() finds hidden children too, so this holds only once the closed screen saver has
    // really been deleted.
    return waitFor([&] { return !m_pWindow->m_pPreviewScreen->findChild<CScreenSaver*>(); }, kScreenTimeoutMs,
                   "the screen saver to close");
}

bool GalleryWalk::fileListAndPlayer() {
    if (!tap(m_pWindow->m_pPreviewScreen, "ScreenBtn") ||
        !waitFor([&] { return shown(m_pWindow->m_pMainScreen); }, kScreenTimeoutMs, "the main menu") ||
        !tap(m_pWindow->m_pMainScreen, "PlayBtn") ||
        !waitFor([&] { return shown(m_pWindow->m_pRecFileList) && !m_pWindow->m_pPopup; }, kScreenTimeoutMs,
                 "the file list") ||
        !shot(QStringLiteral("file-list"), QStringLiteral("Recorded-file list")))
        return false;

    // The second row is a whole recording made while the cameras were
    // running steadily (the first one began with the start-up): a tap
    // selects it, a tap on the selected row plays it.
    const QPoint secondRow(200, 140);
    // The check before each tap keeps the second one from being sent when the first has already
    // opened the player.
    for (int taps = 0; taps < 2 && !shown(m_pWindow->m_pVideoPlayer); ++taps) {
        touch(m_pWindow->m_pRecFileList, secondRow);
        waitFor([&] { return shown(m_pWindow->m_pVideoPlayer); }, 2000, "the player");
    }
    if (!waitFor([&] { return shown(m_pWindow->m_pVideoPlayer); }, kScreenTimeoutMs, "the player"))
        return false;
    // The recording's pictures reach the video layer under the player.
    const quint64 before = m_pWindow->m_pVideoLayer->framesReceived();
    // The frame counter has been running since the live view, so only its growth tells anything:
    // with 900 before, the condition holds from 906 on.
    if (!waitFor([&] { return m_pWindow->m_pVideoLayer->framesReceived() > before + 5; }, kScreenTimeoutMs,
                 "the recording's pictures") ||
        !shot(QStringLiteral("player"), QStringLiteral("Video player, a recording playing")))
        return false;
    // Played to its end, the player goes by itself.
    return waitFor([&] { return !m_pWindow->m_pVideoPlayer; }, 30000, "the end of the playback");
}

bool GalleryWalk::backToLiveView() {
    return waitFor(
        [&] {
            // Popup and settings must no longer exist, while the main menu may exist as long as it
            // is hidden.
            return shown(m_pWindow->m_pPreviewScreen) && !m_pWindow->m_pPopup && !m_pWindow->m_pSetting &&
                   !shown(m_pWindow->m_pMainScreen);
        },
        kScreenTimeoutMs, "the live view");
}

// The condition is tested before the clock, so one that already holds returns without running the
// event loop, and one that comes true during the last pump still counts. It is called many times
// and must cope with screens that do not exist.
bool GalleryWalk::waitFor(const std::function<bool()>& condition, int timeoutMs, const char* what) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            m_error = QStringLiteral("timed out waiting for %1").arg(QLatin1String(what));
            return false;
        }
        // The application shares this thread, so without the pump nothing the condition looks at
        // could change.
        pump(20);
    }
    return true;
}

// The id becomes the file name and the index entry, so it must be unique: a repeated one would
// overwrite the earlier picture.
bool GalleryWalk::shot(const QString& id, const QString& title) {
    pump(kSettleMs);
    const QImage picture = m_pWindow->grab().toImage();
    const QString file = m_outDir + QLatin1Char('/') + id + QStringLiteral(".png");
    if (!picture.save(file, "PNG")) {
        m_error = QStringLiteral("cannot write %1").arg(file);
        return false;
    }
    // Recorded only after the save succeeded, so the index lists no picture that could not be
    // written.
    m_pictures.append({id, title});
    std::printf("%s\t%s\n", qPrintable(id), qPrintable(title));
    // Standard output may be a pipe, which is buffered; the flush lets a reader follow the walk as
    // it goes.
    std::fflush(stdout);
    return true;
}

// The search covers the whole screen, hidden pages included, so a button of a page that is not in
// front is found as well. True means only that the button exists: click() does nothing on a
// disabled one, which then shows as a timeout in the next wait.
bool GalleryWalk::tap(QWidget* screen, const char* button) {
    auto* b = screen ? screen->findChild<QAbstractButton*>(QLatin1String(button)) : nullptr;
    if (!b) {
        m_error = QStringLiteral("no button %1").arg(QLatin1String(button));
        return false;
    }
    b->click();
    return true;
}

// Opens a connection for each command and blocks without running the event loop, so the
// application stands still until the answer comes, at most about 5 s for connecting and 5 s for
// the reply. Callers pass the command without its line end.
bool GalleryWalk::simCommand(const char* line) {
    QLocalSocket control;
    control.connectToServer(boardroot::path(QStringLiteral("/run/sim.sock")));
    if (!control.waitForConnected(5000)) {
        m_error = QStringLiteral("no simulated board to send \"%1\" to").arg(QLatin1String(line));
        return false;
    }
    control.write(QByteArray(line) + '\n');
    control.flush();
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // The answer may arrive in pieces, so reading goes on until a line end or the time limit. A
    // board that stays silent leaves the answer empty, which fails the "ok" test below.
    while (!answer.contains('\n') && clock.elapsed() < 5000) {
        control.waitForReadyRead(100);
        answer += control.readAll();
    }
    if (!answer.startsWith("ok")) {
        m_error = QStringLiteral("the simulated board answered \"%1\" to \"%2\"")
                      .arg(QString::fromUtf8(answer.trimmed()), QLatin1String(line));
        return false;
    }
    return true;
}

// The events go straight to the given widget, in its own coordinates, with no search for a child
// under the point. The screen must not be null.
void GalleryWalk::touch(QWidget* screen, const QPoint& at) {
    const QPointF local(at);
    const QPointF global(screen->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The button state is the one after the event: the left button is held at the press, and none
    // at the release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(screen, &press);
    QCoreApplication::sendEvent(screen, &release);
}

bool GalleryWalk::writeIndex() {
    QFile index(m_outDir + QStringLiteral("/index.html"));
    // An index from an earlier run is replaced, but pictures of that run which this one does not
    // take again stay in the folder unlisted.
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                  "<title>dashcam screens</title>\n<style>"
                                  "body{font-family:sans-serif;background:#222;color:#eee}"
                                  "figure{display:inline-block;margin:8px}"
                                  "img{width:480px;height:320px;border:1px solid #555}"
                                  "</style></head><body>\n<h1>dashcam screens</h1>\n");
    // Both values go into one arg() call, which replaces the markers in a single pass, so a "%1"
    // inside a title would stay as it is.
    for (const Picture& p : m_pictures)
        html += QStringLiteral("<figure id=\"%1\"><img src=\"%1.png\" alt=\"%2\"><figcaption>%2 "
                               "(<code>%1</code>)</figcaption></figure>\n")
                    .arg(htmlEscaped(p.id), htmlEscaped(p.title));
    if (!m_error.isEmpty())
        html += QStringLiteral("<p>The walk stopped: %1</p>\n").arg(htmlEscaped(m_error));
    html += QStringLiteral("</body></html>\n");
    // write() may only fill the file's buffer; flush() brings out a failure such as a full disk
    // while it can still be reported.
    return index.write(html.toUtf8()) > 0 && index.flush();
}
