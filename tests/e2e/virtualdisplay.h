#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>

// A virtual X display of the screen's size for end-to-end tests that look at
// the running application's screen and touch it: the application runs on it
// with Qt's xcb platform; the test taps through the X server's test
// extension (as a touch panel's pointer would) and grabs the whole screen.
// The server is ended when the object goes.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the X server and connects to it; false with the reason in error().
    bool start(int width = 480, int height = 320);
    // The display name for DISPLAY, e.g. ":93".
    QString name() const { return m_name; }
    QString error() const { return m_error; }

    // A press and release of the first button at a screen point.
    bool tap(const QPoint& point);
    // The whole screen as it is now.
    QImage grab();

private:
    QProcess m_server;
    QString m_name;
    QString m_error;
    void* m_display = nullptr;
    void* m_xtest = nullptr;
    int (*m_fakeMotion)(void*, int, int, int, unsigned long) = nullptr;
    int (*m_fakeButton)(void*, unsigned int, int, unsigned long) = nullptr;
};
