#pragma once
#include <QString>
#include <QStringView>

#include <initializer_list>

// The thousands separator of every number shown: a no-break space, as in the Russian locale.
inline constexpr char16_t ThousandsSeparator = 0x00A0;

// x rounded (halves away from zero) to at most `precision` significant digits and at most
// `decimals` decimals, whichever keeps fewer; thousands grouped, "." and exactly `decimals`
// digits after it; scientific notation when more than `precision` digits precede the point.
QString FormatNumber(double x, int precision, int decimals);
// QString::number(x, 'f', decimals), the same text by a faster way for the usual numbers.
QString formatFixed(double x, int decimals);

// The text of FormatNumber or of formatFixed held in place, for a text made of several numbers
// in one allocation (joinParts); view() lasts as long as the object.
class NumberText {
public:
    static NumberText number(double x, int precision, int decimals);
    static NumberText fixed(double x, int decimals);
    QStringView view() const { return m_other.isNull() ? QStringView(m_buf, m_len) : QStringView(m_other); }

private:
    char16_t m_buf[64];
    int m_len = 0;
    QString m_other; // the general way's text, when the fast way does not take the number
};

// The parts one after another, in one allocation.
QString joinParts(std::initializer_list<QStringView> parts);
// FormatNumber, a space and a currency's code.
QString formatAmount(double x, int precision, int decimals, const QString &code);

// Significant digits a rate is shown with where rates of very different sizes stand together
// (a route's total rate, each hop's): enough to tell two routes apart.
inline constexpr int RateDigits = 6;

// A rate as a user reads it: rounded to `significant` significant digits whatever its size
// (0.0109845, 28.3457, 91.6674), never fewer than its integer digits, written as FormatNumber
// writes numbers (thousands grouped, the decimals kept to the last significant one).
QString formatRate(double rate, int significant = RateDigits);

// The same by decimal expansion of the value, for every input; FormatNumber takes a faster
// exact way for the usual numbers and must agree with this one.
QString formatNumberGeneral(double x, int precision, int decimals);
