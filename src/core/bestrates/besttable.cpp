/*
 * Builds the best-rates table for a currency pair. It gathers the pair's offers that pass the
 * filter, sorts them by ascending rate, and keeps the first offer of each run of one exchanger, up
 * to 100. It then sums the reserves for the statistics and formats each row either from the
 * calculator's amount or as a unit price. quickSort takes rate and swap callbacks, so one routine
 * orders records, index lists and RatedOffer alike.
 */
#include "besttable.h"

#include "bestrates/formatnumber.h"
#include "util/textutil.h"

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int MaxRows = 100;

// Places before `limit` end up as a full sort leaves them: a part that lies wholly at or after
// `limit` is never rearranged into them, so the sort need not descend into it.
template <typename RateOf, typename Swap>
void quickSort(int l, int r, RateOf rateOf, Swap swap, int limit = std::numeric_limits<int>::max())
{
    int i = l;
    int j = r;
    // The pivot value is read once from the middle place, so the swaps below cannot change it.
    // Equal rates stop both scans and are swapped, which fixes the order of equal rates.
    const double p = rateOf((l + r) / 2);
    do {
        while (rateOf(i) < p)
            ++i;
        while (rateOf(j) > p)
            --j;
        if (i <= j) {
            swap(i, j);
            ++i;
            --j;
        }
    } while (i <= j);
    // After partitioning, places l..j hold rates at most p and places i..r hold rates at least p.
    if (l < j)
        quickSort(l, j, rateOf, swap, limit);
    if (i < r && i < limit)
        quickSort(i, r, rateOf, swap, limit);
}

} // namespace

void quickSortByRate(QVector<TRecKurses> &items)
{
    // Without this check r would be -1 and the pivot read at place 0 of an empty array.
    if (items.isEmpty())
        return;
    TRecKurses *data = items.data();
    quickSort(
        0, int(items.size()) - 1, [data](int k) { return data[k].rate; },
        [data](int a, int b) { std::swap(data[a], data[b]); });
}

void quickSortByRate(QVector<int> &offerIndexes, const QVector<TRecKurses> &kurses)
{
    if (offerIndexes.isEmpty())
        return;
    int *idx = offerIndexes.data();
    const TRecKurses *k = kurses.constData();
    // Only the indexes move; kurses is read through them and left unchanged.
    quickSort(
        0, int(offerIndexes.size()) - 1, [idx, k](int at) { return k[idx[at]].rate; },
        [idx](int a, int b) { std::swap(idx[a], idx[b]); });
}

void quickSortByRateFirst(QVector<RatedOffer> &items, int count)
{
    if (items.isEmpty() || count <= 0)
        return;
    RatedOffer *data = items.data();
    quickSort(
        0, int(items.size()) - 1, [data](int k) { return data[k].rate; },
        [data](int a, int b) { std::swap(data[a], data[b]); }, count);
}

bool offerPasses(const RatesDb &db, const PairOffer &offer, const TableFilter &filter)
{
    // Written as a negated comparison so that a NaN reserve fails too.
    if (filter.reservechecked && !(offer.reserve >= filter.reserve))
        return false;
    // Rates and reserves that are zero, negative or NaN are dropped, and the rate is later a
    // divisor.
    if (!(offer.reserve > 0) || !(offer.rate > 0))
        return false;
    if (filter.filtrblchecked && db.Obmenniks[offer.exchanger].bl == 0)
        return false;
    return true;
}

bool offerPasses(const RatesDb &db, int offerIndex, const TableFilter &filter)
{
    return offerPasses(db, db.pairOfferAt(offerIndex), filter);
}

bool calcAmount(const QString &text, double &amount) { return parseUserAmount(text, amount); }

