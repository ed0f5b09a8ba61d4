#include "statuspanel.h"

#include "bestrates/besttable.h"
#include "ratesdb/refresh.h"
#include "settings/settings.h"
#include "widgets/plaintip.h"

#include <QFontMetricsF>
#include <QDateTime>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {
// Room on each side of the text inside the frame.
constexpr int TextMargin = 3;
} // namespace

StatusPanel::StatusPanel(const QString &text, int designedWidth, QWidget *parent)
    : QLabel(text, parent), m_designedWidth(designedWidth)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setTextFormat(Qt::PlainText); // texts with currency codes and reasons from the data
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int StatusPanel::textWidth(const QString &text) const
{
    // Rounded up, with a pixel to spare: the ellipsis test measures in fractions of a pixel.
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(text);
    return int(std::ceil(advance)) + 1 + 2 * (TextMargin + frameWidth());
}

QSize StatusPanel::sizeHint() const
{
    // The designed widths were measured for a smaller font than this platform's.
    const int widest = m_widestText.isEmpty() ? 0 : textWidth(m_widestText);
    return {std::max({m_designedWidth, widest, textWidth(text())}), QLabel::sizeHint().height()};
}

void StatusPanel::setWidestText(const QString &text)
{
    m_widestText = text;
    updateGeometry();
}

void StatusPanel::setKeepsWholeText(bool keeps)
{
    m_keepsWholeText = keeps;
    updateGeometry();
}

QSize StatusPanel::minimumSizeHint() const
{
    if (m_keepsWholeText)
        return {textWidth(text()), QLabel::minimumSizeHint().height()};
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("…"));
    return {ellipsis + 2 * (TextMargin + frameWidth()), QLabel::minimumSizeHint().height()};
}

QRect StatusPanel::textRect() const { return contentsRect().adjusted(TextMargin, 0, -TextMargin, 0); }

QString StatusPanel::shownText() const { return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width()); }

void StatusPanel::paintEvent(QPaintEvent *)
{
    const QString shown = shownText();
    // The tool tip follows what the panel shows, so it is right whenever the user can see it.
    const QString tip = shown == text() ? QString() : plainToolTip(text());
    if (toolTip() != tip)
        setToolTip(tip);
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          foregroundRole());
}

QStringList widestStatusTexts()
{
    // Ten-digit figures, as the largest unsigned 32-bit count has. Currency codes are three
    // letters; the average shows the decimals the settings start with.
    constexpr double Largest = 9999999999.9;
    const QDateTime date(QDate(2026, 12, 28), QTime(23, 58, 58));
    return {databaseStatusText(date, 4294967295), rowCountStatus(4294967295),
            averageRateStatus(Largest, Settings::Defaults().digits), reserveSumStatus(Largest, QStringLiteral("WMZ"))};
}
