#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QTimer;

// Codes of the launcher's reports, carried by NotifyAction(int) to the main
// window. Code 9 is never produced.
enum {
    CMM_DISK_DETACH = 0,
    CMM_DISK_ATTACH = 1,
    CMM_DISK_ERROR = 2,
    CMM_FORMAT_COMPLETED = 3,
    CMM_READY = 4,
    CMM_FORMAT_ERROR = 5,
    CMM_START_APP = 6,
    CMM_FORMAT_START = 7,
    CMM_DISK_EMPTY = 8,
    CMM_BTN_LONG = 10,
    CMM_BTN_SHORT = 11,
    CMM_BTN_WAKEUP = 12,
    CMM_ACC_ON = 13,
    CMM_ACC_OFF = 14,
    CMM_ALL_STOP = 15,
    CMM_SHUTDOWN = 16,
};

// The application's end of the conversation with the launcher: two local
// sockets carrying one QDataStream string (stream version 12) per message.
// The launcher connects to our server "MAPP" and everything we send goes over
// that connection; we connect to the launcher's "MLCH" and everything we
// receive arrives there. Lives on the GUI thread.
class CComm : public QObject {
    Q_OBJECT
public:
    explicit CComm(QObject* parent = nullptr);
    ~CComm() override;

    // Each builds one message and sends it; 0 when sent, -1 while the
    // launcher has not connected (nothing is sent then).
    // "<n>.wav"; also blocks impact events (EventBlockChanged) until 2 s
    // after the last request.
    int MakeSoundMessage(int n);
    // "MIC-<n>": microphone recording on (1) or off (0).
    int MakeMicMessage(int n);
    // "VOL-<n>": speaker volume.
    int MakeVolumeMessage(int n);
    // "SOUND-INACTIVE".
    int MakeSoundInactive();
    // Mode 0 "ALWAYS-FORMAT", modes 1 and 2 "PARKING-FORMAT", repeated once
    // after 1 s unless the launcher answers "START-FORMAT"; other modes send
    // nothing.
    int SetCmdFormat(int mode);

    // The largest message the launcher may send, in bytes on the wire after
    // the count; a larger or odd count closes the receiving connection.
    static constexpr quint32 kMaxMessageBytes = 4096;

    // One message as it travels: the 32-bit big-endian byte count and the
    // text as big-endian UTF-16.
    static QByteArray EncodeMessage(const QString& text);
    // Takes every whole message off the front of `pending`, in order, onto
    // `texts`; an incomplete last one stays for the rest of its bytes. False
    // at a count no launcher message has (too large or half a character),
    // with that count in `refusedCount`: the stream is out of step there.
    static bool TakeMessages(QByteArray& pending, QStringList& texts, quint32& refusedCount);

    // Whether this channel blocks impact events now.
    bool EventBlocked() const;

    // The wait before the next attempt to reach "MLCH" after the launcher's
    // side closed, a bad frame closed it, an attempt failed or the server
    // there was not the launcher's: firstMs, then doubled each failed attempt
    // up to maxMs. 250 ms and 8 s unless changed. The same waits space the
    // attempts to serve "MAPP" while that name is held by someone else.
    void SetReconnectDelays(int firstMs, int maxMs);
    // The wait the next scheduled attempt uses.
    int ReconnectDelay() const { return m_nReconnectMs; }

signals:
    void NotifyAction(int code);
    // The ignition came back while the system was shutting down: the board
    // is to reboot (the main window passes it to g_SystemFn.SetReboot).
    void RebootAsked();
    // Impact events are to be blocked (with each sound request) or no
    // longer (2 s after the last); the main window passes it to
    // g_Quenor.SetEventBlock.
    void EventBlockChanged(bool blocked);

public slots:
    void ConnectedClient();
    void ReadMessage();
    // Sends strMsg unchanged; 0 when sent, -1 when not connected.
    int SendMessage(QString strMsg);
    void ChangeEventBlock();
    void RetryCmdFormat();
    // One attempt to reach the launcher's server again.
    void Reconnect();
    // One attempt to serve "MAPP" again.
    void RetryListen();

private:
    int Send(const QString& text);
    void Dispatch(const QString& text);
    bool Listen();
    // Listens on "MAPP" for this user only; false (nothing listening) when not.
    bool StartServer();
    void ScheduleListen();
    // Whether the "MLCH" server just reached runs as root or our user.
    bool TrustRxPeer();
    void ScheduleReconnect(const char* why);
    void OnRxConnected();

    QMutex mutex;
    QLocalServer* pServer;
    QLocalSocket* pTxSocket;
    QLocalSocket* pRxSocket;
    bool bConnected;
    QTimer* pBlockTimer;
    // Set with each sound request, cleared by ChangeEventBlock.
    bool m_bEventBlocked = false;
    QTimer* pFormatTimer;
    QTimer* pReconnectTimer;
    QTimer* pListenTimer;
    int nFormatMode;
    int m_nReconnectFirstMs;
    int m_nReconnectMaxMs;
    int m_nReconnectMs;
    int m_nListenMs;
    // Whether the "MLCH" connection's peer passed the credentials check.
    bool m_bRxTrusted;
    // Bytes of a message that has not arrived whole yet.
    QByteArray m_baPending;
};
