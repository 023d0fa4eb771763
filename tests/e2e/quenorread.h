#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// quenor-read's standard output for the arguments, as a user runs it; its
// standard error in *err. QUENOR_READ_BINARY comes from the test's target.
inline QByteArray quenorRead(const QStringList& args, QByteArray* err = nullptr) {
    QProcess p;
    p.start(QStringLiteral(QUENOR_READ_BINARY), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qWarning("quenor-read %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
    if (err)
        *err = p.readAllStandardError();
    return p.readAllStandardOutput();
}
