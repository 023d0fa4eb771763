// The launcher's message frames as they arrive on the socket: any bytes, cut
// anywhere. Whatever the cuts, the messages taken and the point where the
// stream is refused are the same as for the bytes in one piece, and every
// message taken reads back the same after encoding it again.
#include "launcher/comm.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Taken {
    QStringList texts;
    bool refused = false;
    quint32 refusedCount = 0;
    QByteArray left;
};

// Feeds the stream in pieces of the given sizes (the rest in one piece).
Taken take(const QByteArray& stream, const QByteArray& cuts) {
    Taken t;
    QByteArray pending;
    int at = 0;
    for (int i = 0; at < stream.size() && !t.refused; ++i) {
        const int piece = i < cuts.size() ? 1 + (quint8(cuts[i]) % 64) : stream.size() - at;
        pending += stream.mid(at, piece);
        at += piece;
        t.refused = !CComm::TakeMessages(pending, t.texts, t.refusedCount);
    }
    t.left = pending;
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte says how many of the next bytes are cut sizes.
    if (size < 1)
        return 0;
    const size_t cutCount = std::min<size_t>(data[0], size - 1);
    const QByteArray cuts(reinterpret_cast<const char*>(data + 1), int(cutCount));
    const QByteArray stream(reinterpret_cast<const char*>(data + 1 + cutCount), int(size - 1 - cutCount));

    const Taken whole = take(stream, QByteArray());
    const Taken pieces = take(stream, cuts);
    if (whole.texts != pieces.texts || whole.refused != pieces.refused ||
        whole.refusedCount != pieces.refusedCount)
        std::abort();
    if (!whole.refused && whole.left != pieces.left)
        std::abort();

    for (const QString& text : whole.texts) {
        QByteArray again = CComm::EncodeMessage(text);
        QStringList back;
        quint32 count = 0;
        if (!CComm::TakeMessages(again, back, count) || back != QStringList{text} || !again.isEmpty())
            std::abort();
    }
    return 0;
}
