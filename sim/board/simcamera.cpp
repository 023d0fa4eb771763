/*
 * Turns a video file or a test pattern into an H.264 stream file under the root, and writes the
 * configuration that makes this stream the front camera. setFront() chooses the source and
 * encode() runs GStreamer on it, then renames the result into place. useStream() only writes the
 * configuration, and inUse() recognises that by the stream's path in the text.
 * frontCameraCommand() relies on this check before it converts anything.
 */
#include "sim/board/simcamera.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

namespace sim {

namespace {

const char* const kConfig = "/system/app/Ma/quenor.conf";

// The encoder's end of every conversion: a raw H.264 stream that starts
// over cleanly when read again from its beginning.
QStringList encoderTail(const QString& out) {
    // The leading "!" links to the caller's last element, so a pipeline passed to encode() must
    // not end in one.
    return {QStringLiteral("!"),
            QStringLiteral("videoconvert"),
            QStringLiteral("!"),
            QStringLiteral("x264enc"),
            QStringLiteral("speed-preset=ultrafast"),
            QStringLiteral("key-int-max=30"),
            QStringLiteral("!"),
            QStringLiteral("video/x-h264,stream-format=byte-stream"),
            QStringLiteral("!"),
            QStringLiteral("filesink"),
            QStringLiteral("location=") + out};
}

// Replaces the lines of `keys` in the key/value file, adding those missing.
bool setKeys(const QString& path, const QList<QPair<QString, QString>>& keys) {
    QFile in(path);
    QStringList lines;
    // A file that cannot be opened counts as empty, so it is created with just these keys. Blank
    // lines are dropped.
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    in.close();
    for (const auto& kv : keys) {
        // Matches the whole key at the start of a line, with spaces allowed: "  front-source=x" is
        // replaced, "# front-source = x" stays. A key that occurs twice is replaced in both
        // places.
        const QRegularExpression re(QStringLiteral("^\\s*") + QRegularExpression::escape(kv.first) +
                                    QStringLiteral("\\s*="));
        const QString line = kv.first + QStringLiteral(" = ") + kv.second;
        bool found = false;
        for (QString& l : lines)
            if (re.match(l).hasMatch()) {
                l = line;
                found = true;
            }
        if (!found)
            lines << line;
    }
    // Written beside the original and renamed over it, so a reader opens either the old text or
    // the new.
    QFile out(path + QStringLiteral(".new"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    out.close();
    return ::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

// Relative to the root, and also the text inUse() looks for in the configuration.
const char* const SimCamera::kStream = "/run/front-camera.h264";

SimCamera::SimCamera(const QString& root) : m_root(root) {}

// Blocks the caller until the conversion ends, for up to two minutes.
bool SimCamera::encode(const QStringList& pipeline, QString* error) {
    const QString stream = m_root + QLatin1String(kStream);
    const QString part = stream + QStringLiteral(".new");
    QDir().mkpath(QFileInfo(stream).path());
    QProcess gst;
    // Error output joins the normal output, so readAll() below can quote GStreamer's own reason.
    gst.setProcessChannelMode(QProcess::MergedChannels);
    gst.start(QStringLiteral("gst-launch-1.0"),
              QStringList{QStringLiteral("-q")} + pipeline + encoderTail(part));
    // A missing or empty output file counts as failure even when the exit code is 0. After a
    // timeout the process still runs and must be ended before its partial file is removed; one
    // that failed to start skips the kill.
    if (!gst.waitForFinished(120000) || gst.exitStatus() != QProcess::NormalExit || gst.exitCode() != 0 ||
        QFileInfo(part).size() == 0) {
        if (gst.state() != QProcess::NotRunning) {
            gst.kill();
            gst.waitForFinished(5000);
        }
        *error = QStringLiteral("cannot convert the video: ") +
                 QString::fromUtf8(gst.readAll()).simplified().left(200);
        QFile::remove(part);
        return false;
    }
    // Whole, so that the library never reads half a stream.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(stream).constData()) != 0) {
        *error = QStringLiteral("cannot write %1").arg(stream);
        return false;
    }
    return true;
}

bool SimCamera::setFront(const QString& file, QString* error) {
    // 90 frames at 30 a second make a pattern of 3 seconds.
    if (file == QLatin1String("pattern"))
        return encode({QStringLiteral("videotestsrc"), QStringLiteral("pattern=smpte"),
                       QStringLiteral("num-buffers=90"), QStringLiteral("!"),
                       QStringLiteral("video/x-raw,width=1280,height=720,framerate=30/1")},
                      error);
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("no such video: %1").arg(file);
        return false;
    }
    // The name goes into a GStreamer description: only plain path characters.
    const QString path = info.absoluteFilePath();
    // Tested on the absolute path, so folder names count too: "/videos/my clip.mp4" is refused for
    // its space, which would split the description.
    if (!QRegularExpression(QStringLiteral("^[A-Za-z0-9_./+-]+$")).match(path).hasMatch()) {
        *error = QStringLiteral("the video's path may hold only letters, digits and _ . / + -");
        return false;
    }
    return encode({QStringLiteral("filesrc"), QStringLiteral("location=") + path, QStringLiteral("!"),
                   QStringLiteral("decodebin")},
                  error);
}

bool SimCamera::useStream(QString* error) {
    const QString stream = m_root + QLatin1String(kStream);
    // multifilesrc opens the file anew on each round, so a stream that encode() renames into place
    // shows from the next round on. clocksync holds the frames to their times, since a file would
    // otherwise be read as fast as it decodes.
    const QString front =
        QStringLiteral("multifilesrc location=") + stream +
        QStringLiteral(" loop=true caps=video/x-h264,stream-format=byte-stream ! h264parse ! "
                       "avdec_h264 max-threads=1 ! videorate ! clocksync");
    if (!setKeys(
            m_root + QLatin1String(kConfig),
            {{QStringLiteral("front-source"), front},
             {QStringLiteral("rear-source"), QStringLiteral("videotestsrc is-live=true pattern=pinwheel")},
             {QStringLiteral("adas-detector"), QStringLiteral("real")}})) {
        *error = QStringLiteral("cannot write %1").arg(m_root + QLatin1String(kConfig));
        return false;
    }
    return true;
}

// False as well when there is no configuration to read.
bool SimCamera::inUse() const {
    QFile in(m_root + QLatin1String(kConfig));
    return in.open(QIODevice::ReadOnly) && in.readAll().contains(QByteArray(kStream));
}

// Refused before the conversion, which could take long and would feed nothing.
QString frontCameraCommand(SimCamera& camera, const QString& file) {
    if (!camera.inUse())
        return QStringLiteral("error the front camera is not fed from a video (start with --front-camera)");
    QString error;
    return camera.setFront(file, &error) ? QStringLiteral("ok") : QStringLiteral("error ") + error;
}

} // namespace sim
