/*
 * Owns the exchange-routes command and its window, and runs each route and cycle search on a
 * worker thread. A search copies the shown database, the pair, the filter and the hidden
 * currencies into an Answer. The worker fills that Answer and hands it back to answered on the
 * window's thread. Only one search runs at a time, only the newest request's result is shown, and
 * the route index a search builds is reused while the database and the offer filter stay.
 */
#include "routescommands.h"

#include "widgets/rowsite.h"

#include "app/ui.h"
#include "bestrates/besttable.h"
#include "dialogs/routesform.h"
#include "ratesdb/exchangersite.h"
#include "util/asynctask.h"
#include "widgets/valutacombo.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QStyle>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Do the two filters let the same offers through? The digits only change the texts.
bool sameOffers(const TableFilter &a, const TableFilter &b)
{
    // These three fields are the part of the filter the route index depends on, and a kept index's
    // filter is compared by them alone.
    return a.reservechecked == b.reservechecked && a.reserve == b.reserve && a.filtrblchecked == b.filtrblchecked;
}

bool sameDb(const RatesDb &a, const RatesDb &b)
{
    // The databases are compared by shared storage and size, not by contents. A database counts as
    // the same only while it still shares its rate, exchanger and currency data with the one
    // searched.
    return a.Kurses.constData() == b.Kurses.constData() && a.Kurses.size() == b.Kurses.size() &&
        a.Obmenniks.constData() == b.Obmenniks.constData() && a.Valutas.constData() == b.Valutas.constData();
}

} // namespace

// What a search hands back to the window's thread.
struct RoutesCommands::Answer {
    // The value of m_latest when the search started, used to drop answers that newer requests have
    // overtaken.
    int search = 0;
    RatesDb db;
    RouteQuery query;
    std::shared_ptr<const RouteIndex> index;
    RouteResult routes;
    QVector<Cycle> cycles;
};

RoutesCommands::RoutesCommands(QWidget *window, const RatesDb *db, ValutaCombo *given, ValutaCombo *received,
                               QAction *calc, QLineEdit *giveEdit, QLineEdit *receiveEdit,
                               std::function<TableFilter()> filter)
    : QObject(window),
      m_window(window),
      m_db(db),
      m_given(given),
      m_received(received),
      m_calc(calc),
      m_giveEdit(giveEdit),
      m_receiveEdit(receiveEdit),
      m_filter(std::move(filter))
{
    setObjectName(u"routes"_s);
    aRoutes = new QAction(u"&Маршруты обмена"_s, window);
    aRoutes->setObjectName(u"aRoutes"_s);
    aRoutes->setToolTip(u"Маршруты обмена через другие валюты и круговые обмены"_s);
    aRoutes->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    aRoutes->setIcon(QIcon::fromTheme(u"mail-forward"_s, qApp->style()->standardIcon(QStyle::SP_ArrowForward)));
    connect(aRoutes, &QAction::triggered, this, guarded(this, &RoutesCommands::aRoutesExecute));
}

RoutesCommands::~RoutesCommands() = default;

QList<QAction *> RoutesCommands::actions() const { return {aRoutes}; }

void RoutesCommands::aRoutesExecute()
{
    if (!m_form) {
        m_form = new TRoutesForm(m_window);
        connect(m_form, &TRoutesForm::queryChanged, this, guarded(this, &RoutesCommands::search));
        connect(m_form, &TRoutesForm::exchangerActivated, this, guarded([this](const QString &name) {
                    // The same way as the table's row: looked up in the database shown now.
                    if (const int at = m_db->IndexOfObmennikByName(name); at >= 0)
                        openWebSite(m_db->Obmenniks[at].url);
                }));
    }
    // The calculator's amount, when it holds one, in the field that holds it.
    double amount = 0;
    // Give is tried first, so when both fields hold a positive amount, the given one wins. An
    // unreadable, zero or negative amount makes no setAmount call.
    if (m_calc->isChecked()) {
        if (calcAmount(m_giveEdit->text(), amount) && amount > 0)
            m_form->setAmount(RouteMode::Give, amount);
        else if (calcAmount(m_receiveEdit->text(), amount) && amount > 0)
            m_form->setAmount(RouteMode::Receive, amount);
    }
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
    search();
}

