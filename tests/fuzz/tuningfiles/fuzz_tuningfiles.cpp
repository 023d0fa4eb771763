// The tuning files on the card (driver assistance, motion detection and the
// two region files), hand-edited into anything: each loads without fault,
// and the motion detector never gets a number that is not finite.
#include "adas/tuningfiles.h"
#include "config/settinginfo.h"
#include "media/shareddata.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString g_card;

const char* const kFiles[] = {"SetADAS.txt", "SetMotion.txt", "SetMotionROI_AccOn.txt",
                              "SetMotionROI_AccOff.txt"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QTemporaryDir root;
    if (!root.isValid())
        std::abort();
    qputenv("DASHCAM_ROOT", root.path().toLocal8Bit());
    g_card = root.path() + QStringLiteral("/mnt/extsd");
    QDir().mkpath(g_card);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // First byte: which file; the rest is its content.
    if (size < 1 || size > 65536)
        return 0;
    const int which = data[0] % 4;
    QFile f(g_card + QLatin1Char('/') + QLatin1String(kFiles[which]));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) != qint64(size - 1))
        std::abort();
    f.close();

    CSettingInfo s;
    switch (which) {
    case 0:
        if (!s.LoadFileADASSetup())
            std::abort();
        break;
    case 1: {
        // The motion values as the loader takes them, without handing them
        // to a media library that is not running here.
        QStringList lines;
        if (!tuning::readLines(QStringLiteral("/mnt/extsd/SetMotion.txt"), 7, &lines) || lines.size() > 7)
            std::abort();
        tuning::toInt(tuning::line(lines, 0));
        tuning::toInt(tuning::line(lines, 1));
        for (int i = 2; i < 7; ++i)
            if (!std::isfinite(tuning::toFloat(tuning::line(lines, i))))
                std::abort();
        break;
    }
    case 2:
        if (!s.LoadFileMotionROISetup_On())
            std::abort();
        break;
    case 3:
        if (!s.LoadFileMotionROISetup_Off())
            std::abort();
        break;
    }
    return 0;
}
