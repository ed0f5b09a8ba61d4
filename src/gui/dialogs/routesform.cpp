/*
 * Builds the non-modal routes window: a pair caption, a give/receive switch with an amount field
 * and a hop limit, two tree lists on tabs, and a status line. The fields only report user edits
 * through queryChanged. The caller reads them back with readQuery, runs the search, and hands the
 * outcome to showResults, or to showNothing when the query cannot run. showResults turns each
 * route or cycle into a top-level row whose children are its hops, naming currencies by name and
 * amounts by code. Double-clicking a hop row emits the exchanger stored in that row.
 */
#include "routesform.h"

#include "widgets/plaintip.h"

#include "bestrates/besttable.h"
#include "bestrates/formatnumber.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int ExchangerRole = Qt::UserRole; // a hop row's exchanger name, for the double click

QString codeOf(const RatesDb &db, int id)
{
    // Goes from id to name to index; an id with no matching currency yields an empty code.
    const int i = db.IndexOfValuta(db.ValutaNameById(id));
    return i >= 0 ? db.Valutas[i].code : QString();
}

// By names: several currencies may share a code.
QString chainText(const RatesDb &db, const QVector<int> &ids)
{
    QStringList names;
    for (int id : ids)
        names << db.ValutaNameById(id);
    // For ids whose names are USD, EUR and BTC, the result reads "USD → EUR → BTC".
    return names.join(u" → "_s);
}

// Rates along a route differ by orders of magnitude and the routes' totals by little: the
// table's few decimals would read the same for all of them.
QString rateText(double rate, const QString &code) { return formatRate(rate) + u' ' + code; }

// The fraction is scaled to percent before formatting: a gain of 0.0125 is passed on as 1.25 and
// gets a percent sign.
QString percent(double fraction) { return FormatNumber(fraction * 100, 12, 2) + u" %"_s; }

QTreeWidget *makeList(QWidget *parent, const char *name, const QStringList &headers)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(true);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    // Column 0 takes the spare width. The figure columns keep the widths fitColumns gives them and
    // stay resizable by the user, and their headers are right-aligned to match the rows.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < headers.size(); ++c) {
        list->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        list->header()->setSectionResizeMode(c, QHeaderView::Interactive);
    }
    return list;
}

// The figures' columns as wide as the rows shown need, measured when they change (an answer, a
// route opened or closed): a column sized to its contents at every layout repaints the list a
// second time after each answer.
void fitColumns(QTreeWidget *list)
{
    // Column 0 is skipped because its width comes from stretching, not from its contents.
    for (int c = 1; c < list->columnCount(); ++c)
        list->resizeColumnToContents(c);
}

QTreeWidgetItem *makeRow(const QStringList &texts)
{
    auto *item = new QTreeWidgetItem(texts);
    // Column 0, the chain or hop text, stays left-aligned.
    for (int c = 1; c < texts.size(); ++c)
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// A hop under its route or circle: where it goes, the exchanger, its rate and reserve, and what
// the amount is after it.
QTreeWidgetItem *hopRow(const RatesDb &db, const RouteHop &h, int digits, int columns)
{
    const QString exchanger = db.Obmenniks[h.exchanger].name;
    QStringList texts(columns);
    // Two ids give a single arrow, e.g. "USD → EUR" followed by two spaces and the exchanger.
    texts[0] = chainText(db, {h.fromId, h.toId}) + u"  "_s + exchanger;
    // The amount after the hop carries the code of the hop's target currency, while the rate is
    // labelled with its source currency's code.
    texts[1] = formatAmount(h.amount, 12, digits, codeOf(db, h.toId));
    texts[2] = rateText(h.rate, codeOf(db, h.fromId));
    texts[3] = FormatNumber(h.reserve, 12, 1);
    QTreeWidgetItem *item = makeRow(texts);
    // Only hop rows carry the exchanger's name; route and cycle rows have none, so itemActivated
    // emits nothing for them.
    item->setData(0, ExchangerRole, exchanger);
    item->setToolTip(0, plainToolTip(exchanger));
    return item;
}

} // namespace

