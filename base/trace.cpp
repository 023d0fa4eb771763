#include "base/trace.h"

#include "base/boardroot.h"

#include <QFile>

#include <cstdarg>
#include <cstdio>

namespace {
constexpr int kMessageBufferSize = 512;
// The debug switch the application keeps (g_Log.bDebugMode), set once
// before main; without it nothing is printed.
bool* s_debugSwitch = nullptr;

bool debugOn() { return s_debugSwitch && *s_debugSwitch; }
}

void setTraceSwitch(bool* debugMode) { s_debugSwitch = debugMode; }

QByteArray traceLine(int color, const char* message) {
    QByteArray line;
    line.reserve(int(qstrlen(message)) + 20);
    line += "\033[";
    line += QByteArray::number(color);
    line += "m ";
    line += message;
    line += " \033[0m \r\n";
    return line;
}

void cDebug(int color, const char* fmt, ...) {
    if (!debugOn())
        return;
    char buffer[kMessageBufferSize] = {};
    va_list args;
    va_start(args, fmt);
    // vsnprintf never writes past the buffer and always terminates it, so an
    // over-long message is cut at 511 characters.
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    const QByteArray line = traceLine(color, buffer);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

void noMessageOutput(QtMsgType, const QMessageLogContext&, const QString&) {}

void InitDebugOutput() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool on = QFile::exists(boardroot::path(QStringLiteral("/mnt/extsd/AppDebugMode.dat")));
    if (s_debugSwitch)
        *s_debugSwitch = on;
    if (!on)
        qInstallMessageHandler(noMessageOutput);
}
