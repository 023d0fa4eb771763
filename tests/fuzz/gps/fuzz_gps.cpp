// The GPS receiver's reader fed as the serial line delivers: the input's
// first byte chooses how the line cuts the rest (byte by byte, or in reads
// of that many bytes), and the bytes go through the application's reader and
// through the sentence assembly and parser it is built on. Whatever arrives,
// nothing is read out of bounds, no number converts with undefined
// behaviour, a held sentence never outgrows the longest sentence, and a fix
// only ever holds values in range.
#include "board/seriallistener.h"
#include "board/system.h"
#include "config/log.h"
#include "nmea.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

// A board root of its own, so that the reader never opens a device of the
// host, and the application object its timers need.
void setUp() {
    static QTemporaryDir* root = [] {
        auto* dir = new QTemporaryDir;
        qputenv("DASHCAM_ROOT", dir->path().toLocal8Bit());
        return dir;
    }();
    static int argc = 1;
    static char name[] = "fuzz_gps";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    (void)root;
    g_Log.bDebugMode = false;
    g_Log.bACC = true;
    g_Log.bGPSDevice = true;
    g_Log.bGPSFix = false;
    g_Log.bGPSTimeSync = false;
    g_SystemFn.bClockSet = false;
}

void checkFix(const quenor::nmea::Rmc& r) {
    check(r.status == 'A');
    check(r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31);
    check(r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59 && r.second >= 0 && r.second <= 60);
    check(r.lat >= -90 && r.lat <= 90 && r.lon >= -180 && r.lon <= 180);
    check(r.speedKnots >= 0 && r.speedKnots < 10000);
    check(r.courseDeg >= 0 && r.courseDeg < 360);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    setUp();
    const size_t cut = data[0] == 0 ? 1 : data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    CSerialListener reader;
    for (size_t at = 0; at < length; at += cut) {
        const size_t n = length - at < cut ? length - at : cut;
        reader.takeBytes(QByteArray(bytes + at, int(n)));
        check(reader.strSentence.size() <= int(quenor::nmea::kMaxSentence));
    }

    quenor::nmea::Assembler assembler;
    std::string sentence;
    for (size_t i = 0; i < length; ++i) {
        if (assembler.push(bytes[i], sentence)) {
            check(sentence.size() <= quenor::nmea::kMaxSentence);
            quenor::nmea::Rmc rmc;
            if (quenor::nmea::parseRmc(sentence, rmc) == quenor::nmea::RmcResult::Fix)
                checkFix(rmc);
        }
        check(assembler.partial().size() <= quenor::nmea::kMaxSentence);
    }
    return 0;
}
