/*
 * Builds one availability mark per item of a selector. Both currency names are looked up to their
 * ids, and the offers of the pair are fetched in the direction the selected side fixes. An item's
 * mark is set at the first offer the predicate accepts. The four public functions differ only in
 * which side is selected and in the predicate: offerPasses with the table filter, or a positive
 * rate in Kurses.
 */
#include "marks.h"

namespace {

// Which selector holds the fixed currency: with Given its id goes first in offersOfPair, with
// Received it goes second.
enum class Selected { Given, Received };

// Marks of one selector's items against the currency selected in the other one; `counts`
// tells whether an offer, by its position in Kurses, makes its pair available.
template <typename Counts>
QVector<bool> marksAgainst(const RatesDb &db, const QString &selected, const QStringList &items, Selected side,
                           Counts counts)
{
    // Every mark starts false, so an unknown selection returns all false and an unknown item keeps
    // false.
    QVector<bool> marks(items.size(), false);
    const int si = db.IndexOfValuta(selected);
    if (si < 0)
        return marks;
    const int selectedId = db.Valutas[si].id;
    for (int i = 0; i < items.size(); ++i) {
        const int ii = db.IndexOfValuta(items[i]);
        if (ii < 0)
            continue;
        const int itemId = db.Valutas[ii].id;
        const auto offers =
            side == Selected::Given ? db.offersOfPair(selectedId, itemId) : db.offersOfPair(itemId, selectedId);
        for (int offer : offers) {
            // The first offer that counts settles the item, so the other offers of the pair are
            // not checked.
            if (counts(offer)) {
                marks[i] = true;
                break;
            }
        }
    }
    return marks;
}

} // namespace

QVector<bool> marksForReceived(const RatesDb &db, const QString &given, const QStringList &items,
                               const TableFilter &filter)
{
    return marksAgainst(db, given, items, Selected::Given, [&](int offer) { return offerPasses(db, offer, filter); });
}

QVector<bool> marksForGiven(const RatesDb &db, const QString &received, const QStringList &items,
                            const TableFilter &filter)
{
    return marksAgainst(db, received, items, Selected::Received,
                        [&](int offer) { return offerPasses(db, offer, filter); });
}

QVector<bool> notifyMarksForReceived(const RatesDb &db, const QString &given, const QStringList &items)
{
    return marksAgainst(db, given, items, Selected::Given, [&](int offer) { return db.Kurses[offer].rate > 0; });
}

QVector<bool> notifyMarksForGiven(const RatesDb &db, const QString &received, const QStringList &items)
{
    return marksAgainst(db, received, items, Selected::Received, [&](int offer) { return db.Kurses[offer].rate > 0; });
}
