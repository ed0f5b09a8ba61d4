/*
 * Builds animated GIF89a images in memory. encodeAnimatedGif collects one palette shared by every
 * frame, then writes the header, the global colour table and a looping extension. For each frame
 * it then writes a graphic control block, an image descriptor and the LZW-compressed palette
 * indices. lzwEncode produces the code stream and hands it to CodeWriter, which packs the
 * variable-width codes into length-prefixed sub-blocks. The banner helpers paint fixed-size frames
 * with block letters made of rectangles, and bannerGif passes one banner's frames to the encoder
 * with that banner's delay.
 */
#include "gif.h"

#include <QHash>
#include <QPainter>

#include <array>

namespace rates_server {

namespace {

// Little-endian 16-bit word; bits above 16 are dropped, so 300 comes out as 0x2C then 0x01.
void putWord(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Packs variable-length codes LSB first into 255-byte data sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray &out) : m_out(out) {}

    // The code goes in above the bits already pending, and whole bytes leave from the bottom. With
    // 3 bits pending, a 9-bit code makes 12: one byte goes out and 4 bits stay. lzwEncode never
    // passes more than 12 bits and at most 7 stay pending, so the 32-bit accumulator cannot
    // overflow.
    void write(int code, int bits)
    {
        m_acc |= quint32(code) << m_nbits;
        m_nbits += bits;
        while (m_nbits >= 8) {
            pushByte(char(m_acc & 0xFF));
            m_acc >>= 8;
            m_nbits -= 8;
        }
    }

