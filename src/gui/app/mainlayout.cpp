/*
 * Works out the main window's pixel layout: the table's column shares, the selector row's left
 * edges, the six-number text that stores the user's column widths and its rescaling to a new table
 * width, and where a saved window frame goes when no screen shows its title bar. columnWidthsText
 * writes the text that keptColumnWidths reads back.
 */
#include "mainlayout.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

std::array<int, 5> ColumnWidths(int width)
{
    // nearbyint rounds in the default mode, halves to even; a 600-pixel table gets 150, 150, 150,
    // 78 and 42.
    auto part = [width](double share) { return int(std::nearbyint(width * share)); };
    return {part(0.25), part(0.25), part(0.25), part(0.13), part(0.07)};
}

SelectorRowLayout selectorRowFor(bool calculatorOn)
{
    // With the calculator on, the controls after the first edit move right, by 80 or 160 pixels,
    // to make room for both edits.
    if (calculatorOn)
        return {64, 144, 331, 352, 432, 612, true};
    return {64, 64, 251, 352, 272, 452, false};
}

QString columnWidthsText(int tableWidth, const std::array<int, 5> &widths)
{
    QStringList parts{QString::number(tableWidth)};
    for (const int w : widths)
        parts << QString::number(w);
    return parts.join(u' ');
}

std::optional<std::array<int, 5>> keptColumnWidths(const QString &text, int width)
{
    // Beyond any screen: a hand-edited or damaged value, not a width the user dragged.
    constexpr int Largest = 100000;
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    // Exactly the table width and five columns; any other count means the text is not a kept list.
    if (parts.size() != 6)
        return std::nullopt;
    std::array<int, 6> numbers{};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        numbers[size_t(i)] = parts[i].toInt(&ok);
        if (!ok || numbers[size_t(i)] < 0 || numbers[size_t(i)] > Largest)
            return std::nullopt;
    }
    const int keptWidth = numbers[0];
    // A zero width would divide by zero below.
    if (keptWidth == 0)
        return std::nullopt;
    std::array<int, 5> widths{};
    for (size_t c = 0; c < 5; ++c)
        widths[c] = int(std::nearbyint(double(numbers[c + 1]) * width / keptWidth));
    return widths;
}

QRect placeOnScreens(const QRect &frame, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return frame;
    // Enough of the title bar to grab it by: its whole height, and a hundred pixels of its width
    // (all of it on a narrower window).
    constexpr int TitleHeight = 24;
    const int grip = std::min(frame.width(), 100);
    const QRect title(frame.left(), frame.top(), frame.width(), TitleHeight);
    for (const QRect &screen : screens) {
        const QRect seen = title.intersected(screen);
        // A window shorter than the title bar only needs its whole height seen.
        if (seen.width() >= grip && seen.height() >= std::min(TitleHeight, frame.height()))
            return frame;
    }
    // The area that shows most of the window; when none shows any, the one nearest its centre.
    auto distance = [&frame](const QRect &screen) {
        const QPoint d = screen.center() - frame.center();
        return qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
    };
    const QRect *best = &screens.first();
    qint64 bestArea = -1;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect &screen : screens) {
        const QRect common = frame.intersected(screen);
        const qint64 area = qint64(common.width()) * common.height();
        // Starting at -1 makes the first area win at once; equal areas, as zero when nothing
        // shows, go to the nearer centre.
        if (area > bestArea || (area == bestArea && distance(screen) < bestDistance)) {
            best = &screen;
            bestArea = area;
            bestDistance = distance(screen);
        }
    }
    // Shrinking first keeps each clamp's lower bound at or below its upper one.
    QRect placed(frame.topLeft(), frame.size().boundedTo(best->size()));
    placed.moveLeft(std::clamp(placed.left(), best->left(), best->right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), best->top(), best->bottom() + 1 - placed.height()));
    return placed;
}
