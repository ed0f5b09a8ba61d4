#include "rowsite.h"

#include "app/ui.h"
#include "ratesdb/exchangersite.h"

#include <QTableWidget>

bool openSelectedRowSite(QTableWidget *list, int nameColumn, const RatesDb *db)
{
    const QList<QTableWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    const QTableWidgetItem *name = list->item(selected.first()->row(), nameColumn);
    if (const QString site = name && db ? exchangerSiteByName(*db, name->text()) : QString(); !site.isEmpty())
        ShellOpen(site);
    list->clearSelection();
    return true;
}
