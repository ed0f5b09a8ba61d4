#pragma once
#include <QString>

// The thousands separator of every number shown: a no-break space, as in the Russian locale.
inline constexpr char16_t ThousandsSeparator = 0x00A0;

// x rounded (halves away from zero) to at most `precision` significant digits and at most
// `decimals` decimals, whichever keeps fewer; thousands grouped, "." and exactly `decimals`
// digits after it; scientific notation when more than `precision` digits precede the point.
QString FormatNumber(double x, int precision, int decimals);
// FormatNumber, a space and a currency's code.
QString formatAmount(double x, int precision, int decimals, const QString &code);

// The same by decimal expansion of the value, for every input; FormatNumber takes a faster
// exact way for the usual numbers and must agree with this one.
QString formatNumberGeneral(double x, int precision, int decimals);
