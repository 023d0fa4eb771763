#pragma once

#include "timescale.h"

#include "base/commandqueue.h"
#include "board/system.h"

#include <QFile>
#include <QTest>

// Waits until every command the board queued (a reboot's after its pause
// too) has run; false when they have not within the bound.
inline bool commandsDone(CSystem& system = g_SystemFn) {
    CommandQueue* queue = system.Commands();
    return QTest::qWaitFor([queue] { return queue->isIdle(); }, int(timescale::scaledWait(10000)));
}

// A stand-in command that records its call as the recording stand-ins do,
// and then holds on until the file "release" appears in the board root (or
// 10 s have passed): a command that takes its time.
inline QByteArray slowCommand(const QString& root) {
    return QByteArray("#!/bin/sh\n"
                      "echo \"$(basename \"$0\") $*\" >> '") +
           QFile::encodeName(root) + "/run/commands.log'\n" + "i=0\nwhile [ ! -e '" + QFile::encodeName(root) +
           "/release' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\nexit 0\n";
}
