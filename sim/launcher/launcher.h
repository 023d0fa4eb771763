#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace sim {

class AppProcess;
class CommandRegistry;

// The launcher of the simulated board. It serves "MLCH" (what it tells the
// application), connects to the application's "MAPP" once it appears (what it
// hears from it), both in the socket folder the application is started with,
// and speaks the application's wire format: one QDataStream string per
// message, a 32-bit big-endian byte count and big-endian UTF-16.
//
// It writes the ACC segment before every start of the application, the
// button segment on request, formats the card when asked, restarts the
// application when the board's reboot command runs, and powers the board off
// when the power-hold line goes low or the application has ended by itself.
// The ignition also drives the board's ACC line (GPIO 200, 1 while off), and
// a removed card is out of the application's reach until it is inserted.
class Launcher : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int pollMs = 100;          // looks at MAPP, the command log and the power-hold line
        int formatStepMs = 300;    // between START-FORMAT, the emptied card and COMPLETED-FORMAT
        int restartDelayMs = 1000; // a reboot or a finished format until the application runs again
    };

    Launcher(const QString& root, AppProcess* app, QObject* parent = nullptr);
    ~Launcher() override;

    void setTiming(const Timing& timing) { m_timing = timing; }

    // Serves MLCH; false with the reason.
    bool listen(QString* error);
    void registerCommands(CommandRegistry* registry);

    // Board power-up: power hold asserted, ACC segment written, application started.
    bool startApplication();

    // Sends one message to the application; false while it is not connected to MLCH.
    bool send(const QString& text);

    bool acc() const { return m_acc; }
    void setAcc(bool on) { m_acc = on; }
    bool cardInserted() const { return !m_cardRemoved; }
    // Takes the card folder out of the application's reach and puts it back.
    bool removeCard(QString* error);
    bool insertCard(QString* error);
    // Posts a text in the button segment and raises its flag.
    bool postButtonSegment(const QByteArray& text);

    bool applicationListening() const; // connected to MLCH
    bool applicationReachable() const; // we are connected to MAPP
    QStringList messages() const { return m_messages; }
    QStringList sounds() const { return m_sounds; }

    static QByteArray encode(const QString& text);

signals:
    void messageReceived(const QString& text);

private:
    QString socketPath(const char* name) const;
    bool writeAccSegment();
    void writeIgnitionLine();
    QString cardPath() const;
    QString removedCardPath() const;
    void onNewConnection();
    void onFromAppReadable();
    void onPoll();
    void handle(const QString& text);
    void startFormat();
    void setSpeakerLevel(int level);
    void reboot();
    void restartApplication();
    void watchCommandLog();
    void watchPowerHold();
    QString sendCommand(const QString& text);

    QString m_root;
    AppProcess* m_app;
    Timing m_timing;
    QLocalServer* m_server;
    QLocalSocket* m_toApp;
    QLocalSocket* m_fromApp;
    QTimer* m_poll;
    QByteArray m_pending;
    QStringList m_messages;
    QStringList m_sounds;
    bool m_acc;
    bool m_formatting;
    bool m_restartPending;
    bool m_cardRemoved;
    qint64 m_commandLogOffset;
};

} // namespace sim
