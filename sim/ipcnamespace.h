#pragma once

#include <QString>

namespace sim {

// Moves this process (and the children it starts later) into a System V IPC
// namespace of its own, so shared-memory keys of side-by-side runs never meet.
// Needs privileges or unprivileged user namespaces; call before any thread is
// started. Returns false with the reason when the machine allows neither.
bool enterOwnIpcNamespace(QString* reason);

} // namespace sim
