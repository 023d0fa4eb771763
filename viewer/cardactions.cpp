/*
 * Protects and backs up recordings with file system calls, keeping no state between calls.
 * protectRecording() tries to give the file a second name and falls back to copyChecked();
 * backUpOne() uses the same copyChecked() when nothing lies at the target yet. Comparing rests on
 * digestOf(), a SHA-256 over the whole content. A failure comes back as false or an empty string
 * with a text in `error`, which is not touched on success.
 */
#include "cardactions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files are read in blocks of 1 MiB, so a long recording is never held in memory whole.
constexpr qint64 kBlock = 1 << 20;

bool isCardFolderName(const QString& name) {
    return name == QLatin1String("DRIVING") || name == QLatin1String("EVENT") || name == QLatin1String("PARKING");
}

// An empty result means a read failure and nothing else, since even a file without content has a
// 32-byte digest. The file is read from its start wherever its position was.
QByteArray digestOf(QFile& f, QString& error) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.seek(0)) {
        error = f.errorString();
        return {};
    }
    while (!f.atEnd()) {
        const QByteArray block = f.read(kBlock);
        if (block.isEmpty() && f.error() != QFileDevice::NoError) {
            error = f.errorString();
            return {};
        }
        hash.addData(block);
    }
    return hash.result();
}

// Call this straight after the failed call, before another one can change errno.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString cardFolderOf(const QString& recording) {
    const QFileInfo info(recording);
    QDir dir = info.absoluteDir();
    // Both /card/DRIVING/a.mp4 and /card/a.mp4 give /card. The folder names are compared with
    // case.
    if (isCardFolderName(dir.dirName()))
        dir.cdUp();
    return dir.absolutePath();
}

QString protectedName(const QString& fileName) {
    // The prefix is matched in either case and its four characters are replaced: rec_0001.mp4
    // becomes EVT_0001.mp4. REC_0001.mp4 and MDI_0001.mp4 therefore get the same name, and the
    // second to arrive is refused.
    if (fileName.startsWith(QLatin1String("REC_"), Qt::CaseInsensitive) ||
        fileName.startsWith(QLatin1String("MDI_"), Qt::CaseInsensitive))
        return QStringLiteral("EVT_") + fileName.mid(4);
    return fileName;
}

bool copyChecked(const QString& file, const QString& to, QString& error) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    // Created here, never through a link, never over a file that is there.
    const int fd = ::open(QFile::encodeName(to).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errnoText();
        return false;
    }
    QFile out;
    // `out` takes over the descriptor and closes it in out.close(). It is opened for reading too
    // because the copy is read back through it.
    out.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle);
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray block = in.read(kBlock);
        // An empty block counts as a failure only when the file reports an error, and a short
        // write counts as one too.
        ok = !(block.isEmpty() && in.error() != QFileDevice::NoError) && out.write(block) == block.size();
    }
    // flush() hands Qt's buffer to the system before fsync() asks for it to be put on the storage;
    // the other way round the last bytes could be left out.
    ok = ok && out.flush() && ::fsync(fd) == 0;
    if (!ok)
        error = out.error() != QFileDevice::NoError ? out.errorString() : in.errorString();
    if (ok) {
        QString readError;
        const QByteArray a = digestOf(in, readError), b = digestOf(out, readError);
        // Two failed reads would give two equal empty digests, so an empty one must not pass as a
        // match.
        ok = !a.isEmpty() && a == b;
        if (!ok)
            error = readError.isEmpty() ? QStringLiteral("the copy differs from the original") : readError;
    }
    out.close();
    // O_EXCL made sure that this call created the file, so the one removed here is not an older
    // file of that name.
    if (!ok)
        ::unlink(QFile::encodeName(to).constData());
    return ok;
}

QString protectRecording(const QString& recording, bool move, QString& error) {
    const QFileInfo info(recording);
    if (info.absoluteDir().dirName() == QLatin1String("EVENT"))
        return info.absoluteFilePath();
    const QString events = cardFolderOf(recording) + QStringLiteral("/EVENT");
    if (!QDir().mkpath(events)) {
        error = QStringLiteral("cannot make %1").arg(events);
        return {};
    }
    const QString to = events + QLatin1Char('/') + protectedName(info.fileName());
    const QByteArray from = QFile::encodeName(info.absoluteFilePath()), target = QFile::encodeName(to);
    if (move) {
        // A new name for the same file where the card allows it, never over another.
        if (::link(from.constData(), target.constData()) == 0) {
            // Between the two calls the file has both names. If the old one cannot be taken away
            // the new one is, which leaves the recording where it was.
            if (::unlink(from.constData()) != 0) {
                // The text is taken first because the next unlink() may change errno.
                error = errnoText();
                ::unlink(target.constData());
                return {};
            }
            return to;
        }
        // Other errors, such as a file system without hard links, go on to the copy.
        if (errno == EEXIST) {
            error = QStringLiteral("%1 exists already").arg(to);
            return {};
        }
    }
    if (!copyChecked(recording, to, error))
        return {};
    // The original is removed only after the copy has compared equal.
    if (move && ::unlink(from.constData()) != 0) {
        error = errnoText();
        return {};
    }
    return to;
}

QString backupPathOf(const QString& recording, const QString& folder) {
    const QFileInfo info(recording);
    const QString sub = info.absoluteDir().dirName();
    // With the folder /b, /card/EVENT/x.mp4 goes to /b/EVENT/x.mp4 and /home/x.mp4 goes to
    // /b/x.mp4.
    return isCardFolderName(sub) ? folder + QLatin1Char('/') + sub + QLatin1Char('/') + info.fileName()
                                 : folder + QLatin1Char('/') + info.fileName();
}

bool backUpOne(const QString& file, const QString& folder, QString& error) {
    const QString to = backupPathOf(file, folder);
    if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
        error = QStringLiteral("cannot make %1").arg(QFileInfo(to).absolutePath());
        return false;
    }
    const QFileInfo there(to);
    // exists() follows links and is false for one that leads nowhere, so links are asked for
    // separately. No link is accepted as a backup.
    if (there.exists() || there.isSymLink()) {
        // Backed up before: kept when it is the same, reported when it is not.
        QFile a(file), b(to);
        QString readError;
        // The sizes are compared first, which spares reading files of different length. The check
        // of readError keeps two failed reads, with equal empty digests, from counting as the same
        // content.
        if (!there.isSymLink() && there.isFile() && a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) &&
            a.size() == b.size() && digestOf(a, readError) == digestOf(b, readError) && readError.isEmpty())
            return true;
        error = QStringLiteral("%1 exists already and differs").arg(to);
        return false;
    }
    return copyChecked(file, to, error);
}
