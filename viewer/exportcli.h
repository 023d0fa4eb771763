#pragma once

#include <QStringList>

// `--export-mp4 FILE --from SECONDS --to SECONDS --out OUT.mp4 [--front-only]`:
// copies the span without a window. Returns the exit status (0 done, 1 the
// file or span could not be exported, 2 wrong arguments) and writes one line
// on standard error when it fails. `handled` is false when the arguments ask
// for no export.
int runExportCommand(const QStringList& arguments, bool& handled);
