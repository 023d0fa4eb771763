/*
 * Loads two calls from the test extension's library at run time, runs an Xvfb process and talks to
 * it over one Xlib connection. start() must succeed first: it sets the connection last, so tap()
 * and grab() test only that pointer before they use the rest. Whatever a failed start() had
 * already opened stays in the members until the destructor releases it.
 */
#include "virtualdisplay.h"

#include <QElapsedTimer>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

namespace {
// The header keeps the connection as void*, so code that includes it needs no Xlib header; Xlib
// calls here get the real type back.
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}
} // namespace

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay() {
    // The order matters: closing the display can run hooks that live in libXtst, so the library
    // must still be loaded, and Xlib ends the process if the server goes while a connection is in
    // use.
    if (m_display)
        XCloseDisplay(dpy(m_display));
    if (m_xtest)
        dlclose(m_xtest);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

bool VirtualDisplay::start(int width, int height) {
    // The test extension's two calls, from the library the VNC server of the
    // simulation also uses; its development header is not needed for them.
    m_xtest = dlopen("libXtst.so.6", RTLD_NOW);
    if (!m_xtest) {
        m_error = QStringLiteral("no libXtst.so.6: %1").arg(QString::fromLocal8Bit(dlerror()));
        return false;
    }
    m_fakeMotion = reinterpret_cast<decltype(m_fakeMotion)>(dlsym(m_xtest, "XTestFakeMotionEvent"));
    m_fakeButton = reinterpret_cast<decltype(m_fakeButton)>(dlsym(m_xtest, "XTestFakeButtonEvent"));
    if (!m_fakeMotion || !m_fakeButton) {
        m_error = QStringLiteral("libXtst.so.6 lacks the test calls");
        return false;
    }

    // The server picks a free display number itself and writes it on its
    // standard output: tests running side by side never meet.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start Xvfb: %1").arg(m_server.errorString());
        return false;
    }
    QByteArray number;
    QElapsedTimer t;
    t.start();
    // The number may come in pieces, so only the newline shows it is whole: "93\n" becomes ":93".
    // The loop also ends after about 15 seconds or when the server exits.
    while (!number.contains('\n') && t.elapsed() < 15000 && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(200);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb gave no display number: %1")
                      .arg(QString::fromLocal8Bit(m_server.readAllStandardError()));
        return false;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    m_display = XOpenDisplay(m_name.toLatin1().constData());
    if (!m_display) {
        m_error = QStringLiteral("cannot open display %1").arg(m_name);
        return false;
    }
    return true;
}

bool VirtualDisplay::tap(const QPoint& point) {
    if (!m_display)
        return false;
    m_fakeMotion(m_display, 0, point.x(), point.y(), 0);
    // XSync waits until the server has processed the motion, so the press lands at the new place.
    // True from tap() does not mean the application has handled the events yet.
    XSync(dpy(m_display), False);
    m_fakeButton(m_display, 1, True, 0);
    XSync(dpy(m_display), False);
    QThread::msleep(30);
    m_fakeButton(m_display, 1, False, 0);
    XSync(dpy(m_display), False);
    return true;
}

QImage VirtualDisplay::grab() {
    if (!m_display)
        return QImage();
    Display* d = dpy(m_display);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attrs;
    XGetWindowAttributes(d, root, &attrs);
    XImage* img = XGetImage(d, root, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
    if (!img)
        return QImage();
    QImage out(attrs.width, attrs.height, QImage::Format_RGB32);
    for (int y = 0; y < attrs.height; ++y)
        for (int x = 0; x < attrs.width; ++x) {
            // The shifts rely on the 24-bit screen asked for in start(), with red in the top byte:
            // 0x336699 gives red 0x33, green 0x66 and blue 0x99.
            const unsigned long p = XGetPixel(img, x, y);
            out.setPixel(x, y,
                         qRgb(int((p & img->red_mask) >> 16), int((p & img->green_mask) >> 8),
                              int(p & img->blue_mask)));
        }
    XDestroyImage(img);
    return out;
}
