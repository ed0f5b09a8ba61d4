#include "exchangerslist.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <optional>
#include <utility>

namespace {

struct Keyed {
    TRecObmenniks record;
    std::optional<QCollatorSortKey> name; // made once: the quicksort compares each many times
};

int compareNames(const Keyed &a, const Keyed &b) { return a.name && b.name ? a.name->compare(*b.name) : 0; }

// Sign of "element e against pivot p" in the mode's order: negative when e orders before p.
int compare(unsigned char mode, const Keyed &e, const Keyed &p)
{
    switch (mode) {
    case 0:
        return compareNames(e, p);
    case 1:
        return compareNames(p, e);
    case 2:
        return e.record.bl < p.record.bl ? -1 : (e.record.bl > p.record.bl ? 1 : 0);
    default:
        return e.record.bl > p.record.bl ? -1 : (e.record.bl < p.record.bl ? 1 : 0);
    }
}

void quickSort(unsigned char mode, QVector<Keyed> &a, int lo, int hi)
{
    const Keyed pivot = a[lo + (hi - lo) / 2];
    int i = lo;
    int j = hi;
    while (i <= j) {
        while (compare(mode, a[i], pivot) < 0)
            ++i;
        while (compare(mode, a[j], pivot) > 0)
            --j;
        if (i <= j) {
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
    }
    if (lo < j)
        quickSort(mode, a, lo, j);
    if (i < hi)
        quickSort(mode, a, i, hi);
}

} // namespace

void ReorderObmenniks(unsigned char mode, RatesDb &db)
{
    SortObmenniks(mode, db.Obmenniks);
    // Name lookups answer from an index of positions, which the reorder moved.
    db.reindex();
}

void SortObmenniks(unsigned char mode, QVector<TRecObmenniks> &table)
{
    if (table.isEmpty())
        return;
    // Names read as a Russian reader orders them: Ё with Е, capitals beside small letters.
    const bool byName = mode < 2;
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    QVector<Keyed> keyed;
    keyed.reserve(table.size());
    for (TRecObmenniks &r : table) {
        std::optional<QCollatorSortKey> name;
        if (byName)
            name = collator.sortKey(r.name);
        keyed.push_back({std::move(r), std::move(name)});
    }
    quickSort(mode, keyed, 0, int(keyed.size()) - 1);
    for (qsizetype i = 0; i < keyed.size(); ++i)
        table[i] = std::move(keyed[i].record);
}

unsigned char listSortModeAfterClick(unsigned char mode, int column)
{
    switch (column) {
    case 1:
        return mode == 0 ? 1 : 0;
    case 2:
        return mode == 2 ? 3 : 2;
    default:
        return mode;
    }
}

ExchangerRows buildExchangerRows(const QVector<TRecObmenniks> &table, bool hideZeroBl)
{
    ExchangerRows out;
    for (const TRecObmenniks &r : table) {
        if (hideZeroBl && r.bl == 0) {
            ++out.hidden;
            continue;
        }
        out.rows.push_back(
            {QString::number(out.rows.size() + 1), r.name, r.bl < 0 ? QStringLiteral("-") : QString::number(r.bl)});
    }
    return out;
}
