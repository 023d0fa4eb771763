#pragma once

#include <QString>

class CViewerWindow;

// `--grab OUTDIR FOLDER`: opens the card folder, plays its longest drive at
// the middle and saves pictures of the window (side by side, inset, the
// track) into OUTDIR, for the README. Returns the exit status.
int grabScreens(CViewerWindow& window, const QString& folder, const QString& outDir);
