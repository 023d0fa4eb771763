#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// A simulated board for end-to-end tests: starts dashcam-sim (with the real
// dashcam, or without an application) on a fresh board root of its own, sends
// control commands over the socket and reads their answers, collects
// everything both programs print, waits for conditions (a file, a trace line,
// any predicate) while the event loop runs, and cleans up: the simulation and
// the application are ended, the control socket is closed and removed, and
// the launcher's shared-memory segments are removed when the simulation had
// to use the host's key space.
class SimHarness {
public:
    struct Options {
        // The two programs; tests get them from CMake (DASHCAM_SIM_BINARY,
        // DASHCAM_BINARY).
        QString simBinary;
        QString appBinary;
        // The board root; empty for a fresh temporary folder of the harness.
        QString root;
        // Start the application (false: --no-app).
        bool withApp = true;
        // Trace output of the application on (--debug).
        bool debug = true;
        // Start with the ignition off (--acc-off).
        bool accOff = false;
        // More arguments for the simulation (e.g. "--front-camera", FILE).
        QStringList simArguments;
        // Files to put on the board before the simulation lays out the rest,
        // as system path and content (e.g. "/mnt/extsd/setup.cfg").
        QList<QPair<QString, QByteArray>> files;
        // Arguments handed on to the application.
        QStringList appArguments;
        // Environment of the simulation and the application, over the
        // harness's own (QT_QPA_PLATFORM=offscreen): "NAME=value".
        QStringList environment;
    };

    SimHarness();
    ~SimHarness();
    SimHarness(const SimHarness&) = delete;
    SimHarness& operator=(const SimHarness&) = delete;

    // Starts the simulation and connects to its control socket; false with
    // the reason in error() when either fails.
    bool start(const Options& options);
    // Ends the simulation (the "quit" command, then a kill after a grace
    // period) and waits for it; returns its exit code, -1 when it was killed.
    int stop();
    bool running() const;
    QString error() const { return m_error; }

    // Sends one command line and returns the answer line without its line
    // end, or "(no answer)" after the timeout.
    QString command(const QString& line, int timeoutMs = 10000);

    // The board root and the real location of a system path in it.
    QString root() const { return m_root; }
    QString path(const QString& systemPath) const { return m_root + systemPath; }

    // Everything the simulation and the application printed so far.
    QByteArray output();
    // Waits, with the event loop running, until the condition holds. Every
    // timeout of the harness is the normal build's; a sanitizer build and the
    // emulated board build wait their slowdown factor (timescale.h) times as
    // long.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs);
    // Until the output holds the text (from byte offset `from` on).
    bool waitForOutput(const QByteArray& text, int timeoutMs, int from = 0);
    // Until a folder (system path) holds at least `count` files matching the
    // name filter, e.g. "REC_*.avi"; the names found, oldest name first.
    QStringList waitForFiles(const QString& folder, const QString& filter, int count, int timeoutMs);
    QStringList files(const QString& folder, const QString& filter) const;

private:
    void readOutput();
    void removeHostSegments();

    QTemporaryDir m_dir;
    QString m_root;
    QProcess m_sim;
    QLocalSocket m_control;
    QByteArray m_output;
    QString m_error;
};
