/*
 * Turns a command line into one MP4 export without any widgets. The arguments are claimed only if
 * --export-mp4 is among them; otherwise the caller carries on as if nothing was asked. Parsing
 * goes left to right, then the collected values are checked together and handed to the reader
 * library, whose error text is printed through fail().
 */
#include "exportcli.h"

#include <QCoreApplication>
#include <cstdio>

#include <quenor/reader.h>

namespace {

void fail(const QString& line) {
    std::fprintf(stderr, "dashcam-viewer: %s\n", line.toLocal8Bit().constData());
}

} // namespace

int runExportCommand(const QStringList& arguments, bool& handled) {
    handled = arguments.contains(QStringLiteral("--export-mp4"));
    if (!handled)
        return 0;
    QString file, out;
    double from = -1, to = -1;
    bool frontOnly = false;
    // Index 0 is the program's own name. A branch that takes a value consumes it with ++i, so an
    // option standing last has no value and falls through to the final else.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool number = true;
        if (a == QLatin1String("--export-mp4") && hasValue)
            file = arguments[++i];
        else if (a == QLatin1String("--out") && hasValue)
            out = arguments[++i];
        else if (a == QLatin1String("--from") && hasValue)
            from = arguments[++i].toDouble(&number);
        else if (a == QLatin1String("--to") && hasValue)
            to = arguments[++i].toDouble(&number);
        else if (a == QLatin1String("--front-only"))
            frontOnly = true;
        else {
            fail(QStringLiteral("unknown or incomplete argument %1 (usage: --export-mp4 FILE --from SECONDS "
                                "--to SECONDS --out OUT.mp4 [--front-only])")
                     .arg(a));
            return 2;
        }
        // By now i points at the value while a still refers to the option's name, so the message
        // can show both.
        if (!number) {
            fail(QStringLiteral("%1 takes a number of seconds, not %2").arg(a, arguments[i]));
            return 2;
        }
    }
    // The starting -1 doubles as "not given": --from 0 passes, while a missing or negative time is
    // refused.
    if (file.isEmpty() || out.isEmpty() || from < 0 || to < 0) {
        fail(QStringLiteral(
            "usage: --export-mp4 FILE --from SECONDS --to SECONDS --out OUT.mp4 [--front-only]"));
        return 2;
    }
    quenor::files::Mp4Span span;
    span.fromSecs = from;
    span.toSecs = to;
    span.rear = !frontOnly;
    std::string error;
    if (!quenor::files::exportMp4(file.toStdString(), span, out.toStdString(), error)) {
        fail(QString::fromStdString(error));
        return 1;
    }
    return 0;
}
