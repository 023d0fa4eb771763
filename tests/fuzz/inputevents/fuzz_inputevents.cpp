// The G-sensor reader on its event device: any bytes, arriving in pieces
// cut anywhere (a pipe stands for the device), read the way the socket
// notifier reads them, with the ignition on or off.
#include "board/eventhandler.h"
#include "config/log.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // First byte: ignition (bit 7) and how many of the next bytes are piece
    // sizes (bits 0-6); the rest is what the device delivers.
    if (size < 1 || size > 16384)
        return 0;
    g_Log.bACC = (data[0] & 0x80) != 0;
    const size_t cutCount = std::min<size_t>(data[0] & 0x7f, size - 1);
    const uint8_t* cuts = data + 1;
    const uint8_t* stream = data + 1 + cutCount;
    const size_t streamSize = size - 1 - cutCount;

    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        std::abort();
    CEventHandler handler;
    handler.nEvtFd = fds[0];
    size_t at = 0;
    for (size_t i = 0; at < streamSize; ++i) {
        const size_t piece =
            std::min(streamSize - at, i < cutCount ? size_t(1 + cuts[i] % 200) : streamSize - at);
        if (write(fds[1], stream + at, piece) != ssize_t(piece))
            std::abort();
        at += piece;
        handler.ReadGSensorEvtData(fds[0]);
        if (handler.nEvtFd < 0)
            std::abort(); // a pipe with its writer open never ends
    }
    close(fds[1]);
    // What is still in the pipe is read, then the writer gone reads as the
    // device lost: the reader lets go of it.
    for (size_t reads = 0; handler.nEvtFd >= 0; ++reads) {
        if (reads > 2 + streamSize / sizeof(handler.EvtBuf))
            std::abort();
        handler.ReadGSensorEvtData(fds[0]);
    }
    return 0;
}
