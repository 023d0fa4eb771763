// The tuning files on the card: twelve driver-assistance values, seven
// motion-detection values and the motion regions for ACC on and off. Each is
// a few lines of decimal text; a missing line or one that is not a number
// reads as 0.
#include "adas/tuningfiles.h"

#include "base/boardroot.h"
#include "base/trace.h"
#include "config/cardfile.h"
#include "config/cardpath.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace {

// Loads the tuning files from the card into the shared data, falling back to built-in values when
// a file is missing. Each loader checks that its file exists, reads its lines through
// tuning::readLines and converts them by position, so the line order is the file format.
// Driver-assistance values and regions are only stored here, for the controller to pass on later;
// motion values go to the library at once through SetMotionDetect. The loaders return true only
// when the file was read.
const char* const kAdasSetupFile = "/mnt/extsd/SetADAS.txt";
const char* const kMotionSetupFile = "/mnt/extsd/SetMotion.txt";
const char* const kRoiAccOnFile = "/mnt/extsd/SetMotionROI_AccOn.txt";
const char* const kRoiAccOffFile = "/mnt/extsd/SetMotionROI_AccOff.txt";

// These files are a few short lines; more than this is not one of them.
constexpr qint64 kMaxTuningBytes = 4096;

// Used when the setup file is missing or cannot be opened. It leaves m_bADASFileLoaded alone, so
// the frame mode set here does not by itself override the one the controller works out.
void setAdasDefaults() {
    CSharedData& s = g_ShData;
    s.nAdasFrameMode = 1;
    s.nAdasCpuCost = 0;
    // With these two flags the library gets its speed through the G-sensor call, while the speed
    // itself still comes from the GPS receiver.
    s.bAdasUseGps = false;
    s.bAdasGpsSpeed = true;
    s.nAdasCollisionSens = 0;
    s.nAdasLaneSens = 0;
    s.nAdasFps = 30;
    s.bAdasVanishLine = true;
    // The view angles depend on the front camera's resolution, so g_Log.bFrontHD must be set
    // before this runs.
    s.nAdasHorzAngle = g_Log.bFrontHD ? 100 : 111;
    s.nAdasVertAngle = g_Log.bFrontHD ? 52 : 58;
    // Equals kAdasCarRecords, the number of vehicles a report can carry to the live view.
    s.nAdasCarCount = 5;
    s.nAdasPlateCount = 0;
}

// Region slots 0 (front, ACC on), 1 (front, ACC off) and 2 (rear, ACC off)
// as the board comes, by front camera resolution.
void setDefaultRegion(int slot) {
    // Each row is x, y, width and height in camera pixels. The regions reach the bottom of the
    // picture: 450 + 270 = 720 for HD and 675 + 405 = 1080 for full HD. The rear row is the same
    // in both tables because only the front resolution differs.
    static const int hd[3][4] = {{480, 450, 320, 270}, {0, 190, 1280, 530}, {0, 180, 1080, 540}};
    static const int fhd[3][4] = {{720, 675, 480, 405}, {0, 270, 1920, 810}, {0, 180, 1080, 540}};
    const int(&r)[4] = g_Log.bFrontHD ? hd[slot] : fhd[slot];
    g_ShData.nRoiX[slot] = r[0];
    g_ShData.nRoiY[slot] = r[1];
    g_ShData.nRoiW[slot] = r[2];
    g_ShData.nRoiH[slot] = r[3];
}

// Takes four lines from index first on, in the order x, y, width, height. A missing or unreadable
// line becomes 0, and no value is checked against the picture size.
void setRegion(int slot, const QStringList& lines, int first) {
    g_ShData.nRoiX[slot] = tuning::toInt(tuning::line(lines, first));
    g_ShData.nRoiY[slot] = tuning::toInt(tuning::line(lines, first + 1));
    g_ShData.nRoiW[slot] = tuning::toInt(tuning::line(lines, first + 2));
    g_ShData.nRoiH[slot] = tuning::toInt(tuning::line(lines, first + 3));
}

void traceRegion(int slot) {
    cDebug(32, "Motion ROI X        : %d", g_ShData.nRoiX[slot]);
    cDebug(32, "Motion ROI Y        : %d", g_ShData.nRoiY[slot]);
    cDebug(32, "Motion ROI Width    : %d", g_ShData.nRoiW[slot]);
    cDebug(32, "Motion ROI Height   : %d", g_ShData.nRoiH[slot]);
}

} // namespace

