/*
 * The best-rates table's copy and save commands. Copy reads the texts of the selected rows, or of
 * all rows, back out of the widget and joins them with tabSeparatedText under the header. Save
 * takes the current table through the m_current callback, encodes its records as csv bytes, asks
 * for a path through the replaceable hook, and writes the file atomically. A failed write is
 * reported with showError.
 */
#include "tablecommands.h"

#include "app/ui.h"
#include "bestrates/tableexport.h"
#include "ratesdb/ratesdb.h"
#include "util/savefile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QTableWidget>

#include <set>

namespace {

// The default answer is a save dialog offering csv or all files. It returns empty text when the
// user cancels.
QString askSavePath(QWidget *parent, const QString &suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить таблицу"), suggested,
                                        QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
}

// This is a linear search. An unknown id gives empty text, so the suggested name then lacks that
// code.
QString codeOf(const RatesDb &db, int id)
{
    for (const TRecValutas &v : db.Valutas)
        if (v.id == id)
            return v.code;
    return {};
}

} // namespace

TableSavePathHook &tableSavePathHandler()
{
    // The hook is made once. Tests assign to the returned reference, and every later save asks the
    // new answer.
    static TableSavePathHook hook = askSavePath;
    return hook;
}

TableCommands::TableCommands(QWidget *window, QTableWidget *lv, const RatesDb &db, CurrentTable current)
    : QObject(window), m_window(window), m_lv(lv), m_db(db), m_current(std::move(current))
{
    // On the table only: in the calculator's fields Ctrl+C copies their text.
    aCopy = new QAction(QStringLiteral("Копировать"), this);
    aCopy->setObjectName(QStringLiteral("aCopyTable"));
    aCopy->setShortcut(QKeySequence::Copy);
    aCopy->setShortcutContext(Qt::WidgetShortcut);
    // The action must belong to the table for its widget-context shortcut to fire there.
    lv->addAction(aCopy);
    connect(aCopy, &QAction::triggered, this, guarded(this, &TableCommands::copyRows));

    aSaveTable = new QAction(QStringLiteral("Со&хранить таблицу…"), this);
    aSaveTable->setObjectName(QStringLiteral("aSaveTable"));
    aSaveTable->setToolTip(QStringLiteral("Сохранить лучшие курсы в файл CSV"));
    aSaveTable->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    aSaveTable->setIcon(QIcon::fromTheme(QStringLiteral("document-save-as")));
    // The save action is not added to any widget here; saveAction hands it to the caller.
    connect(aSaveTable, &QAction::triggered, this, guarded(this, &TableCommands::aSaveTableExecute));
}

QString TableCommands::copiedText() const
{
    // The set sorts the row numbers and drops duplicates, so lines come out top to bottom whatever
    // order the user selected them in. selectedRows counts only rows that are selected whole.
    std::set<int> rows;
    for (const QModelIndex &index : m_lv->selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty())
        for (int r = 0; r < m_lv->rowCount(); ++r)
            rows.insert(r);
    QStringList header;
    for (int c = 0; c < m_lv->columnCount(); ++c)
        header << (m_lv->horizontalHeaderItem(c) ? m_lv->horizontalHeaderItem(c)->text() : QString());
    QList<QStringList> lines;
    for (const int r : rows) {
        QStringList texts;
        for (int c = 0; c < m_lv->columnCount(); ++c)
            texts << (m_lv->item(r, c) ? m_lv->item(r, c)->text() : QString());
        lines << texts;
    }
    return tabSeparatedText(header, lines);
}

void TableCommands::copyRows()
{
    // When there is no clipboard, nothing happens.
    if (QClipboard *board = QGuiApplication::clipboard())
        board->setText(copiedText());
}

QString TableCommands::suggestedPath(const BestTable &table) const
{
    QString name = QStringLiteral("курсы");
    if (!table.rows.isEmpty()) {
        // The name comes from the pair of the first row's offer, for example "WMZ-WMR.csv". An
        // empty table is offered as "курсы.csv".
        const TRecKurses &k = m_db.Kurses[table.rows.first().offer];
        name = codeOf(m_db, k.from_id) + u'-' + codeOf(m_db, k.to_id);
    }
    return documentsFilePath(name + QStringLiteral(".csv"));
}

void TableCommands::aSaveTableExecute()
{
    // Taken before the dialog: the file holds the table the user asked to save, whatever a
    // reload replaces meanwhile.
    const BestTable table = m_current();
    // The bytes are built before the dialog as well, so they match the table that was taken.
    const QByteArray bytes = csvFileBytes(bestTableRecords(m_db, table));
    const QString path = tableSavePathHandler()(m_window, suggestedPath(table));
    // An empty path is a cancel, and nothing is written.
    if (path.isEmpty())
        return;
    // The \r is the program's line break, which the message box turns into a new line.
    if (QString error; !writeFileAtomically(path, bytes, &error))
        showError(
            QStringLiteral("Не удалось сохранить таблицу в файл %1:\r%2").arg(QDir::toNativeSeparators(path), error));
}
