/*
 * Checks number formatting against fixed texts and against other ways of producing the same text.
 * Each cases row goes through both FormatNumber and formatNumberGeneral, which must give the same
 * string. The rates rows go through formatRate with a count of significant digits. Two seeded
 * random sweeps then compare FormatNumber with formatNumberGeneral, and formatFixed with
 * QString::number(x, 'f', d). Integer digits are grouped in threes by a no-break space, U+00A0,
 * and the decimal point is a dot.
 */
#include "bestrates/formatnumber.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

class TstFormatNumber : public QObject {
    Q_OBJECT
private slots:
    void cases_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        const QString nb = QString(QChar(0x00A0));
        // 1234.5 fits within 12 significant digits, so its three decimals are padded with zeros
        // and the thousands take the no-break space.
        QTest::newRow("grouped") << 1234.5 << 12 << 3 << u"1"_s + nb + u"234.500"_s;
        QTest::newRow("padded") << 4.0 << 12 << 3 << "4.000";
        QTest::newRow("tiny") << 0.0004 << 12 << 3 << "0.000";
        // 0.0004 is below half of the third decimal place and 0.0006 is above it, which gives
        // 0.000 and 0.001.
        QTest::newRow("round up small") << 0.0006 << 12 << 3 << "0.001";
        QTest::newRow("no decimals") << 1234.5 << 12 << 0 << u"1"_s + nb + u"235"_s;
        // 0.125 is exact in binary, so it is a true half and rounds away from zero in either sign.
        QTest::newRow("half away") << 0.125 << 12 << 2 << "0.13";
        QTest::newRow("negative half away") << -0.125 << 12 << 2 << "-0.13";
        // A negative value that rounds to zero is written without a minus sign.
        QTest::newRow("negative to zero") << -0.0004 << 12 << 3 << "0.000";
        // The double nearest to 2.675 lies a little below it, so it rounds down, unlike the exact
        // half 0.125.
        QTest::newRow("binary below half") << 2.675 << 12 << 2 << "2.67";
        // Rounding 999.9996 to three decimals carries into a fourth integer digit, which then gets
        // a group separator.
        QTest::newRow("carry") << 999.9996 << 12 << 3 << u"1"_s + nb + u"000.000"_s;
        QTest::newRow("reserve") << 1234567.891 << 12 << 1 << u"1"_s + nb + u"234"_s + nb + u"567.9"_s;
        // With precision 10 only 123456789.1 is kept, and the two further decimals asked for are
        // padded with zeros.
        QTest::newRow("significant digits")
            << 123456789.123456 << 10 << 3 << u"123"_s + nb + u"456"_s + nb + u"789.100"_s;
        QTest::newRow("small significant") << 0.000123456 << 3 << 10 << "0.0001230000";
        QTest::newRow("zero") << 0.0 << 12 << 3 << "0.000";
        QTest::newRow("zero no decimals") << 0.0 << 12 << 0 << "0";
        QTest::newRow("exactly precision digits")
            << 999999999999.0 << 12 << 1 << u"999"_s + nb + u"999"_s + nb + u"999"_s + nb + u"999.0"_s;
        // 999999999999.6 rounds to 10^12, whose 13 digits exceed the precision of 12, so the text
        // switches to exponent form; 999999999999.0 above keeps 12 digits and stays fixed.
        QTest::newRow("rounds into scientific") << 999999999999.6 << 12 << 0 << "1E+12";
        QTest::newRow("scientific") << 1234567890123.0 << 12 << 3 << "1.23456789012E+12";
        QTest::newRow("negative grouped") << -1234.5 << 12 << 1 << u"-1"_s + nb + u"234.5"_s;
        QTest::newRow("ten decimals") << 1.0 / 3 << 12 << 10 << "0.3333333333";
        QTest::newRow("inverse rate") << 1 / 0.010909 << 10 << 3 << "91.667";
    }
    void cases()
    {
        QFETCH(double, x);
        QFETCH(int, precision);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        // Both routes must give the expected text, so a failing row shows which one differs.
        QCOMPARE(FormatNumber(x, precision, decimals), text);
        QCOMPARE(formatNumberGeneral(x, precision, decimals), text);
    }

    // Rates of any size keep their significant digits; integer digits are never cut.
    void rates_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("significant");
        QTest::addColumn<QString>("text");
        const QString nb = QString(QChar(0x00A0));
        // Leading zeros do not count: 0.0109845 holds the six significant digits 109845.
        QTest::newRow("below a cent") << 0.0109845123 << 6 << "0.0109845";
        QTest::newRow("two integer digits") << 91.667432 << 6 << "91.6674";
        QTest::newRow("trailing zeros kept") << 1.5 << 6 << "1.50000";
        QTest::newRow("grouped with decimals") << 1234.56789 << 6 << u"1"_s + nb + u"234.57"_s;
        // 1234567.891 has seven integer digits, more than six, and keeps all of them while the
        // fraction is rounded off.
        QTest::newRow("integer digits beyond") << 1234567.891 << 6 << u"1"_s + nb + u"234"_s + nb + u"568"_s;
        // 9.999996 rounds to 10.0000, which is still six significant digits after the carry adds
        // an integer digit.
        QTest::newRow("carry to a new digit") << 9.999996 << 6 << "10.0000";
        QTest::newRow("carry below one") << 0.00999999951 << 6 << "0.0100000";
        QTest::newRow("half away from zero") << 0.125 << 2 << "0.13";
        // The double for 0.95 lies a little below it, so one significant digit gives 0.9.
        QTest::newRow("below half in binary") << 0.95 << 1 << "0.9";
        QTest::newRow("tiny") << 0.000123456 << 3 << "0.000123";
        QTest::newRow("more than twelve digits") << 0.1234567890123456 << 15 << "0.123456789012346";
        // Zero comes out as a bare 0, whereas the cases rows pad zero with decimals.
        QTest::newRow("zero") << 0.0 << 6 << "0";
    }

    void rates()
    {
        QFETCH(double, rate);
        QFETCH(int, significant);
        QFETCH(QString, text);
        QCOMPARE(formatRate(rate, significant), text);
    }

    // The fast exact rounding and the decimal expansion agree, halves included.
    void fastWayAgreesWithGeneral()
    {
        // A fixed seed makes every run test the same 200000 values, so a failure can be repeated.
        QRandomGenerator rng(7);
        for (int i = 0; i < 200000; ++i) {
            double x;
            switch (i % 4) {
            case 0: // exact binary halves such as 0.125 or 2.5
                // An integer below 2^20 divided by a power of two up to 2^11 is exact in binary,
                // and is often an exact half at some decimal place.
                x = double(rng.bounded(1 << 20)) / double(1 << rng.bounded(12));
                break;
            case 1: // few decimals, as in the data files
                x = double(rng.bounded(100000000)) / std::pow(10.0, rng.bounded(9));
                break;
            case 2:
                // Values in [0, 1) scaled by 2^-50 up to 2^49 reach both tiny and very large
                // magnitudes.
                x = std::ldexp(rng.generateDouble(), int(rng.bounded(100)) - 50);
                break;
            default:
                // These are reciprocals, as when a rate is inverted; the 1e-9 keeps the divisor
                // above zero.
                x = 1.0 / (rng.generateDouble() * 200 + 1e-9);
            }
            if (rng.bounded(2))
                x = -x;
            const int precision = rng.bounded(2) ? 12 : 10;
            const int decimals = int(rng.bounded(11));
            QCOMPARE(FormatNumber(x, precision, decimals), formatNumberGeneral(x, precision, decimals));
        }
    }

    // formatFixed stands in for QString::number(x, 'f', d) in texts that were always written so.
    void fixedAgreesWithQtNumber()
    {
        QRandomGenerator rng(11);
        // Signed zero, exact halves, values just under a half, magnitudes around 10^17 to 10^19,
        // NaN and both infinities, each at zero to four decimals.
        const double edges[] = {0.0, -0.0, 0.125, -0.125, 2.675, 0.005, -0.004, 1e17, 9.99999e17, 1e18,
                                -1e19, 1e-19, 123456789.125, std::nan(""), HUGE_VAL, -HUGE_VAL};
        for (double x : edges)
            for (int d = 0; d <= 4; ++d)
                QCOMPARE(formatFixed(x, d), QString::number(x, 'f', d));
        for (int i = 0; i < 100000; ++i) {
            double x;
            switch (i % 3) {
            case 0:
                x = double(rng.bounded(1 << 20)) / double(1 << rng.bounded(12));
                break;
            case 1:
                x = double(rng.bounded(100000000)) / std::pow(10.0, rng.bounded(9));
                break;
            default:
                x = std::ldexp(rng.generateDouble(), int(rng.bounded(140)) - 70);
            }
            if (rng.bounded(2))
                x = -x;
            const int d = int(rng.bounded(5));
            QCOMPARE(formatFixed(x, d), QString::number(x, 'f', d));
        }
    }
};

QTEST_GUILESS_MAIN(TstFormatNumber)
#include "tst_formatnumber.moc"
