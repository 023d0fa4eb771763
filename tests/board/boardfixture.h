#pragma once

#include "commandwait.h"
#include "testroot.h"

#include "media/recuserdata.h"


#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// Helpers shared by the board tests.
namespace boardtest {

// Stands in for the media side and records what the board readers hand it.
class RecordingMedia : public CRecUserdata {
public:
    RecordingMedia() { SetRecUserdata(this); }
    ~RecordingMedia() override { SetRecUserdata(nullptr); }

    int RecFileUserdataInfo(QString data) override {
        sentences << data;
        return 0;
    }
    int RecFileUserdataInfo(void* data, int size) override {
        records << QByteArray(static_cast<const char*>(data), size);
        return 0;
    }
    void SetEnableMotionDetect(bool enable) override { motionDetect << enable; }
    bool IsScreenStopRec() override { return screenStopRec; }

    QStringList sentences;
    QList<QByteArray> records;
    QList<bool> motionDetect;
    bool screenStopRec = false;
};

// A sentence as a GPS receiver sends it: the body between "$" and "*", its
// checksum and the line end.
inline QByteArray nmeaSentence(const QByteArray& body) {
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

} // namespace boardtest
