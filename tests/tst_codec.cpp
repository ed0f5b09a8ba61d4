// Code page 1251: every byte decodes to its character and encodes back to itself.
#include "util/codec.h"

#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The characters of bytes 0x80 to 0xBF; 0x00 to 0x7F are ASCII and 0xC0 to 0xFF are А to я.
// 0x98 has no character in the code page: it stands for the C1 control of the same number, so
// that every byte still survives a round trip.
constexpr char16_t Upper[64] = {0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
                                0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
                                0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
                                0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
                                0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

char16_t characterOf(int byte)
{
    if (byte < 0x80)
        return char16_t(byte);
    if (byte < 0xC0)
        return Upper[byte - 0x80];
    return char16_t(0x0410 + byte - 0xC0);
}

} // namespace

class TstCodec : public QObject {
    Q_OBJECT

private slots:
    void everyByteRoundTrips_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("character");
        for (int b = 0; b < 256; ++b)
            QTest::addRow("0x%02X", b) << b << QString(QChar(characterOf(b)));
    }

    void everyByteRoundTrips()
    {
        QFETCH(int, byte);
        QFETCH(QString, character);
        const QByteArray bytes(1, char(byte));
        QCOMPARE(fromCp1251(bytes), character);
        QCOMPARE(toCp1251(character), bytes);
        // Inside a text too, where ASCII around it takes the converter's path rather than the shortcut.
        const QByteArray inText = QByteArray("a") + bytes + QByteArray("z");
        QCOMPARE(fromCp1251(inText), QString(u"a"_s + character + u"z"_s));
        QCOMPARE(toCp1251(u"a"_s + character + u"z"_s), inText);
    }

    void allBytesAtOnce()
    {
        QByteArray all;
        QString text;
        for (int b = 0; b < 256; ++b) {
            all.append(char(b));
            text.append(QChar(characterOf(b)));
        }
        QCOMPARE(fromCp1251(all), text);
        QCOMPARE(toCp1251(text), all);
    }

    // A character outside the code page becomes "?", one per character, never a control byte.
    void charactersOutsideTheCodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("CJK") << u"Курс 中"_s << QByteArray("\xCA\xF3\xF0\xF1 ?");
        QTest::newRow("two in a row") << u"a\u00E9\u0101b"_s << QByteArray("a??b");
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"x\U0001F600y") << QByteArray("x?y");
        QTest::newRow("lone surrogate") << (u"x"_s + QChar(0xD800) + u"y"_s) << QByteArray("x?y");
        QTest::newRow("SUB itself is ASCII") << u"\u001A"_s << QByteArray("\x1A");
    }

    void charactersOutsideTheCodePage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toCp1251(text), bytes);
    }

    // The parser converts on a worker thread while the window converts on its own.
    void convertsOnSeveralThreads()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = fromCp1251(all);
        std::atomic<int> failures = 0;
        auto work = [&] {
            for (int i = 0; i < 2000; ++i)
                if (fromCp1251(all) != text || toCp1251(text) != all)
                    ++failures;
        };
        std::thread other(work);
        work();
        other.join();
        QCOMPARE(failures.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
