#pragma once

#include <QByteArray>
#include <QtGlobal>

class QMessageLogContext;
class QString;

// The colour trace printer. Prints nothing unless debug output was switched on
// at start (the switch given to setTraceSwitch, g_Log.bDebugMode); otherwise formats the message into a 512-byte
// buffer (at most 511 characters, longer ones are cut) and writes one whole
// line "\033[<colour>m <message> \033[0m \r\n" to standard output in a single
// call, so lines from different threads never mix.
void cDebug(int color, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The trace line cDebug writes for an already formatted message.
QByteArray traceLine(int color, const char* message);

// A Qt message handler that discards every message.
void noMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// Start-up of the trace output: makes standard output unbuffered, reads the
// debug switch /mnt/extsd/AppDebugMode.dat into the trace switch and, when it
// is off, silences Qt's own output as well.
void InitDebugOutput();

// The flag that switches the trace output on: the application's own state
// flag, handed over before main (app/globals.cpp), so that tracing needs
// nothing above this folder. Until it is given, nothing is printed.
void setTraceSwitch(bool* debugMode);
