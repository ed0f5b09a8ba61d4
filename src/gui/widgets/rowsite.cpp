/*
 * Opens exchangers' sites from the program's lists. openWebSite turns an address into a URL
 * through webAddress, hands it to ShellOpen, and reports each failure with showError.
 * openSelectedRowSite reads the exchanger's name from the selected row, finds it in the database
 * and calls openWebSite; openCurrentRowSite selects the current row first when nothing is
 * selected.
 */
#include "rowsite.h"

#include "app/ui.h"
#include "ratesdb/exchangersite.h"
#include "ratesdb/ratesdb.h"

#include <QTableWidget>

bool openWebSite(const QString &address)
{
    const QString url = webAddress(address);
    // An empty result means webAddress refused the address; the message tells a blank address from
    // one that is not a site.
    if (url.isEmpty()) {
        showError(address.trimmed().isEmpty()
                      ? QStringLiteral("Адрес сайта не указан.")
                      : QStringLiteral("«%1» — не адрес сайта: открываются только адреса http и https.").arg(address));
        return false;
    }
    if (!ShellOpen(url)) {
        showError(
            QStringLiteral("Не удалось открыть сайт %1:\rне найден браузер, который открывает веб-адреса.").arg(url));
        return false;
    }
    return true;
}

bool openSelectedRowSite(QTableWidget *list, int nameColumn, const RatesDb *db)
{
    const QList<QTableWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    // The first selected item only gives the row; the name is read from nameColumn of that row and
    // may be a null cell.
    const QTableWidgetItem *name = list->item(selected.first()->row(), nameColumn);
    const int at = name && db ? db->IndexOfObmennikByName(name->text()) : -1;
    // The selection is cleared even when the name is not found.
    list->clearSelection();
    if (at >= 0)
        openWebSite(db->Obmenniks[at].url);
    // True whenever a row was selected, even if no site opened.
    return true;
}

bool openCurrentRowSite(QTableWidget *list, int nameColumn, const RatesDb *db)
{
    if (list->selectedItems().isEmpty() && list->currentRow() >= 0)
        list->selectRow(list->currentRow());
    return openSelectedRowSite(list, nameColumn, db);
}