    // Pads the last partial byte with zero bits, since the accumulator holds nothing above the
    // pending bits. It then writes the zero-length block that ends the data, so it must come once,
    // after the last code.
    void finish()
    {
        if (m_nbits > 0)
            pushByte(char(m_acc & 0xFF));
        flushBlock();
        m_out.append(char(0));  // block terminator
    }

private:
    // A sub-block's length is a single byte, so a block is flushed as soon as it reaches 255
    // bytes.
    void pushByte(char b)
    {
        m_block.append(b);
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock()
    {
        if (m_block.isEmpty())
            return;
        m_out.append(char(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }

    QByteArray &m_out;
    QByteArray m_block;
    quint32 m_acc = 0;
    int m_nbits = 0;
};

// Writes the minimum code size byte, then the code stream. A dictionary key joins a prefix code
// (below 4096, so 12 bits) with the next 8-bit index. Each index must be below clearCode, because
// single indices are codes in their own right. With minCodeSize 2, clear is 4, end is 5, new codes
// start at 6 and are written in 3 bits.
void lzwEncode(QByteArray &out, const QByteArray &indices, int minCodeSize)
{
    out.append(char(minCodeSize));
    CodeWriter w(out);
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    int codeSize = minCodeSize + 1;
    int nextCode = endCode + 1;
    QHash<quint32, int> dict;  // (prefix code << 8 | next index) -> code

    w.write(clearCode, codeSize);
    // Empty input still gives a decodable stream: a clear code straight followed by the end code.
    if (indices.isEmpty()) {
        w.write(endCode, codeSize);
        w.finish();
        return;
    }
    int prefix = quint8(indices[0]);
    for (qsizetype i = 1; i < indices.size(); ++i) {
        const quint8 k = quint8(indices[i]);
        const quint32 key = (quint32(prefix) << 8) | k;
        const auto it = dict.constFind(key);
        if (it != dict.constEnd()) {
            prefix = it.value();
            continue;
        }
        // The longest known run ends before k: its code goes out, and the run plus k becomes the
        // next code.
        w.write(prefix, codeSize);
        // 4096 is the 12-bit limit. Once the table is full, this step adds no entry; it sends a
        // clear code, and both sides restart at the initial width. For example, with codeSize 3,
        // adding code 8 makes nextCode 9, which is above 8, so later codes take 4 bits.
        if (nextCode < 4096) {
            dict.insert(key, nextCode++);
            // The decoder adds its entries one code later, hence ">" rather than ">=".
            if (nextCode > (1 << codeSize) && codeSize < 12)
                ++codeSize;
        } else {
            w.write(clearCode, codeSize);
            dict.clear();
            codeSize = minCodeSize + 1;
            nextCode = endCode + 1;
        }
        // k starts the next run; its own index value is already a valid code.
        prefix = k;
    }
    // The run still open at the end has not been written yet; it goes out before the end code.
    w.write(prefix, codeSize);
    w.write(endCode, codeSize);
    w.finish();
}

// Squared RGB distance with alpha ignored, enough to compare which palette entry is nearest.
int distance2(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

}  // namespace

// Returns an empty array for no frames, or when any frame's size differs from the first's. The
// first pass keeps the first 256 distinct colours in scan order over all frames. Alpha is forced
// to opaque, so the same colour with different alpha counts once.
QByteArray encodeAnimatedGif(const QList<QImage> &frames, int delayCentiseconds)
{
    if (frames.isEmpty())
        return {};
    const QSize size = frames.first().size();

    QList<QImage> rgb;
    QList<QRgb> palette;
    QHash<QRgb, int> paletteIndex;
    for (const QImage &f : frames) {
        QImage img = f.convertToFormat(QImage::Format_RGB32);
        if (img.size() != size)
            return {};
        for (int y = 0; y < img.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = line[x] | 0xFF000000u;
                if (palette.size() < 256 && !paletteIndex.contains(c)) {
                    paletteIndex.insert(c, int(palette.size()));
                    palette.append(c);
                }
            }
        }
        rgb.append(img);
    }

    // bits is the smallest value of 1 or more with 2^bits covering the palette. For example, 5
    // colours give bits 3 and an 8-entry table; a single colour still gives bits 1 and 2 entries.
    int bits = 1;
    while ((1 << bits) < palette.size())
        ++bits;
    const int tableSize = 1 << bits;

    QByteArray out("GIF89a");
    putWord(out, size.width());
    putWord(out, size.height());
    // Global colour table present, 8-bit colour resolution, table size 2^bits.
    out.append(char(0x80 | (7 << 4) | (bits - 1)));
    out.append(char(0));  // background colour index
    out.append(char(0));  // pixel aspect ratio: none given
    // Entries past the real palette are filled with black, because the table must hold exactly
    // 2^bits colours.
    for (int i = 0; i < tableSize; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // Loop forever.
    out.append("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01", 16);
    // A loop count of 0, then the sub-block terminator.
    putWord(out, 0);
    out.append(char(0));

    for (const QImage &img : std::as_const(rgb)) {
        // Graphic control extension: disposal "leave in place", no transparency.
        out.append("\x21\xF9\x04", 3);
        out.append(char(1 << 2));
        // Delay in hundredths of a second, shared by every frame.
        putWord(out, delayCentiseconds);
        out.append(char(0));
        out.append(char(0));
        // Image descriptor covering the whole screen, no local table, not interlaced.
        out.append(char(0x2C));
        putWord(out, 0);
        putWord(out, 0);
        putWord(out, size.width());
        putWord(out, size.height());
        out.append(char(0));

        QByteArray indices;
        indices.reserve(qsizetype(size.width()) * size.height());
        for (int y = 0; y < img.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                // A colour without an index (past the first 256) takes the nearest palette entry
                // by linear search; on a tie the lower index wins.
                const QRgb c = line[x] | 0xFF000000u;
                auto it = paletteIndex.constFind(c);
                int idx = 0;
                if (it != paletteIndex.constEnd()) {
                    idx = it.value();
                } else {
                    int best = INT_MAX;
                    for (int i = 0; i < palette.size(); ++i) {
                        const int d = distance2(c, palette[i]);
                        if (d < best) {
                            best = d;
                            idx = i;
                        }
                    }
                }
                indices.append(char(idx));
            }
        }
        // GIF needs a minimum code size of at least 2, so a 2-colour palette (bits 1) is coded
        // with 2, and its indices 0 and 1 stay below clear code 4.
        lzwEncode(out, indices, qMax(2, bits));
    }
    // The trailer byte that ends the file.
    out.append(char(0x3B));
    return out;
}

namespace {

// 3x5 pixel glyphs, one row per 3-bit value, top row first.
const QHash<QChar, std::array<quint8, 5>> &glyphs()
{
    // Built once, on first use.
    static const QHash<QChar, std::array<quint8, 5>> g{
        {u'A', {2, 5, 7, 5, 5}}, {u'E', {7, 4, 6, 4, 7}}, {u'L', {4, 4, 4, 4, 7}},
        {u'O', {7, 5, 5, 5, 7}}, {u'P', {6, 5, 6, 4, 4}}, {u'R', {6, 5, 6, 5, 5}},
        {u'S', {7, 4, 7, 1, 7}}, {u'T', {7, 2, 2, 2, 2}}, {u'U', {5, 5, 5, 5, 7}},
        {u'N', {5, 7, 7, 7, 5}}, {u'W', {5, 5, 7, 7, 5}}, {u'X', {5, 5, 2, 5, 5}},
        {u'%', {5, 1, 2, 4, 5}}, {u'$', {2, 7, 6, 3, 7}}, {u'>', {4, 2, 1, 2, 4}},
        {u' ', {0, 0, 0, 0, 0}},
    };
    return g;
}

// Block letters drawn with rectangles, so no font is needed.
void drawBlockText(QPainter &p, const QString &text, int x, int y, int scale, const QColor &color)
{
    for (const QChar ch : text) {
        // A character missing from the table gets a value-initialised, all-zero glyph: nothing is
        // drawn, but the pen still advances.
        const auto glyph = glyphs().value(ch);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (glyph[row] & (4 >> col))
                    p.fillRect(x + col * scale, y + row * scale, scale, scale, color);
        // Each glyph is 3 cells wide plus one blank cell of spacing.
        x += 4 * scale;
    }
}

int blockTextWidth(const QString &text, int scale)
{
    // The spacing after the last glyph is subtracted. For example, "RATES" at scale 3 is 5*12-3 =
    // 57 pixels.
    return int(text.size()) * 4 * scale - scale;
}

QImage blankFrame(const QColor &background, const QColor &border)
{
    // drawRect with width-1 and height-1 keeps the one-pixel border inside the image.
    QImage img(kBannerWidth, kBannerHeight, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    p.setPen(border);
    p.drawRect(0, 0, kBannerWidth - 1, kBannerHeight - 1);
    return img;
}

// Dark blue with a word and a yellow bar sweeping underneath.
QList<QImage> sweepingBar()
{
    QList<QImage> frames;
    const int steps = 8;
    for (int i = 0; i < steps; ++i) {
        QImage img = blankFrame(QColor(16, 40, 110), QColor(250, 210, 40));
        QPainter p(&img);
        const QString word = QStringLiteral("PULTARO");
        drawBlockText(p, word, (kBannerWidth - blockTextWidth(word, 2)) / 2, 5, 2, Qt::white);
        const int barWidth = 20;
        // The bar steps evenly from x 2 (i 0) to 2+7*64/7 = 66 (i 7), so at 20 wide it ends at 86,
        // inside the border at 87.
        const int x = 2 + i * (kBannerWidth - 4 - barWidth) / (steps - 1);
        p.fillRect(x, 22, barWidth, 5, QColor(250, 210, 40));
        frames.append(img);
    }
    return frames;
}

// Green with a blinking word.
QList<QImage> blinkingWord()
{
    QList<QImage> frames;
    const QString word = QStringLiteral("RATES");
    for (int i = 0; i < 4; ++i) {
        QImage img = blankFrame(QColor(20, 120, 50), QColor(230, 255, 230));
        QPainter p(&img);
        const QColor ink = (i % 2 == 0) ? QColor(255, 255, 255) : QColor(255, 230, 60);
        // The fourth frame leaves the word out, so the word vanishes for one frame in four.
        if (i != 3)
            drawBlockText(p, word, (kBannerWidth - blockTextWidth(word, 3)) / 2, 8, 3, ink);
        frames.append(img);
    }
    return frames;
}

// Dark red with a column chart that grows bar by bar.
QList<QImage> growingChart()
{
    QList<QImage> frames;
    const int heights[] = {6, 10, 8, 14, 12, 18, 16, 22};
    const int bars = int(std::size(heights));
    for (int shown = 1; shown <= bars; ++shown) {
        QImage img = blankFrame(QColor(120, 20, 20), QColor(255, 160, 60));
        QPainter p(&img);
        drawBlockText(p, QStringLiteral("$>%"), 4, 4, 2, QColor(255, 220, 160));
        for (int b = 0; b < shown; ++b)
            p.fillRect(30 + b * 7, 27 - heights[b], 5, heights[b], QColor(255, 160, 60));
        frames.append(img);
    }
    return frames;
}

}  // namespace

QList<QImage> bannerFrames(int n)
{
    switch (n) {
    case 1: return sweepingBar();
    case 2: return blinkingWord();
    case 3: return growingChart();
    default: return {};
    }
}

QByteArray bannerGif(int n)
{
    // The array is indexed by n itself, so entry 0 is never read. The range check comes first and
    // keeps n within 1..kBannerCount; banner 2, for example, gets 50 centiseconds per frame.
    const int delays[] = {0, 15, 50, 30};
    if (n < 1 || n > kBannerCount)
        return {};
    return encodeAnimatedGif(bannerFrames(n), delays[n]);
}

}  // namespace rates_server
