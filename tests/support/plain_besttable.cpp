/*
 * Builds the best-rates table and the currency marks by the plainest route: linear lookups by name
 * and id, a filter, a quicksort by rate, then one offer per run of the same exchanger. The marks
 * share the same filter, so a mark promises at least one row for that pair. Every function reads
 * the database and changes nothing in it.
 */
#include "plain_besttable.h"

#include "bestrates/formatnumber.h"
#include "util/textutil.h"

// The first match wins when names repeat; -1 when none matches.
int PlainIndexOfValuta(const RatesDb &db, const QString &name)
{
    for (int i = 0; i < db.Valutas.size(); ++i)
        if (db.Valutas[i].name == name)
            return i;
    return -1;
}

int PlainIndexOfObmennik(const RatesDb &db, int id)
{
    for (int i = 0; i < db.Obmenniks.size(); ++i)
        if (db.Obmenniks[i].id == id)
            return i;
    return -1;
}

// The negated comparisons make a NaN reserve or rate fail every test. With the reserve switch on,
// the reserve must reach f.reserve; reserve and rate must both be above zero; with filtrblchecked,
// an exchanger whose bl is 0 is dropped.
static bool passes(const RatesDb &db, const TRecKurses &k, const TableFilter &f)
{
    if (f.reservechecked && !(k.reserve >= f.reserve))
        return false;
    if (!(k.reserve > 0) || !(k.rate > 0))
        return false;
    if (f.filtrblchecked && db.Obmenniks[PlainIndexOfObmennik(db, k.obmennik_id)].bl == 0)
        return false;
    return true;
}

