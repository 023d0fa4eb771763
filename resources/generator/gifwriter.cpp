/*
 * Builds a looping GIF animation in memory and writes it out in one go. Each frame is reduced to
 * indices into a fixed palette, compressed with LZW into a stream of variable-width codes, and cut
 * into length-prefixed blocks. The palette written in the header has to agree with the index
 * formula used for the pixels, since both describe the same colour cube.
 */
#include "gifwriter.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

namespace {

constexpr int kMinCodeSize = 8;
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kMaxCode = 4095;

// Low byte first, the byte order of GIF's 16-bit fields.
void putWord(QByteArray& out, int value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// Pixels less than half opaque become the transparent index 0. Others are rounded to six levels
// per channel, giving 1 to 216: red 255, green 128, blue 0 has levels 5, 3, 0 and so index 1 + 180
// + 18 = 199, which the palette shows as 255, 153, 0.
quint8 paletteIndex(QRgb pixel) {
    if (qAlpha(pixel) < 128)
        return 0;
    auto level = [](int c) { return (c + 25) / 51; };
    return quint8(1 + level(qRed(pixel)) * 36 + level(qGreen(pixel)) * 6 + level(qBlue(pixel)));
}

// Packs variable-width codes least significant bit first, as GIF wants.
class CodePacker {
public:
    // Fewer than 8 bits remain between calls, so a code of up to 12 bits always fits the 32-bit
    // buffer.
    void put(int code, int width) {
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.append(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // A last partial byte goes out with its unused high bits zero.
    QByteArray finish() {
        if (m_count > 0)
            m_bytes.append(char(m_bits & 0xff));
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_bits = 0;
    int m_count = 0;
};

// Extends the current run while the table knows it, otherwise emits the run's code and stores the
// longer run. Indices 7, 7, 7 give the codes 7 and 258 between clear and end: the first pair is
// stored as 258 and then matched by the last two pixels.
QByteArray compress(const QVector<quint8>& indices) {
    CodePacker packer;
    QHash<quint32, int> table;
    int codeSize = kMinCodeSize + 1;
    int nextCode = kEndCode + 1;
    packer.put(kClearCode, codeSize);
    int prefix = indices.isEmpty() ? 0 : indices.first();
    for (int i = 1; i < indices.size(); ++i) {
        const quint32 key = (quint32(prefix) << 8) | indices[i];
        const auto found = table.constFind(key);
        if (found != table.constEnd()) {
            prefix = found.value();
            continue;
        }
        packer.put(prefix, codeSize);
        table.insert(key, nextCode);
        // The width grows on storing the first code that does not fit: entry 512 switches from 9
        // to 10 bits. The decoder's table runs one entry behind, so both sides change at the same
        // code.
        if (nextCode >= (1 << codeSize))
            ++codeSize;
        ++nextCode;
        // Codes are at most 12 bits wide, so a full table is dropped and both sides start again at
        // 9 bits.
        if (nextCode > kMaxCode) {
            packer.put(kClearCode, codeSize);
            table.clear();
            codeSize = kMinCodeSize + 1;
            nextCode = kEndCode + 1;
        }
        prefix = indices[i];
    }
    packer.put(prefix, codeSize);
    // The decoder adds one more table entry on the last code; the end code is
    // read with the width that entry gives.
    if (nextCode >= (1 << codeSize) && codeSize < 12)
        ++codeSize;
    packer.put(kEndCode, codeSize);
    return packer.finish();
}

} // namespace

bool writeGifAnimation(const QString& path, const QVector<QImage>& frames, int delayMs) {
    if (frames.isEmpty())
        return false;
    const QSize size = frames.first().size();
    QByteArray out("GIF89a");
    putWord(out, size.width());
    putWord(out, size.height());
    out.append(char(0xf7)); // global colour table of 256 entries
    out.append(char(0));    // background index
    out.append(char(0));    // square pixels
    for (int i = 0; i < 256; ++i) {
        int r = 0, g = 0, b = 0;
        // Inverse of paletteIndex; entry 0 and those above 216 stay black.
        if (i >= 1 && i <= 216) {
            r = ((i - 1) / 36) * 51;
            g = (((i - 1) / 6) % 6) * 51;
            b = ((i - 1) % 6) * 51;
        }
        out.append(char(r));
        out.append(char(g));
        out.append(char(b));
    }
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    putWord(out, 0); // loop forever
    out.append(char(0));

    for (const QImage& frame : frames) {
        const QImage image = frame.convertToFormat(QImage::Format_ARGB32);
        // The file is opened only after the last frame, so a mismatch leaves an existing file
        // untouched.
        if (image.size() != size)
            return false;
        out.append("\x21\xf9\x04", 3);
        out.append(char((2 << 2) | 1)); // restore to background, transparent index present
        // GIF counts delays in hundredths of a second; 125 ms rounds to 13.
        putWord(out, (delayMs + 5) / 10);
        out.append(char(0)); // transparent index
        out.append(char(0));

        out.append(char(0x2c));
        putWord(out, 0);
        putWord(out, 0);
        putWord(out, size.width());
        putWord(out, size.height());
        out.append(char(0));

        QVector<quint8> indices;
        indices.reserve(size.width() * size.height());
        for (int y = 0; y < size.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size.width(); ++x)
                indices.append(paletteIndex(line[x]));
        }
        const QByteArray data = compress(indices);
        out.append(char(kMinCodeSize));
        // A block's length is a single byte, so 600 bytes go out as 255, 255 and 90; the zero
        // length after the loop ends the image data.
        for (int pos = 0; pos < data.size(); pos += 255) {
            const int chunk = qMin(255, data.size() - pos);
            out.append(char(chunk));
            out.append(data.constData() + pos, chunk);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(out) == out.size();
}
