/*
 * Restores and keeps the main window's place and size, the best-rates table's five column widths
 * and its sort order through a Settings value. restore reads the widths, the order and the
 * geometry, then applies the widths with lvResize; keep writes all four back. A sectionResized
 * handler records widths the user made as text tied to the table's width, and m_applyingWidths
 * keeps lvResize's own resizes out of that record. columnWidths takes the kept text when
 * keptColumnWidths accepts it at the present width, else the shares ColumnWidths gives.
 */
#include "windowmemory.h"

#include "app/mainlayout.h"
#include "app/sortcommands.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QTableWidget>

WindowMemory::WindowMemory(QMainWindow *window, QTableWidget *table, SortCommands *sort)
    : QObject(window), m_window(window), lv(table), m_sort(sort)
{
    setObjectName(QStringLiteral("windowMemory"));
    // Only a drag (or a double click on a divider) resizes a column outside lvResize.
    connect(lv->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        // lvResize raises this flag around its own setColumnWidth calls, so only widths the user
        // made are stored.
        if (m_applyingWidths)
            return;
        std::array<int, 5> widths{};
        for (int c = 0; c < 5; ++c)
            widths[size_t(c)] = lv->columnWidth(c);
        // The widths are stored as text together with the table's width, the form the settings
        // keep, so columnWidths can later fit them to another width.
        m_userColumns = columnWidthsText(lv->width(), widths);
    });
}

void WindowMemory::restore(const Settings &settings)
{
    // Saved widths are taken only when keptColumnWidths accepts them at the present width;
    // otherwise m_userColumns keeps its value.
    if (keptColumnWidths(settings.lv_columns, lv->width()))
        m_userColumns = settings.lv_columns;
    m_sort->keepOrderOfLastRun(settings.lv_sort_column, settings.lv_sort_direction);
    if (!settings.main_window.isEmpty())
        restoreGeometry(settings.main_window);
    lvResize();
}

void WindowMemory::restoreGeometry(const QByteArray &saved)
{
    // A geometry the window refuses leaves it where it is and skips the screen check.
    if (!m_window->restoreGeometry(saved))
        return;
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return; // the window manager places those
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    // placeOnScreens gets the available area of every screen; an unchanged frame already fits, so
    // nothing moves.
    const QRect placed = placeOnScreens(frame, screens);
    if (placed == frame)
        return;
    // The frame's margins stay as they were: only its place and outer size change.
    m_window->resize(m_window->size() + placed.size() - frame.size());
    m_window->move(placed.topLeft());
}

void WindowMemory::keep(Settings &settings) const
{
    settings.main_window = m_window->saveGeometry();
    settings.lv_columns = m_userColumns;
    settings.lv_sort_column = m_sort->orderedBy();
    settings.lv_sort_direction = m_sort->sortDirection();
}

std::array<int, 5> WindowMemory::columnWidths() const
{
    if (const auto kept = keptColumnWidths(m_userColumns, lv->width()))
        return *kept;
    return ColumnWidths(lv->width());
}

void WindowMemory::lvResize()
{
    const std::array<int, 5> widths = columnWidths();
    // Each setColumnWidth fires sectionResized; the flag keeps the handler from storing these
    // widths as the user's.
    m_applyingWidths = true;
    for (int c = 0; c < 5; ++c)
        lv->setColumnWidth(c, widths[size_t(c)]);
    m_applyingWidths = false;
}