// Ascending by rate around the middle element; equal rates may change places, as the sort is not
// stable.
static void sortPlain(QVector<TRecKurses> &a, int l, int r)
{
    int i = l, j = r;
    const double p = a[(l + r) / 2].rate;
    do {
        while (a[i].rate < p)
            ++i;
        while (a[j].rate > p)
            --j;
        if (i <= j) {
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (l < j)
        sortPlain(a, l, j);
    if (i < r)
        sortPlain(a, i, r);
}

BestTable PlainBuildBestTable(const RatesDb &db, const QString &given, const QString &received,
                              const TableFilter &filter, const CalcState &calc)
{
    BestTable t;
    t.status1 = QStringLiteral("Всего курсов: 0");
    t.status2 = QStringLiteral("Средний курс: 0");
    t.status3 = QStringLiteral("Сумма резервов: 0");
    // Enabled only for two different currencies, neither of them the placeholder text.
    t.btnObrEnabled = given != received && given != QStringLiteral("Выберите валюту") &&
        received != QStringLiteral("Выберите валюту");
    const int gi = PlainIndexOfValuta(db, given);
    const int ri = PlainIndexOfValuta(db, received);
    // An unknown name leaves pairFound false and the zero statuses set above.
    if (gi < 0 || ri < 0)
        return t;
    t.pairFound = true;
    const TRecValutas g = db.Valutas[gi];
    const TRecValutas r = db.Valutas[ri];

    QVector<TRecKurses> cand;
    for (const TRecKurses &k : db.Kurses)
        if (k.from_id == g.id && k.to_id == r.id && passes(db, k, filter))
            cand.push_back(k);
    if (!cand.isEmpty())
        sortPlain(cand, 0, int(cand.size()) - 1);
    // Only neighbours collapse: an exchanger whose offers are split by another's keeps more than
    // one row.
    QVector<TRecKurses> thin;
    for (int i = 0; i < cand.size(); ++i)
        if (i == 0 || cand[i].obmennik_id != cand[i - 1].obmennik_id)
            thin.push_back(cand[i]);
    const int n = int(std::min<qsizetype>(thin.size(), 100));

    double sum = 0, weighted = 0;
    for (int i = 0; i < n; ++i) {
        sum += thin[i].reserve;
        weighted += thin[i].reserve * thin[i].rate;
    }
    double avg = 0;
    // The reserve-weighted rate, always shown as at least 1: reserves 100 and 300 at rates 2 and 4
    // give 1400 / 400 = 3.5; all at rate 0.5 give sum / weighted = 2.
    if (sum != 0 && weighted != 0)
        avg = sum > weighted ? sum / weighted : weighted / sum;
    t.offersShown = n;
    t.reserveSum = sum;
    t.average = avg;

    const bool calcOn = calc.on && (!calc.amountGive.isEmpty() || !calc.amountReceive.isEmpty());
    double amount = 0;
    // When both amounts are filled, the given one is used.
    const bool useGive = !calc.amountGive.isEmpty();
    const bool calcActive = calcOn && calcAmount(useGive ? calc.amountGive : calc.amountReceive, amount);
    const int d = filter.digits;
    for (int i = 0; i < n; ++i) {
        const TRecKurses &k = thin[i];
        const TRecObmenniks &ex = db.Obmenniks[PlainIndexOfObmennik(db, k.obmennik_id)];
        BestRow row;
        row.texts[0] = ex.name;
        // With a given amount, the received side is amount / rate: 300 at rate 30 shows 10.
        if (calcActive) {
            if (useGive) {
                row.texts[1] = FormatNumber(amount, 10, d) + u' ' + g.code;
                row.texts[2] = FormatNumber(amount / k.rate, 12, d) + u' ' + r.code;
            } else {
                row.texts[1] = FormatNumber(amount * k.rate, 10, d) + u' ' + g.code;
                row.texts[2] = FormatNumber(amount, 12, d) + u' ' + r.code;
            }
        } else if (k.rate >= 1) {
            row.texts[1] = FormatNumber(k.rate, 12, d) + u' ' + g.code;
            row.texts[2] = FormatNumber(1, 12, d) + u' ' + r.code;
        } else {
            row.texts[1] = FormatNumber(1, 10, d) + u' ' + g.code;
            row.texts[2] = FormatNumber(1 / k.rate, 10, d) + u' ' + r.code;
        }
        row.texts[3] = FormatNumber(k.reserve, 12, 1);
        row.texts[4] = ex.bl < 0 ? QStringLiteral("-") : QString::number(ex.bl);
        t.rows.push_back(row);
    }
    // A row is dropped when its received amount, as rounded to d digits, exceeds its reserve;
    // status1 counts the rows left, while the average and reserve sum still cover all n.
    if (calcActive) {
        // Reads the amount back from the shown text, up to the received currency's code.
        for (int i = 0; i < t.rows.size();) {
            const QString &get = t.rows[i].texts[2];
            const double a = DelSpaces(get.left(get.indexOf(r.code))).trimmed().toDouble();
            const double res = DelSpaces(t.rows[i].texts[3]).toDouble();
            if (a > res)
                t.rows.removeAt(i);
            else
                ++i;
        }
    }
    t.status1 = QStringLiteral("Всего курсов: ") + QString::number(t.rows.size());
    t.status2 = QStringLiteral("Средний курс: ") + FormatNumber(avg, 12, d);
    t.status3 = QStringLiteral("Сумма резервов: ") + FormatNumber(sum, 12, 1) + u' ' + r.code;
    return t;
}

// One mark per item, in the same order; an unknown name on either side gives false.
static QVector<bool> plainMarks(const RatesDb &db, const QString &selected, const QStringList &items,
                                const TableFilter &filter, bool selectedIsGiven)
{
    QVector<bool> marks;
    const int si = PlainIndexOfValuta(db, selected);
    for (const QString &item : items) {
        const int ii = PlainIndexOfValuta(db, item);
        bool found = false;
        if (si >= 0 && ii >= 0) {
            const int from = selectedIsGiven ? db.Valutas[si].id : db.Valutas[ii].id;
            const int to = selectedIsGiven ? db.Valutas[ii].id : db.Valutas[si].id;
            for (const TRecKurses &k : db.Kurses) {
                if (k.from_id == from && k.to_id == to && passes(db, k, filter)) {
                    found = true;
                    break;
                }
            }
        }
        marks.push_back(found);
    }
    return marks;
}

QVector<bool> PlainMarksForReceived(const RatesDb &db, const QString &given, const QStringList &items,
                                    const TableFilter &filter)
{
    return plainMarks(db, given, items, filter, true);
}

QVector<bool> PlainMarksForGiven(const RatesDb &db, const QString &received, const QStringList &items,
                                 const TableFilter &filter)
{
    return plainMarks(db, received, items, filter, false);
}
