#include "base/boardroot.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace boardroot {

const QString& root() {
    static const QString value = [] {
        QString r = QString::fromLocal8Bit(qgetenv("DASHCAM_ROOT"));
        while (r.endsWith(QLatin1Char('/')))
            r.chop(1);
        return r;
    }();
    return value;
}

QString path(const QString& systemPath) {
    if (root().isEmpty() || !systemPath.startsWith(QLatin1Char('/')))
        return systemPath;
    return root() + systemPath;
}

QByteArray nativePath(const QString& systemPath) {
    return path(systemPath).toLocal8Bit();
}

namespace {

QString resolveProgram(const QString& program) {
    if (program.startsWith(QLatin1Char('/')))
        return path(program);
    if (root().isEmpty())
        return program; // found on the board's PATH by posix_spawnp
    for (const char* dir : {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/"}) {
        const QString candidate = path(QLatin1String(dir) + program);
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return QString();
}

} // namespace

bool resolve(const QString& commandLine, QString& program, QStringList& arguments) {
    const QStringList words = commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    program = resolveProgram(words.first());
    arguments = words.mid(1);
    return !program.isEmpty();
}

int run(const QString& commandLine) {
    QString program;
    QStringList arguments;
    if (!resolve(commandLine, program, arguments))
        return -1;

    std::vector<QByteArray> storage;
    storage.reserve(size_t(arguments.size()) + 1);
    storage.push_back(program.toLocal8Bit());
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const bool searchPath = !program.contains(QLatin1Char('/'));
    const int rc = searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                              : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace boardroot
