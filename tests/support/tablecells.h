#pragma once
// Reading and clicking the lists of the windows as the user sees them.
#include <QHeaderView>
#include <QListWidget>
#include <QStringList>
#include <QTableWidget>
#include <QTest>

// The texts of one column, top to bottom.
inline QStringList ColumnTexts(const QTableWidget *t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << t->item(r, c)->text();
    return out;
}

inline QStringList ItemTexts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

inline void ClickHeader(QTableWidget *t, int section)
{
    QHeaderView *h = t->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
}

inline void ClickCell(QTableWidget *t, int row, int col)
{
    const QRect cell = t->visualRect(t->model()->index(row, col));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
}
