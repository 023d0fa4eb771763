#pragma once

#include <QList>
#include <QString>

#include <functional>

class CMainWindow;
class QPoint;
class QWidget;

// A guide through the running application's screens: it taps the same
// buttons a user taps, waits until each screen or popup is up, grabs the
// whole 480 x 320 window (the camera picture under the screens included)
// and writes the pictures as <id>.png with an index page (index.html) into
// a folder. Each picture's id and title go to standard output as they are
// written, one tab-separated line each.
class GalleryWalk {
public:
    GalleryWalk(CMainWindow* window, const QString& outDir);

    // Walks through every screen; false (with the step that failed in
    // error()) when a screen did not come up. The pictures taken until then
    // stay listed in the index.
    bool run();
    QString error() const { return m_error; }

    struct Picture {
        QString id;
        QString title;
    };
    const QList<Picture>& pictures() const { return m_pictures; }

private:
    bool liveView();
    bool menuAndSettings();
    bool popupLayouts();
    bool screenSaver();
    bool fileListAndPlayer();

    // Runs the event loop until the condition holds, at most timeoutMs.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs, const char* what);
    // Lets the screens repaint, then grabs the window.
    bool shot(const QString& id, const QString& title);
    // Clicks a button of a screen by its object name.
    bool tap(QWidget* screen, const char* button);
    // A touch (press and release) at a point of a screen.
    void touch(QWidget* screen, const QPoint& at);
    // Back to the live view with nothing in front of it.
    bool backToLiveView();
    bool writeIndex();
    // One command to the simulated board's control socket; true on "ok".
    bool simCommand(const char* line);

    CMainWindow* m_pWindow;
    QString m_outDir;
    QList<Picture> m_pictures;
    QString m_error;
};
