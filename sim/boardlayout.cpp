#include "sim/boardlayout.h"

#include "sim/board/simscene.h"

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

} // namespace

QByteArray recordingCommand(const QString& root) {
    return QByteArray("#!/bin/sh\n"
                      "echo \"$(basename \"$0\") $*\" >> '") +
           QFile::encodeName(root) + "/run/commands.log'\nexit 0\n";
}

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
    // The touch calibration programs draw their own screen on the board;
    // here they only log that they ran.
    for (const char* command : {"fmcal", "mcal"})
        ok = ok && writeIfMissing(root + QStringLiteral("/system/app/") + QLatin1String(command),
                                  recordingCommand(root), exec);
    // The board's sysfs as its start-up leaves it: GPIO lines exported, power
    // held, ACC on, the front-camera strap for 720p, LEDs and backlight off,
    // the G-sensor idle, and ADC readings of 12.6 V and 25 degrees with the
    // GPS receiver and the rear camera attached (the simulated board keeps
    // the readings up to date while it runs).
    const struct {
        const char* path;
        const char* value;
    } sysfs[] = {
        {"/sys/class/gpio/gpio68/value", "1\n"},
        {"/sys/class/gpio/gpio132/value", "0\n"},
        {"/sys/class/gpio/gpio152/value", "0\n"},
        {"/sys/class/gpio/gpio200/value", "0\n"},
        {"/sys/class/gpio/gpio204/value", "1\n"},
        {"/sys/class/leds/record/brightness", "0\n"},
        {"/sys/class/leds/security/brightness", "0\n"},
        {"/sys/class/backlight/lcd0/brightness", "0\n"},
        {"/sys/class/input/input3/name", "bma250\n"},
        {"/sys/class/input/input3/enable", "0\n"},
        {"/sys/class/input/input3/delay", "200\n"},
        {"/sys/bus/iio/devices/iio:device0/in_voltage0_raw", "1000\n"},
        {"/sys/bus/iio/devices/iio:device0/in_voltage1_raw", "10\n"},
        {"/sys/bus/iio/devices/iio:device1/in_voltage0_raw", "1459\n"},
        {"/sys/bus/iio/devices/iio:device1/in_voltage2_raw", "1862\n"},
        {"/sys/bus/iio/devices/iio:device2/in_voltage0_raw", "956\n"},
        {"/sys/bus/iio/devices/iio:device2/in_voltage1_raw", "1246\n"},
        {"/sys/bus/iio/devices/iio:device2/in_voltage2_raw", "0\n"},
    };
    for (const auto& file : sysfs)
        ok = ok && writeIfMissing(root + QLatin1String(file.path), QByteArray(file.value));
    ok = ok && QDir().mkpath(root + QStringLiteral("/dev/input"));
    // The cameras' synthetic pictures follow the scene file, which starts
    // still: a parked camera sees nothing move until the scene is told to.
    ok = ok && writeIfMissing(root + QStringLiteral("/system/app/Ma/quenor.conf"), SimScene::configLines());
    ok = ok && writeIfMissing(root + QLatin1String(SimScene::kSceneFile), "still\n");
    if (!ok)
        *error = QStringLiteral("cannot write the board files under %1").arg(root);
    return ok;
}

} // namespace sim
