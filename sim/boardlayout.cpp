#include "sim/boardlayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sim {

namespace {

bool writeIfMissing(const QString& path, const QByteArray& bytes, QFile::Permissions extra = {}) {
    if (QFileInfo::exists(path))
        return true;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    file.close();
    if (extra)
        file.setPermissions(file.permissions() | extra);
    return true;
}

// A stand-in command: appends its name and arguments to run/commands.log.
QByteArray recordingCommand(const QString& root) {
    return QByteArray("#!/bin/sh\n"
                      "echo \"$(basename \"$0\") $*\" >> '") +
           QFile::encodeName(root) + "/run/commands.log'\nexit 0\n";
}

} // namespace

bool layOutBoard(const QString& root, const BoardLayoutOptions& options, QString* error) {
    const QString dirs[] = {QStringLiteral("/mnt/extsd"),  QStringLiteral("/data"),
                            QStringLiteral("/system/app"), QStringLiteral("/bin"),
                            QStringLiteral("/run"),        QStringLiteral("/dev")};
    for (const QString& dir : dirs) {
        if (!QDir().mkpath(root + dir)) {
            *error = QStringLiteral("cannot create %1").arg(root + dir);
            return false;
        }
    }
    const QByteArray version =
        QStringLiteral("SW=%1\nREV=%2\nHW=%3\nPRODUCT=%4\nEXTRA=%5\n")
            .arg(options.swVersion, options.revision, options.hwVersion, options.product, options.extra)
            .toLatin1();
    bool ok = writeIfMissing(root + QStringLiteral("/system/app/Version"), version);
    const QFile::Permissions exec = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeUser;
    for (const char* command : {"reboot", "date", "hwclock"})
        ok = ok && writeIfMissing(root + QStringLiteral("/bin/") + QLatin1String(command),
                                  recordingCommand(root), exec);
    if (!ok)
        *error = QStringLiteral("cannot write the board files under %1").arg(root);
    return ok;
}

} // namespace sim
