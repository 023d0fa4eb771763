// The setup file on the card, hand-edited into anything: loading it never
// fails on its bytes, and a file that loaded is written back so that loading
// what was written gives the same lines and the same settings.
#include "config/settinginfo.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const kSetup = "/mnt/extsd/setup.cfg";
QString g_card;

QStringList settings(const CSettingInfo& s) {
    QStringList out{s.m_strProductName, s.m_strHWVersion, s.m_strSWVersion};
    for (int n : {s.m_nAccTriggerLevel, s.m_nVideoQuality, s.m_nRecAudio, s.m_nSpkVolume, s.m_nVideo_Channel,
                  s.m_nCarBatteryVolt, s.m_nCutOffVolt, s.m_nPowerOffTimer, s.m_nLCDOffTime,
                  s.m_nSDAllocation, s.m_nADASSensitivity, s.m_nADASLaneAlram, int(s.m_bFCWS), int(s.m_bFVSA),
                  int(s.m_bNightVision), int(s.m_bParkingRecord)})
        out << QString::number(n);
    return out;
}

// Stops at the first difference between what was loaded and what loading
// the written file gave, saying which.
void report(const char* what, const QStringList& loaded, const QStringList& again) {
    for (int i = 0; i < std::max(loaded.size(), again.size()); ++i) {
        if (loaded.value(i) == again.value(i) && i < loaded.size() && i < again.size())
            continue;
        std::fprintf(stderr, "%s %d: loaded \"%s\", read back \"%s\"\n", what, i,
                     loaded.value(i).toUtf8().toPercentEncoding(" ").constData(),
                     again.value(i).toUtf8().toPercentEncoding(" ").constData());
        std::abort();
    }
}

void writeCard(const QByteArray& bytes) {
    QFile f(g_card + QStringLiteral("/setup.cfg"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A board root of the program's own, before anything resolves a path.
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
    if (size > 65536)
        return 0;
    QFile::remove(g_card + QStringLiteral("/setup_bak.cfg"));
    writeCard(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    CSettingInfo first;
    first.m_strSetupFile = QLatin1String(kSetup);
    if (!first.LoadFileSetup())
        return 0;
    first.SaveAlltoFile();

    CSettingInfo second;
    second.m_strSetupFile = QLatin1String(kSetup);
    if (!second.LoadFileSetup())
        std::abort();
    report("line", first.m_SetupLines, second.m_SetupLines);
    report("setting", settings(first), settings(second));
    return 0;
}
