/*
 * Moves the process into its own IPC namespace and points TMPDIR at a fresh folder, keeping the
 * first error in a file-level string for the static getters. The folder is made even when the
 * namespace step failed.
 */
#include "isolation.h"

#include "sim/ipcnamespace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace {
QString g_failure;
QString g_folder;
} // namespace

LauncherIsolation::LauncherIsolation() {
    QString reason;
    if (!sim::enterOwnIpcNamespace(&reason))
        g_failure = QStringLiteral("no IPC namespace of our own: %1").arg(reason);

    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/launchertest-XXXXXX";
    // mkdtemp() replaces the X's in place, so pattern holds the real folder name from here on.
    if (::mkdtemp(pattern.data())) {
        m_folder = QFile::decodeName(pattern);
        qputenv("TMPDIR", pattern);
        g_folder = m_folder;
    } else if (g_failure.isEmpty()) {
        g_failure = QStringLiteral("cannot create a socket folder");
    }
}

LauncherIsolation::~LauncherIsolation() {
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QString LauncherIsolation::failure() {
    return g_failure;
}
QString LauncherIsolation::socketFolder() {
    return g_folder;
}
