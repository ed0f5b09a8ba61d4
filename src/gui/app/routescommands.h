#pragma once
#include "ratesdb/ratesdb.h"
#include "routes/routes.h"

#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QWidget;
class TRoutesForm;
class ValutaCombo;

// "Маршруты обмена" as the main window offers it: the command (Ctrl+R) that opens the window on
// the shown pair and the calculator's amount, and the searches that fill it. A search runs off
// the window's thread after every change of the window's fields, of the pair, of the filters and
// after every reload; only the answer to the latest question is shown.
class RoutesCommands : public QObject {
    Q_OBJECT
public:
    RoutesCommands(QWidget *window, const RatesDb *db, ValutaCombo *given, ValutaCombo *received, QAction *calc,
                   QLineEdit *giveEdit, QLineEdit *receiveEdit, std::function<TableFilter()> filter);
    ~RoutesCommands() override;

    QList<QAction *> actions() const;
    // After the main window has rebuilt its table (a reload, a new pair, new filters): searches
    // again when the window is open and what it searches over has changed.
    void tableShown();

    TRoutesForm *form() const { return m_form; }

signals:
    // The window shows the answer to a search (for tests and the benchmark: the search's number).
    void shown(int search);

private:
    struct Answer;
    void aRoutesExecute();
    void search();
    void start();
    void answered(const std::shared_ptr<Answer> &answer);

    QWidget *m_window;
    const RatesDb *m_db;
    ValutaCombo *m_given;
    ValutaCombo *m_received;
    QAction *m_calc;
    QLineEdit *m_giveEdit;
    QLineEdit *m_receiveEdit;
    std::function<TableFilter()> m_filter;
    QAction *aRoutes;
    TRoutesForm *m_form = nullptr; // created at the first opening

    // The last search's database (a shared copy, which also keeps its arrays from being reused
    // by another one) and the index built over it with its filter, kept until either changes.
    RatesDb m_searched;
    RouteQuery m_query;
    std::shared_ptr<const RouteIndex> m_index;
    // One search runs at a time; a question asked meanwhile waits for it, and answers to all but
    // the latest question are dropped.
    int m_latest = 0;
    bool m_running = false;
    bool m_pending = false;
};