namespace tuning {

// On failure the caller's list is left as it was; it is cleared only once the file is open.
bool readLines(const QString& systemPath, int count, QStringList* lines) {
    QFile file(boardroot::path(systemPath));
    if (!cardpath::open(&file, QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The read is capped, so an oversized file costs little memory. A line that crosses the limit
    // is cut there.
    const QByteArray text = file.read(kMaxTuningBytes);
    file.close();
    lines->clear();
    const QList<QByteArray> all = text.split('\n');
    // The loop stops at the shorter of count and the lines present. A final line break yields one
    // more, empty line: "1\n2\n" splits into three.
    for (int i = 0; i < count && i < all.size(); ++i)
        lines->append(QString::fromLatin1(all.at(i)));
    return true;
}

QString line(const QStringList& lines, int index) {
    // QStringList::value returns an empty string for an index out of range, where at() must not be
    // called. The converters turn that into 0, so short files need no check of their own.
    return lines.value(index);
}

int toInt(const QString& text) {
    return cardfile::toDecimal(text);
}

float toFloat(const QString& text) {
    // Digits with an optional fraction; no exponent, infinity or NaN, which
    // the detector must never get from a hand-edited file.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    // Trimming comes first because the pattern is anchored at both ends. "1.", ".5" and "-0.25"
    // pass; "1e3" and "1,5" give 0.
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return 0.f;
    // Digits enough to pass the largest float read as infinity.
    bool ok = false;
    const float value = t.toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.f;
}

} // namespace tuning

bool CSettingInfo::LoadFileADASSetup() {
    const QString path = QLatin1String(kAdasSetupFile);
    // Testing for the file first only gives a missing file its own trace; both failures end with
    // the same defaults.
    if (!QFile::exists(boardroot::path(path))) {
        setAdasDefaults();
        cDebug(31, "/mnt/extsd/SetADAS.txt file not found.");
        return false;
    }
    QStringList lines;
    if (!tuning::readLines(path, 12, &lines)) {
        setAdasDefaults();
        cDebug(31, "LoadFileADASSetup() Open error");
        return false;
    }
    // From here the file's frame mode rules: SetAdasEnabled uses nAdasFrameMode and SetADASMode no
    // longer switches. The flag depends on the file being read, not on what it holds, so an empty
    // file also sets it and reads as all zeros.
    m_bADASFileLoaded = true;
    CSharedData& s = g_ShData;
    int v[12];
    // All twelve entries are filled even from a shorter file, so no element of v is used unset.
    for (int i = 0; i < 12; ++i)
        v[i] = tuning::toInt(tuning::line(lines, i));
    s.nAdasFrameMode = v[0];
    s.nAdasCpuCost = v[1];
    // Any value but 0 switches a flag on. A third line of "1" selects GPS as the speed source;
    // "0", "yes" or no line selects the G-sensor.
    s.bAdasUseGps = v[2] != 0;
    s.bAdasGpsSpeed = v[3] != 0;
    s.nAdasCollisionSens = v[4];
    s.nAdasLaneSens = v[5];
    s.nAdasFps = v[6];
    s.bAdasVanishLine = v[7] != 0;
    s.nAdasHorzAngle = v[8];
    s.nAdasVertAngle = v[9];
    s.nAdasCarCount = v[10];
    s.nAdasPlateCount = v[11];

    cDebug(32, "=============ADAS FileSetup( Txt setting )=========");
    cDebug(32, "previewSetAdasFrameMode                 : %d", s.nAdasFrameMode);
    cDebug(32, "previewSetAdasFrameCpuCostLevel         : %d", s.nAdasCpuCost);
    cDebug(32, "Gps/Gsensor                             : %d", int(s.bAdasUseGps));
    cDebug(32, "Gps speed / 60km                        : %d", int(s.bAdasGpsSpeed));
    cDebug(32, "adas-collision-avoidance-sensitivity    : %d", s.nAdasCollisionSens);
    cDebug(32, "adas-lane-departure-sensitivity         : %d", s.nAdasLaneSens);
    cDebug(32, "adas-fps                                : %d", s.nAdasFps);
    cDebug(32, "previewSetAdasVanishLine                : %d", int(s.bAdasVanishLine));
    cDebug(32, "adas-default-horz-view-angle            : %d", s.nAdasHorzAngle);
    cDebug(32, "adas-default-vert-view-angle            : %d", s.nAdasVertAngle);
    cDebug(32, "Car Count                               : %d", s.nAdasCarCount);
    cDebug(32, "Plate Count                             : %d", s.nAdasPlateCount);
    cDebug(32, "===================================================");
    return true;
}

bool CSettingInfo::LoadFileMotionSetup() {
    const QString path = QLatin1String(kMotionSetupFile);
    if (!QFile::exists(boardroot::path(path))) {
        CQuenorCalls& q = g_Quenor.Calls();
        // Without a file only the threshold is set; the other detector values stay as the library
        // has them. It is read back from the front camera to show in the trace what was taken.
        q.previewSetMotionDetectThreshold(g_Quenor.m_Preview, 100);
        int value = 0;
        const int err = q.previewGetMotionDetectThreshold(g_Quenor.m_Preview, 0, value);
        cDebug(32, "previewGetMotionDetectThreshold ERR=%d, Value=%d", err, value);
        cDebug(31, "/mnt/extsd/SetMotion.txt file not found.");
        return false;
    }
    QStringList lines;
    // A file that exists but cannot be opened changes neither the shared values nor the detector.
    if (!tuning::readLines(path, 7, &lines)) {
        cDebug(31, "LoadFileMotionSetup() Open error");
        return false;
    }
    CSharedData& s = g_ShData;
    // Two whole numbers come first, then five fractions. A fraction on one of the first two lines
    // is not a whole number and reads as 0.
    s.nMotionThreshold = tuning::toInt(tuning::line(lines, 0));
    s.nMotionStateSize = tuning::toInt(tuning::line(lines, 1));
    s.fMotionWindowScale = tuning::toFloat(tuning::line(lines, 2));
    s.fMotionWindowThreshold = tuning::toFloat(tuning::line(lines, 3));
    s.fMotionShadowFactor = tuning::toFloat(tuning::line(lines, 4));
    s.fMotionWeightFactor = tuning::toFloat(tuning::line(lines, 5));
    s.fMotionWeightThreshold = tuning::toFloat(tuning::line(lines, 6));

    cDebug(32, "=============MotionFileSetup( Txt setting )=========");
    cDebug(32, "MotionDetectThreshold        : %d", s.nMotionThreshold);
    cDebug(32, "MotionDetectStateSize        : %d", s.nMotionStateSize);
    cDebug(32, "MotionDetectWindowScale      : %f", double(s.fMotionWindowScale));
    cDebug(32, "MotionDetectWindowFactor     : %f", double(s.fMotionWindowThreshold));
    cDebug(32, "MotionDetectShadowFactor     : %f", double(s.fMotionShadowFactor));
    cDebug(32, "MotionDetectWeightFactor     : %f", double(s.fMotionWeightFactor));
    cDebug(32, "MotionDetectWeightThreshold  : %f", double(s.fMotionWeightThreshold));
    cDebug(32, "=====================================");
    // The values take effect at once. SetMotionDetect switches detection off meanwhile and ends
    // with it enabled for all cameras, whatever m_bMotionDetect says.
    g_Quenor.SetMotionDetect(s.nMotionThreshold, s.nMotionStateSize, s.fMotionWindowScale,
                             s.fMotionWindowThreshold, s.fMotionShadowFactor, s.fMotionWeightFactor,
                             s.fMotionWeightThreshold);
    return true;
}

bool CSettingInfo::LoadFileMotionROISetup_On() {
    const QString path = QLatin1String(kRoiAccOnFile);
    if (!QFile::exists(boardroot::path(path))) {
        cDebug(31, "/mnt/extsd/SetMotionROI_AccOn.txt file not found.");
        // Only a missing file brings the default region. When opening fails below, slot 0 keeps
        // what it held.
        setDefaultRegion(0);
        return false;
    }
    QStringList lines;
    if (!tuning::readLines(path, 7, &lines)) {
        cDebug(31, "LoadFileMotionROISetup() Open error");
        return false;
    }
    // This only stores the region; it reaches the library at the next SetMotionROI with ACC on.
    setRegion(0, lines, 0);
    cDebug(32, "=============ACC On ( ROI )=========");
    traceRegion(0);
    cDebug(32, "=====================================");
    return true;
}

bool CSettingInfo::LoadFileMotionROISetup_Off() {
    const QString path = QLatin1String(kRoiAccOffFile);
    if (!QFile::exists(boardroot::path(path))) {
        cDebug(31, "/mnt/extsd/SetMotionROI_AccOff.txt file not found.");
        // Both slots get defaults together, since one file describes the front and the rear
        // region.
        setDefaultRegion(1);
        setDefaultRegion(2);
        return false;
    }
    QStringList lines;
    if (!tuning::readLines(path, 8, &lines)) {
        cDebug(31, "LoadFileMotionROISetup() Open error");
        return false;
    }
    setRegion(1, lines, 0);
    setRegion(2, lines, 4);
    cDebug(32, "=============ACC ( ROI )=========");
    cDebug(32, "Front-->>");
    traceRegion(1);
    cDebug(32, "Rear-->>");
    traceRegion(2);
    cDebug(32, "=====================================");
    return true;
}
