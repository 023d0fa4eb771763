/*
 * Turns file names and what quenor reads from each file into RecordingEntry values, sorts them and
 * groups them into drives. scanFolder gathers paths and hands them to describeFiles, which
 * describes each file and sorts the result newest first. A walk of a file's chunks can later
 * refine its entry through applyWalk. driveOf chains neighbours by start time and length, so a
 * length corrected by the walk can change which files join. Its answer holds indices into the list
 * it was given, which a later sort makes stale.
 */
#include "recordings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include <quenor/reader.h>

namespace {

// Two files of one drive: the next begins where the last ended, give or take
// the time the recorder needs at a cut and the whole seconds of the names.
constexpr double kDriveGapSecs = 3.0;

} // namespace

// The three outputs are written together after the last check, so a false return leaves them as
// they were. The date has to exist, not just match: EVT_20240131_235959_2.avi gives Event,
// 23:59:59 on 31 January 2024 and 2 cameras, while 20240231 has its eight digits but fails
// isValid().
bool parseRecordingName(const QString& fileName, RecordingKind& kind, QDateTime& start, int& cameras) {
    static const QRegularExpression re(QStringLiteral("^(REC|EVT|MDI)_(\\d{8})_(\\d{6})_([12])\\.avi$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch())
        return false;
    const QDateTime t =
        QDateTime::fromString(m.captured(2) + m.captured(3), QStringLiteral("yyyyMMddHHmmss"));
    if (!t.isValid())
        return false;
    const QString prefix = m.captured(1).toUpper();
    kind = prefix == QLatin1String("REC")   ? RecordingKind::Continuous
           : prefix == QLatin1String("EVT") ? RecordingKind::Event
                                            : RecordingKind::Parking;
    start = t;
    cameras = m.captured(4).toInt();
    return true;
}

RecordingEntry describeRecording(const QString& path) {
    RecordingEntry e;
    e.path = path;
    const QFileInfo info(path);
    int namedCameras = 0;
    if (!parseRecordingName(info.fileName(), e.kind, e.start, namedCameras)) {
        e.kind = RecordingKind::Other;
        e.start = info.lastModified();
    }
    // The camera count comes from this summary; the one in the name is read and dropped.
    const quenor::files::Summary s = quenor::files::summarize(path.toStdString());
    e.durationSecs = e.headerSecs = s.durationSecs;
    e.cameras = s.cameras;
    e.sound = s.sound;
    e.repaired = s.repaired;
    e.unfinished = s.unfinished;
    e.fault = QString::fromStdString(s.error);
    return e;
}

void applyWalk(RecordingEntry& e, const quenor::files::ChunkIndex& walk) {
    using State = quenor::files::ChunkIndex::State;
    e.frontSecs = walk.videoSecs[0];
    e.rearSecs = walk.videoSecs[1];
    e.damagedBytes = walk.damagedBytes;
    // Keeps the earlier length before durationSecs may be replaced below.
    if (e.headerSecs <= 0)
        e.headerSecs = e.durationSecs;
    switch (walk.state) {
    case State::Whole:
        e.integrity = Integrity::Whole;
        break;
    case State::Unfinished:
        e.integrity = Integrity::Unfinished;
        break;
    case State::Truncated:
        e.integrity = Integrity::Truncated;
        break;
    case State::Damaged:
        e.integrity = Integrity::Damaged;
        break;
    case State::Unreadable:
        e.integrity = Integrity::Damaged;
        if (e.fault.isEmpty())
            e.fault = QString::fromStdString(walk.error);
        // An unreadable file keeps the length it had.
        return;
    }
    // The front camera's length wins; lengthSecs() stands in when the walk found no front
    // pictures.
    if (walk.needed())
        e.durationSecs = walk.videoSecs[0] > 0 ? walk.videoSecs[0] : walk.lengthSecs();
}

void sortNewestFirst(QVector<RecordingEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const RecordingEntry& a, const RecordingEntry& b) {
        // Equal start times fall back to the path, so the order of the input does not show.
        return a.start != b.start ? a.start > b.start : a.path < b.path;
    });
}

QVector<RecordingEntry> describeFiles(const QStringList& paths) {
    QVector<RecordingEntry> entries;
    entries.reserve(paths.size());
    for (const QString& p : paths)
        entries.push_back(describeRecording(p));
    sortNewestFirst(entries);
    return entries;
}

QVector<RecordingEntry> scanFolder(const QString& folder) {
    QStringList folders;
    const QDir dir(folder);
    for (const char* sub : {"DRIVING", "EVENT", "PARKING"})
        if (dir.exists(QLatin1String(sub)))
            folders << dir.filePath(QLatin1String(sub));
    // One of the three folders is enough to leave files lying beside it unlisted.
    if (folders.isEmpty())
        folders << folder;
    QStringList paths;
    for (const QString& f : folders) {
        // Hidden names are files still being written or repaired.
        const QFileInfoList files = QDir(f).entryInfoList({QStringLiteral("*.avi"), QStringLiteral("*.AVI")},
                                                          QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& i : files)
            paths << i.filePath();
    }
    return describeFiles(paths);
}

QVector<int> driveOf(const QVector<RecordingEntry>& entries, int index) {
    if (index < 0 || index >= entries.size())
        return {};
    if (entries[index].kind != RecordingKind::Continuous || !entries[index].playable())
        return {index};
    QVector<int> continuous;
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].kind == RecordingKind::Continuous && entries[i].playable())
            continuous.push_back(i);
    std::sort(continuous.begin(), continuous.end(),
              [&](int a, int b) { return entries[a].start < entries[b].start; });
    const int at = int(continuous.indexOf(index));
    // The gap is the later start minus the earlier file's end. A 60 s file started at 12:00:00 is
    // followed by one at 12:01:02 (gap 2) but not by one at 12:01:03 (gap 3); an overlap of under
    // 3 s passes too.
    auto follows = [&](int earlier, int later) {
        const RecordingEntry& a = entries[earlier];
        const double gap = double(a.start.msecsTo(entries[later].start)) / 1000.0 - a.durationSecs;
        return gap > -kDriveGapSecs && gap < kDriveGapSecs;
    };
    int first = at, last = at;
    // Grows both ways from the file asked for until two neighbours do not join.
    while (first > 0 && follows(continuous[first - 1], continuous[first]))
        --first;
    while (last + 1 < continuous.size() && follows(continuous[last], continuous[last + 1]))
        ++last;
    return continuous.mid(first, last - first + 1);
}