BestTable buildBestTable(const RatesDb &db, const QString &given, const QString &received, const TableFilter &filter,
                         const CalcState &calc)
{
    BestTable t;
    t.status1 = QStringLiteral("Всего курсов: 0");
    t.status2 = QStringLiteral("Средний курс: 0");
    t.status3 = QStringLiteral("Сумма резервов: 0");
    // Set from the names alone, before the pair is looked up.
    t.btnObrEnabled = given != received && given != NoCurrencyName && received != NoCurrencyName;

    const int gi = db.IndexOfValuta(given);
    const int ri = db.IndexOfValuta(received);
    if (gi < 0 || ri < 0)
        return t;
    t.pairFound = true;
    const TRecValutas &g = db.Valutas[gi];
    const TRecValutas &r = db.Valutas[ri];

    QVector<int> candidates;
    for (int offer : db.offersOfPair(g.id, r.id))
        if (offerPasses(db, offer, filter))
            candidates.push_back(offer);
    quickSortByRate(candidates, db.Kurses);

    QVector<int> shown;
    for (int i = 0; i < candidates.size() && shown.size() < MaxRows; ++i) {
        // Only neighbours are compared, so an exchanger shows again when another's offer lies
        // between two of its offers: A, A, B, A gives A, B, A.
        if (i == 0 || db.Kurses[candidates[i]].obmennik_id != db.Kurses[candidates[i - 1]].obmennik_id)
            shown.push_back(candidates[i]);
    }

    double reserveSum = 0;
    double weighted = 0;
    for (int offer : shown) {
        reserveSum += db.Kurses[offer].reserve;
        weighted += db.Kurses[offer].reserve * db.Kurses[offer].rate;
    }
    double average = 0;
    if (reserveSum != 0 && weighted != 0)
        average = reserveSum > weighted ? reserveSum / weighted : weighted / reserveSum;
    // This counts offers before the calculator drops rows, so it can exceed rows.size().
    t.offersShown = int(shown.size());
    t.reserveSum = reserveSum;
    t.average = average;

    // The calculator counts only when its field in use holds a number; otherwise the table
    // shows unit prices, so that rows and statistics always describe the same thing.
    bool calcActive = false;
    bool amountGiven = false;
    double amount = 0;
    if (calc.on && (!calc.amountGive.isEmpty() || !calc.amountReceive.isEmpty())) {
        // The give field wins when both hold text. A text that does not parse leaves the table on
        // unit prices.
        amountGiven = !calc.amountGive.isEmpty();
        calcActive = calcAmount(amountGiven ? calc.amountGive : calc.amountReceive, amount);
    }

    const int digits = filter.digits;
    // The side of one unit reads the same in every row.
    const QString oneReceived = formatAmount(1, 12, digits, r.code);
    const QString oneGiven = formatAmount(1, 10, digits, g.code);
    t.rows.reserve(shown.size());
    for (int offer : shown) {
        const TRecKurses &k = db.Kurses[offer];
        const TRecObmenniks &ex = db.Obmenniks[db.exchangerOfOffer(offer)];
        BestRow row;
        row.offer = offer;
        row.texts[0] = ex.name;
        const QString reserveText = FormatNumber(k.reserve, 12, 1);
        if (calcActive) {
            const QString receivedAmount =
                amountGiven ? FormatNumber(amount / k.rate, 12, digits) : FormatNumber(amount, 12, digits);
            // A row whose amount received, as shown, exceeds the reserve, as shown, cannot be served.
            double shownAmount = 0;
            double shownReserve = 0;
            // The comparison uses the texts as displayed, spaces removed, so rounding matches what
            // the user sees.
            if (calcAmount(DelSpaces(receivedAmount), shownAmount) &&
                calcAmount(DelSpaces(reserveText), shownReserve) && shownAmount > shownReserve)
                continue;
            row.give = amountGiven ? amount : amount * k.rate;
            row.receive = amountGiven ? amount / k.rate : amount;
            row.texts[1] = formatAmount(row.give, 10, digits, g.code);
            row.texts[2] = receivedAmount + u' ' + r.code;
        } else if (k.rate >= 1) {
            row.give = k.rate;
            row.receive = 1;
            row.texts[1] = formatAmount(k.rate, 12, digits, g.code);
            row.texts[2] = oneReceived;
        } else {
            row.give = 1;
            row.receive = 1 / k.rate;
            row.texts[1] = oneGiven;
            row.texts[2] = formatAmount(row.receive, 10, digits, r.code);
        }
        row.texts[3] = reserveText;
        // A negative BL is shown as "-".
        row.texts[4] = ex.bl < 0 ? QStringLiteral("-") : QString::number(ex.bl);
        t.rows.push_back(std::move(row));
    }

    // The count is of rows left after the calculator's reserve check.
    t.status1 = rowCountStatus(t.rows.size());
    t.status2 = averageRateStatus(average, digits);
    t.status3 = reserveSumStatus(reserveSum, r.code);
    return t;
}

QString rowCountStatus(qsizetype rows) { return QStringLiteral("Всего курсов: ") + QString::number(rows); }

QString averageRateStatus(double average, int digits)
{
    return QStringLiteral("Средний курс: ") + FormatNumber(average, 12, digits);
}

QString reserveSumStatus(double sum, const QString &code)
{
    return QStringLiteral("Сумма резервов: ") + formatAmount(sum, 12, 1, code);
}

QString trayToolTipText(const QString &given, const QString &received, const BestTable &table)
{
    QString text = given + u" \u2192 "_s + received;
    if (table.rows.isEmpty())
        return text + u": нет предложений"_s;
    const BestRow &best = table.rows.first();
    // The first row has the lowest rate. The text reads "<give> <given> → <receive> <received>
    // (<exchanger>)".
    return text + u"\n"_s + best.texts[1] + u' ' + given + u" \u2192 "_s + best.texts[2] + u' ' + received + u" ("_s +
        best.texts[0] + u')';
}
