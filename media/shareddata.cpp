#include "media/shareddata.h"

#include "base/trace.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A recording name holds "<prefix>_<yyyymmdd>_<hhmmss>_<cameras>.avi"; the
// folders above it hold no "_".
quint64 recordingTime(const QString& path) {
    const QString digits = path.section(QLatin1Char('_'), 1, 1) + path.section(QLatin1Char('_'), 2, 2);
    return digits.toULongLong(nullptr, 10);
}

// The base name is the 21 characters before ".avi".
QString baseName(const QString& path) { return path.mid(path.length() - 25, 21); }

} // namespace

bool stringSort(const QString& a, const QString& b) { return recordingTime(a) < recordingTime(b); }

CSharedData::CSharedData()
    : nAdasFrameMode(0), nAdasCpuCost(0), bAdasUseGps(false), bAdasGpsSpeed(false), nAdasCollisionSens(0),
      nAdasLaneSens(0), nAdasFps(0), bAdasVanishLine(false), nAdasHorzAngle(0), nAdasVertAngle(0),
      nAdasCarCount(0), nAdasPlateCount(0), bScreenStopRec(false), nMotionThreshold(0), nMotionStateSize(0),
      fMotionWindowScale(0), fMotionWindowThreshold(0), fMotionShadowFactor(0), fMotionWeightFactor(0),
      fMotionWeightThreshold(0), nRoiX{}, nRoiY{}, nRoiW{}, nRoiH{}, fSpeed(0), m_nPlayIndex(-1) {}

// The order of stringSort, with each name's time read once rather than at
// every comparison: a full card holds thousands of recordings.
void CSharedData::RecFileSort() {
    if (m_RecFileList.size() < 2)
        return;
    std::vector<std::pair<quint64, QString>> keyed;
    keyed.reserve(size_t(m_RecFileList.size()));
    for (const QString& path : qAsConst(m_RecFileList))
        keyed.emplace_back(recordingTime(path), path);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int i = 0; i < m_RecFileList.size(); ++i)
        m_RecFileList[i] = std::move(keyed[size_t(i)].second);
}

// The index is set by the file list before a file is played; an index that
// does not name an entry gives an empty path rather than reading past the list.
QString CSharedData::GetCurrRecFilePath() {
    const QString path = m_RecFileList.value(m_nPlayIndex);
    cDebug(32, "GetCurrRecFilePath idx = %d, file path = %s", m_nPlayIndex, qPrintable(path));
    return path;
}

QString CSharedData::GetCurrRecFileName() {
    const QString path = m_RecFileList.value(m_nPlayIndex);
    return path.isEmpty() ? QString() : baseName(path);
}

QString CSharedData::GetRecFileName(int idx) {
    if (idx < 0 || idx >= m_RecFileList.size())
        return QString();
    return baseName(m_RecFileList.at(idx));
}

QString CSharedData::GetPrevRecFileName(bool bChangeIdx) {
    cDebug(32, "GetNextRecFilePath bChangeIdx (%d) file size = %d", int(bChangeIdx), m_RecFileList.size());
    if (m_RecFileList.isEmpty() || m_nPlayIndex <= 0)
        return QString();
    const int prev = m_nPlayIndex - 1;
    if (bChangeIdx)
        m_nPlayIndex = prev;
    return m_RecFileList.value(prev);
}

QString CSharedData::GetNextRecFilePath(bool bChangeIdx) {
    cDebug(32, "GetNextRecFilePath bChangeIdx (%d) file size = %d", int(bChangeIdx), m_RecFileList.size());
    const int next = m_nPlayIndex + 1;
    if (m_RecFileList.isEmpty() || next >= m_RecFileList.size())
        return QString();
    if (bChangeIdx)
        m_nPlayIndex = next;
    return m_RecFileList.value(next);
}
