#include "statuspanel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {
// Room on each side of the text inside the frame.
constexpr int TextMargin = 3;
} // namespace

StatusPanel::StatusPanel(const QString &text, int designedWidth, QWidget *parent)
    : QLabel(text, parent), m_designedWidth(designedWidth)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize StatusPanel::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text()) + 2 * (TextMargin + frameWidth());
    return {std::max(m_designedWidth, textWidth), QLabel::sizeHint().height()};
}

QSize StatusPanel::minimumSizeHint() const
{
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("…"));
    return {ellipsis + 2 * (TextMargin + frameWidth()), QLabel::minimumSizeHint().height()};
}

QRect StatusPanel::textRect() const
{
    return contentsRect().adjusted(TextMargin, 0, -TextMargin, 0);
}

QString StatusPanel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

void StatusPanel::paintEvent(QPaintEvent *)
{
    const QString shown = shownText();
    // The tool tip follows what the panel shows, so it is right whenever the user can see it.
    const QString tip = shown == text() ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          foregroundRole());
}