void RoutesCommands::tableShown()
{
    if (!m_form || !m_form->isVisible())
        return;
    const TableFilter f = m_filter();
    // The digits count here, unlike in sameOffers, because they change the shown texts and so need
    // a fresh display.
    const bool sameFilter = sameOffers(f, m_query.filter) && f.digits == m_query.filter.digits;
    QList<int> hidden;
    for (const TRecValutas &v : m_db->NoUsedValutas)
        hidden << v.id;
    if (sameDb(m_searched, *m_db) && sameFilter && hidden == m_query.hidden &&
        m_db->ValutaIdByName(m_given->selectedText()) == m_query.fromId &&
        m_db->ValutaIdByName(m_received->selectedText()) == m_query.toId)
        return;
    search();
}

void RoutesCommands::search()
{
    if (!m_form)
        return;
    // Each request gets a new number even while a search runs, so the running search's answer no
    // longer matches and is not shown.
    ++m_latest;
    if (m_running) {
        m_pending = true;
        return;
    }
    start();
}

void RoutesCommands::start()
{
    const QString given = m_given->selectedText();
    const QString received = m_received->selectedText();
    m_form->setPair(given, received);

    RouteQuery query;
    query.fromId = m_db->ValutaIdByName(given);
    query.toId = m_db->ValutaIdByName(received);
    query.filter = m_filter();
    for (const TRecValutas &v : m_db->NoUsedValutas)
        query.hidden << v.id;
    const bool amountReads = m_form->readQuery(query);
    // A kept index is dropped once the database or the offer filter differs, and the worker then
    // builds a new one.
    if (m_index && !(sameDb(m_searched, *m_db) && sameOffers(m_index->filter, query.filter)))
        m_index.reset();
    // Recorded before the checks below, so tableShown compares against this query even when no
    // search starts.
    m_searched = *m_db;
    m_query = query;
    if (m_db->IndexOfValuta(given) < 0 || m_db->IndexOfValuta(received) < 0 || query.fromId == query.toId) {
        m_form->showNothing(u"Выберите две разные валюты в главном окне"_s);
        return;
    }
    if (!amountReads) {
        m_form->showNothing(u"Сумма должна быть числом больше нуля"_s);
        return;
    }

    // The worker touches only the Answer's copies, never the window's database or this object.
    auto answer = std::make_shared<Answer>();
    answer->search = m_latest;
    answer->db = m_searched;
    answer->query = query;
    answer->index = m_index;
    m_running = true;
    m_form->showSearching();
    AsyncTask::runThenCallback(
        this,
        [answer] {
            if (!answer->index)
                answer->index = std::make_shared<const RouteIndex>(buildRouteIndex(answer->db, answer->query.filter));
            answer->routes = findRoutes(*answer->index, answer->query);
            CycleQuery cycles;
            cycles.hops = MaxRouteHops;
            cycles.hidden = answer->query.hidden;
            cycles.filter = answer->query.filter;
            answer->cycles = findCycles(*answer->index, cycles);
            return answer;
        },
        guarded([this](const std::shared_ptr<Answer> &a) { answered(a); }));
}

void RoutesCommands::answered(const std::shared_ptr<Answer> &answer)
{
    m_running = false;
    // The index outlives its search while the database and the filter stay.
    if (sameDb(answer->db, m_searched) && sameOffers(answer->index->filter, m_query.filter))
        m_index = answer->index;
    // Only the answer to the latest request is shown and announced with its number.
    if (answer->search == m_latest && m_form) {
        m_form->showResults(answer->db, answer->query, answer->routes, answer->cycles, answer->query.filter.digits);
        emit shown(answer->search);
    }
    // Requests made during a search collapse into one more search for the current state. For
    // example, with search 1 running, requests 2 and 3 give a single start whose answer carries 3.
    if (std::exchange(m_pending, false))
        start();
}
