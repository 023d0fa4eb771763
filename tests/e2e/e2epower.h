#pragma once

#include "simharness.h"
#include "testroot.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// What the power and event scenarios share: a short-file media set-up, the
// setup file with the settings a scenario changes, and readers for what a
// driver and the launcher see (log records, sounds, messages, board state).
namespace e2epower {

// Small frames and short files keep the runs light; the behaviour is the
// board's.
inline QByteArray mediaConfig() {
    return "front-source = videotestsrc is-live=true pattern=black\n"
           "front-capture-resolution = 480p\n"
           "rear-capture-resolution = 480p\n"
           "front-fps = 15\n"
           "rear-fps = 15\n"
           "file-duration-secs = 4\n";
}

// The first-start setup file of the simulated board with some lines changed,
// given as ("Parking Record", "0").
inline QByteArray setupFile(const QList<QPair<QByteArray, QByteArray>>& changes) {
    QList<QByteArray> lines = defaultSetupFile("DC-2CH", "1.0", "1.0.0").split('\n');
    for (QByteArray& line : lines)
        for (const auto& change : changes)
            if (line.startsWith(change.first + ' '))
                line = line.left(line.indexOf(':') + 2) + change.second;
    return lines.join('\n');
}

inline SimHarness::Options options(bool accOff, const QList<QPair<QByteArray, QByteArray>>& settings = {}) {
    SimHarness::Options o;
    o.simBinary = QStringLiteral(DASHCAM_SIM_BINARY);
    o.appBinary = QStringLiteral(DASHCAM_BINARY);
    o.accOff = accOff;
    o.files << qMakePair(QStringLiteral("/system/app/Ma/quenor.conf"), mediaConfig());
    if (!settings.isEmpty())
        o.files << qMakePair(QStringLiteral("/mnt/extsd/setup.cfg"), setupFile(settings));
    return o;
}

// The log records of both system log files, oldest file first, as their
// six-character tags.
inline QStringList logTags(SimHarness& sim) {
    QStringList tags;
    for (const char* name : {"/mnt/extsd/system_info2.bin", "/mnt/extsd/system_info1.bin"}) {
        QFile file(sim.path(QLatin1String(name)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i)
            if (lines.at(i).size() == 26)
                tags << QString::fromLatin1(lines.at(i).left(6));
    }
    return tags;
}

// The words of a listing command ("sounds", "messages") after its "ok".
inline QStringList listed(SimHarness& sim, const char* verb) {
    QStringList words = sim.command(QLatin1String(verb)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.takeFirst() != QLatin1String("ok"))
        return {QStringLiteral("<error>")};
    return words;
}

inline QString state(SimHarness& sim) {
    return sim.command(QStringLiteral("state"));
}

inline QByteArray sysfs(SimHarness& sim, const char* path) {
    QFile file(sim.path(QLatin1String(path)));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("<missing>");
}

// Until the launcher channel is up and recording runs, both in the output
// from byte `from` on (a restarted application prints them again).
inline bool recording(SimHarness& sim, int from = 0) {
    return sim.waitForOutput("CMM_READY!!", 60000, from) &&
           sim.waitForOutput("startRecording success", 60000, from);
}

} // namespace e2epower
