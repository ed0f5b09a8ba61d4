#pragma once
#include "bestrates/besttable.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QTableWidget;
class QWidget;
class RatesDb;

// Where the table is saved: asked of the user with a save dialog; tests replace the answer. An
// empty text is a cancel.
using TableSavePathHook = std::function<QString(QWidget *parent, const QString &suggested)>;
TableSavePathHook &tableSavePathHandler();

// The best-rates table for other programs: Ctrl+C on the table copies its selected rows (all
// of them when none is selected), as shown and in the shown order, tab-separated under the
// header; "Сохранить таблицу…" writes the table's offers as csv, with the columns of the
// companion's csv, best offer first.
class TableCommands : public QObject {
    Q_OBJECT
public:
    // current() is the table as the window shows it now, built from db.
    using CurrentTable = std::function<BestTable()>;
    TableCommands(QWidget *window, QTableWidget *lv, const RatesDb &db, CurrentTable current);

    QAction *saveAction() const { return aSaveTable; }

    // What Ctrl+C puts on the clipboard.
    QString copiedText() const;
    void copyRows();
    void aSaveTableExecute();

private:
    // The file name offered first: the pair's codes, in the user's documents folder.
    QString suggestedPath(const BestTable &table) const;

    QWidget *m_window;
    QTableWidget *m_lv;
    const RatesDb &m_db;
    CurrentTable m_current;
    QAction *aCopy;
    QAction *aSaveTable;
};
