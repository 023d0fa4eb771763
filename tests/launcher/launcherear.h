#pragma once

#include "board/system.h"
#include "launcher/comm.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

// The whole messages in what the application sent, one QDataStream string
// each; a message cut short at the end is left for later.
inline QStringList decodeMessages(const QByteArray& received) {
    QStringList texts;
    QDataStream in(received);
    in.setVersion(QDataStream::Qt_4_8);
    while (!in.atEnd()) {
        QString text;
        in >> text;
        if (in.status() != QDataStream::Ok)
            break;
        texts << text;
    }
    return texts;
}

// The launcher's receiving side for tests of the application's own objects:
// it connects to the application channel's "MAPP" server (which makes the
// channel report the launcher ready) and collects what the application sends
// it: sound requests ("N.wav"), volumes, orders. Use it under
// LauncherIsolation.
class LauncherEar {
public:
    ~LauncherEar() {
        if (m_comm) {
            g_SystemFn.SetCommObject(nullptr);
            m_comm.reset();
        }
    }

    // For objects tested without the main window: an application channel of
    // the ear's own, connected, through which the board layer's sounds and
    // messages go from now on.
    bool openChannel() {
        m_comm = std::make_unique<CComm>();
        QSignalSpy ready(m_comm.get(), &CComm::NotifyAction);
        if (!connect() || !QTest::qWaitFor([&] { return !ready.isEmpty(); }, 2000))
            return false;
        g_SystemFn.SetCommObject(m_comm.get());
        return true;
    }

    bool connect() {
        m_socket.connectToServer(QStringLiteral("MAPP"));
        return m_socket.waitForConnected(2000);
    }

    // Every message received so far, in order.
    QStringList heard() {
        QCoreApplication::processEvents();
        m_received += m_socket.readAll();
        return decodeMessages(m_received);
    }
    bool heardSound(int sound) { return heard().contains(QString::number(sound) + QStringLiteral(".wav")); }

    // Forgets what was received so far.
    void clear() {
        heard();
        m_received.clear();
    }

    // What was received before a marker sent now: all that the application
    // had sent by this moment.
    QStringList upToMarker() {
        g_SystemFn.SetSendMessage(QStringLiteral("MARKER"));
        const bool marked = QTest::qWaitFor([&] { return heard().contains(QStringLiteral("MARKER")); }, 2000);
        QStringList texts = heard();
        if (!marked)
            return texts << QStringLiteral("<no marker>");
        return texts.mid(0, texts.indexOf(QStringLiteral("MARKER")));
    }

private:
    std::unique_ptr<CComm> m_comm;
    QLocalSocket m_socket;
    QByteArray m_received;
};
