#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace sim {

// A receiver log played back on the GPS line as the receiver sent it: the
// log's lines (comments "#..." and empty lines left out) in seconds of the
// log, each from a recommended-minimum sentence up to the next, one second
// of the log every 1/rate seconds.
class GpsReplay : public QObject {
    Q_OBJECT
public:
    // `send` puts one second's lines on the line.
    explicit GpsReplay(std::function<void(const QByteArray&)> send, QObject* parent = nullptr);

    // Starts the file from its beginning, in place of one that runs; false
    // with the reason when it cannot be read or holds no sentence. `seconds`
    // is how many seconds of the log there are.
    bool start(const QString& file, double rate, QString* error, int* seconds);
    void stop();
    bool running() const;

    // The log's seconds, each its lines with line ends.
    static QByteArrayList seconds(const QByteArray& log);

private:
    void next();

    std::function<void(const QByteArray&)> m_send;
    QByteArrayList m_seconds;
    int m_next = 0;
    QTimer* m_timer;
};

} // namespace sim