TRoutesForm::TRoutesForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"RoutesForm"_s);
    setWindowTitle(u"Маршруты обмена"_s);
    resize(720, 460);

    labelPair = new QLabel(this);
    labelPair->setObjectName(u"labelPair"_s);
    labelPair->setTextFormat(Qt::PlainText);
    rbGive = new QRadioButton(u"&Отдаю"_s, this);
    rbGive->setObjectName(u"rbGive"_s);
    rbGive->setChecked(true);
    rbReceive = new QRadioButton(u"&Получаю"_s, this);
    rbReceive->setObjectName(u"rbReceive"_s);
    editAmount = new QLineEdit(u"1000"_s, this);
    editAmount->setObjectName(u"editAmount"_s);
    editAmount->setAccessibleName(u"Сумма"_s);
    spinHops = new QSpinBox(this);
    spinHops->setObjectName(u"spinHops"_s);
    spinHops->setRange(1, MaxRouteHops);
    // The search starts with the widest hop limit the spin box allows.
    spinHops->setValue(MaxRouteHops);
    spinHops->setAccessibleName(u"Обменов в маршруте, не больше"_s);

    auto *fields = new QHBoxLayout;
    fields->addWidget(rbGive);
    fields->addWidget(rbReceive);
    fields->addWidget(editAmount);
    auto *hopsLabel = new QLabel(u"О&бменов не больше:"_s, this);
    hopsLabel->setBuddy(spinHops);
    fields->addSpacing(12);
    fields->addWidget(hopsLabel);
    fields->addWidget(spinHops);
    fields->addStretch();

    tabs = new QTabWidget(this);
    tabs->setObjectName(u"tabs"_s);
    tvRoutes = makeList(tabs, "tvRoutes", {u"Маршрут"_s, u"Сумма"_s, u"Курс"_s, u"Резерв"_s, u"Выгода"_s});
    tvCycles = makeList(tabs, "tvCycles", {u"Круг"_s, u"Сумма"_s, u"Курс"_s, u"Резерв"_s, u"Выгода"_s});
    tabs->addTab(tvRoutes, u"Маршруты"_s);
    tabs->addTab(tvCycles, u"Круговые обмены"_s);

    labelStatus = new QLabel(this);
    labelStatus->setObjectName(u"labelStatus"_s);
    labelStatus->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labelPair);
    layout->addLayout(fields);
    layout->addWidget(tabs, 1);
    layout->addWidget(labelStatus);

    // Every user edit becomes one queryChanged; m_filling holds it back while setAmount writes the
    // fields.
    const auto changed = [this] {
        if (!m_filling)
            emit queryChanged();
    };
    connect(editAmount, &QLineEdit::textChanged, this, changed);
    // Only rbGive's toggle is watched. Both radio buttons share a parent and are therefore
    // exclusive, so checking either one toggles rbGive.
    connect(rbGive, &QRadioButton::toggled, this, changed);
    connect(spinHops, &QSpinBox::valueChanged, this, changed);
    for (QTreeWidget *list : {tvRoutes, tvCycles}) {
        connect(list, &QTreeWidget::itemDoubleClicked, this, &TRoutesForm::itemActivated);
        // Expanding or collapsing shows or hides hop rows whose figures may be wider, so the
        // widths are measured again.
        connect(list, &QTreeWidget::itemExpanded, this, [list] { fitColumns(list); });
        connect(list, &QTreeWidget::itemCollapsed, this, [list] { fitColumns(list); });
    }
}

void TRoutesForm::setPair(const QString &given, const QString &received)
{
    labelPair->setText(given + u" → "_s + received);
}

void TRoutesForm::setAmount(RouteMode mode, double amount)
{
    // Both writes below would raise queryChanged through the change handler; the flag suppresses
    // it for their duration.
    m_filling = true;
    (mode == RouteMode::Give ? rbGive : rbReceive)->setChecked(true);
    // Fifteen significant digits in 'g' form show 1000 as "1000" and 0.1 as "0.1", without an
    // exponent or trailing noise for ordinary amounts.
    editAmount->setText(QString::number(amount, 'g', 15));
    m_filling = false;
}

bool TRoutesForm::readQuery(RouteQuery &query) const
{
    query.mode = rbGive->isChecked() ? RouteMode::Give : RouteMode::Receive;
    query.hops = spinHops->value();
    // Mode and hops are written into query even when this returns false; false covers text
    // calcAmount cannot read and any amount of zero or less.
    return calcAmount(editAmount->text(), query.amount) && query.amount > 0;
}

void TRoutesForm::showSearching() { labelStatus->setText(u"Идет поиск…"_s); }

void TRoutesForm::showNothing(const QString &reason)
{
    tvRoutes->clear();
    tvCycles->clear();
    labelStatus->setText(reason);
}

void TRoutesForm::showResults(const RatesDb &db, const RouteQuery &query, const RouteResult &routes,
                              const QVector<Cycle> &cycles, int digits)
{
    const bool give = query.mode == RouteMode::Give;
    tvRoutes->clear();
    for (const Route &r : routes.routes) {
        // The value is labelled in the last currency when giving and in the first currency when
        // receiving.
        const QString valueCode = codeOf(db, give ? r.currencies.constLast() : r.currencies.constFirst());
        QTreeWidgetItem *item = makeRow({chainText(db, r.currencies), formatAmount(r.value, 12, digits, valueCode),
                                         rateText(r.totalRate, codeOf(db, r.currencies.constFirst())), QString(),
                                         r.directHolds ? percent(r.gain) : u"прямой обмен не проходит"_s});
        item->setToolTip(0, plainToolTip(item->text(0))); // a long chain is cut short in its column
        for (const RouteHop &h : r.hops)
            item->addChild(hopRow(db, h, digits, 5));
        tvRoutes->addTopLevelItem(item);
    }
    tvCycles->clear();
    for (const Cycle &c : cycles) {
        // The first currency is appended to close the ring: a cycle A, B, C is shown as A → B → C
        // → A.
        QVector<int> ring = c.currencies;
        ring << c.currencies.constFirst();
        const QString code = codeOf(db, c.currencies.constFirst());
        QTreeWidgetItem *item = makeRow(
            {chainText(db, ring), formatAmount(c.maxAmount, 12, digits, code), QString(), QString(), percent(c.gain)});
        item->setToolTip(0, plainToolTip(item->text(0)));
        for (const RouteHop &h : c.hops)
            item->addChild(hopRow(db, h, digits, 5));
        tvCycles->addTopLevelItem(item);
    }
    for (QTreeWidget *list : {tvRoutes, tvCycles})
        fitColumns(list);
    // For example, 3 routes and no cycles read "Маршрутов: 3, круговых обменов: 0".
    QString status = routes.routes.isEmpty() ? u"Маршрутов нет"_s : u"Маршрутов: %1"_s.arg(routes.routes.size());
    status += u", круговых обменов: %1"_s.arg(cycles.size());
    if (routes.directHolds)
        status += u"; прямой обмен: "_s +
            formatAmount(routes.directValue, 12, digits, codeOf(db, give ? query.toId : query.fromId));
    labelStatus->setText(status);
}

void TRoutesForm::itemActivated(QTreeWidgetItem *item)
{
    if (const QString name = item->data(0, ExchangerRole).toString(); !name.isEmpty())
        emit exchangerActivated(name);
}
