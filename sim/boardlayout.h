#pragma once

#include <QString>

// Lays out a simulated board under a root folder: the SD card, the board's
// flash, the firmware's version file and the stand-in commands that record
// their calls instead of touching the host.
namespace sim {

struct BoardLayoutOptions {
    QString swVersion = QStringLiteral("1.0.0");
    QString revision = QStringLiteral("1.0");
    QString hwVersion = QStringLiteral("1.0");
    QString product = QStringLiteral("DC-2CH");
    QString extra = QStringLiteral("SIM");
};

// Creates every folder and file of the simulated board that is missing;
// existing files (a card from an earlier run) are kept. Returns false with a
// message in *error when the root cannot be written.
bool layOutBoard(const QString& root, const BoardLayoutOptions& options, QString* error);

// The script of a stand-in command: appends its name and arguments, one line
// "name args", to run/commands.log under the root, and succeeds.
QByteArray recordingCommand(const QString& root);

} // namespace sim
