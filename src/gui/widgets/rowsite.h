#pragma once

class QString;
class QTableWidget;
class RatesDb;

// Opens a site with the desktop's browser: a web address, or a bare host name as http (see
// webAddress). What does not open says so in a message box: an address that is not a site's,
// a desktop with no browser. Returns whether the browser got it.
bool openWebSite(const QString &address);

// The row action of the lists that name exchangers: the site of the exchanger named in
// `nameColumn` of the selected row is opened (openWebSite), and the selection is cleared. The
// exchanger is looked up by name in `db` (which may be null), since a reload may have replaced
// the table since the list was filled: a name that is gone opens nothing. Returns false, having
// done nothing, when no row is selected.
bool openSelectedRowSite(QTableWidget *list, int nameColumn, const RatesDb *db);

// The same for Enter: the current row counts as selected when none is.
bool openCurrentRowSite(QTableWidget *list, int nameColumn, const RatesDb *db);
