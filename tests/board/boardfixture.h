#pragma once

#include "testroot.h"

#include "media/recuserdata.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// Helpers shared by the board tests.
namespace boardtest {

// Installs stand-ins for the board's commands that record each call, one
// line "name args" in /run/commands.log, instead of touching the host.
inline void installStandIns(const TestRoot& root) {
    for (const char* name : {"reboot", "date", "hwclock"}) {
        const QString path = QStringLiteral("/bin/") + QLatin1String(name);
        root.write(path, QByteArray("#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '") +
                             QFile::encodeName(root.path(QStringLiteral("/run/commands.log"))) + "'\n");
        QFile::setPermissions(root.path(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    root.write(QStringLiteral("/run/commands.log"), QByteArray());
}

inline QStringList commands(const TestRoot& root) {
    return QString::fromLatin1(root.read(QStringLiteral("/run/commands.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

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

} // namespace boardtest
