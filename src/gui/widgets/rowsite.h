#pragma once

class QTableWidget;
class RatesDb;

// The row action of the lists that name exchangers: the site of the exchanger named in
// `nameColumn` of the selected row is handed to the shell when it is a web address, and the
// selection is cleared. The exchanger is looked up by name in `db` (which may be null), since
// a reload may have replaced the table since the list was filled. Returns false, having done
// nothing, when no row is selected.
bool openSelectedRowSite(QTableWidget *list, int nameColumn, const RatesDb *db);
