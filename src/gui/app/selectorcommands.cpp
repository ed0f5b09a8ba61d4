/*
 * Fills the two currency selectors from the database's used currencies and keeps the chosen pair
 * in the settings' two stored indexes. LoadValutasMenu first writes the pair shown now into those
 * indexes, then refills both lists and restores it; on a first run it moves to a pair that has
 * offers. Each drop-down first asks the other selector's currency for availability marks under the
 * current filter. Only a user's choice in either selector emits changed; reverse and the fills
 * select in code and never raise it.
 */
#include "selectorcommands.h"

#include "app/ui.h"
#include "bestrates/marks.h"
#include "widgets/valutacombo.h"

#include <algorithm>
#include <utility>

SelectorCommands::SelectorCommands(ValutaCombo *given, ValutaCombo *received, const RatesDb *db, Settings *settings,
                                   std::function<TableFilter()> filter, QObject *parent)
    : QObject(parent),
      ComboValuta1(given),
      ComboValuta2(received),
      m_db(db),
      m_settings(settings),
      m_filter(std::move(filter))
{
    setObjectName(QStringLiteral("selectors"));
    connect(ComboValuta1, &ValutaCombo::dropDown, this, guarded(this, &SelectorCommands::ComboValuta1DropDown));
    connect(ComboValuta2, &ValutaCombo::dropDown, this, guarded(this, &SelectorCommands::ComboValuta2DropDown));
    // Only the user's choices raise the change: the program's selections never do.
    connect(ComboValuta1, &QComboBox::activated, this, guarded(this, &SelectorCommands::ComboValuta1Change));
    // The received selector goes to the same slot: either choice emits the one changed signal.
    connect(ComboValuta2, &QComboBox::activated, this, guarded(this, &SelectorCommands::ComboValuta1Change));
}

void SelectorCommands::LoadValutasMenu(bool keepSelection)
{
    Settings &settings = *m_settings;
    const bool firstFill = ComboValuta1->count() == 0 && ComboValuta2->count() == 0;
    // Both stored indexes at zero: the indexes shown now are stored, with an empty selection (-1)
    // counted as the first item.
    if (settings.valuta1itemindex == 0 && settings.valuta2itemindex == 0) {
        if (ComboValuta1->currentIndex() < 0)
            ComboValuta1->setCurrentIndex(0);
        settings.valuta1itemindex = std::max(0, ComboValuta1->currentIndex());
        if (ComboValuta2->currentIndex() < 0)
            ComboValuta2->setCurrentIndex(0);
        settings.valuta2itemindex = std::max(0, ComboValuta2->currentIndex());
    } else if (ComboValuta1->count() > 0 || ComboValuta2->count() > 0) {
        settings.valuta1itemindex = ComboValuta1->currentIndex();
        settings.valuta2itemindex = ComboValuta2->currentIndex();
    }
    // Otherwise this is the first fill since start-up: the stored pair is what to restore.

    m_itemNames.clear();
    for (const TRecValutas &v : m_db->UsedValutas)
        m_itemNames << v.name;
    // Blocked, so that clearing and refilling emits none of the selectors' signals.
    for (ValutaCombo *combo : {ComboValuta1, ComboValuta2}) {
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(m_itemNames);
    }

    if (keepSelection) {
        // A stored index past the new list's end gives -1, caught by the fallback below: stored 3
        // and 5 over a list of four show items 3 and 1.
        ComboValuta1->setCurrentIndex(settings.valuta1itemindex < ComboValuta1->count() ? settings.valuta1itemindex
                                                                                        : -1);
        ComboValuta2->setCurrentIndex(settings.valuta2itemindex < ComboValuta2->count() ? settings.valuta2itemindex
                                                                                        : -1);
    } else {
        ComboValuta1->setCurrentIndex(0 < ComboValuta1->count() ? 0 : -1);
        ComboValuta2->setCurrentIndex(1 < ComboValuta2->count() ? 1 : -1);
    }
    if (ComboValuta1->currentIndex() < 0 && ComboValuta1->count() > 0)
        ComboValuta1->setCurrentIndex(0);
    // The received selector falls back to the second item, so with a single currency it stays
    // empty.
    if (ComboValuta2->currentIndex() < 0 && ComboValuta2->count() > 1)
        ComboValuta2->setCurrentIndex(1);
    // Only at the first fill of an empty pair of lists, restoring, on a run count of zero.
    if (firstFill && keepSelection && settings.run_count == 0)
        startOnAPairWithOffers();
}

// A first run has no stored pair, and the first currency against itself shows nothing: the
// first pair in the lists' order that has offers is shown instead.
void SelectorCommands::startOnAPairWithOffers()
{
    const TableFilter filter = m_filter();
    const int given = ComboValuta1->currentIndex();
    const int received = ComboValuta2->currentIndex();
    // The shown pair is kept when both are chosen, differ and the received one is marked; value()
    // gives false past the marks' end.
    if (given >= 0 && received >= 0 && given != received &&
        marksForReceived(*m_db, m_itemNames[given], m_itemNames, filter).value(received))
        return;
    // Scans given currencies, then received ones, in list order; nothing changes when no pair has
    // offers.
    for (int i = 0; i < m_itemNames.size(); ++i) {
        const QVector<bool> marks = marksForReceived(*m_db, m_itemNames[i], m_itemNames, filter);
        for (int j = 0; j < marks.size(); ++j) {
            if (j != i && marks[j]) {
                ComboValuta1->setCurrentIndex(i);
                ComboValuta2->setCurrentIndex(j);
                return;
            }
        }
    }
}

void SelectorCommands::ComboValuta1DropDown()
{
    // With no currencies loaded the marks are left as they are.
    if (m_db->Valutas.isEmpty())
        return;
    ComboValuta2->setMarks(marksForReceived(*m_db, ComboValuta1->selectedText(), m_itemNames, m_filter()));
}

void SelectorCommands::ComboValuta2DropDown()
{
    if (m_db->Valutas.isEmpty())
        return;
    ComboValuta1->setMarks(marksForGiven(*m_db, ComboValuta2->selectedText(), m_itemNames, m_filter()));
}

void SelectorCommands::refreshMarks()
{
    ComboValuta1DropDown();
    ComboValuta2DropDown();
}

void SelectorCommands::ComboValuta1Change() { emit changed(); }

void SelectorCommands::reverse()
{
    const QString t1 = ComboValuta1->selectedText();
    const QString t2 = ComboValuta2->selectedText();
    // findText gives -1 for a missing name, leaving that selector empty.
    ComboValuta1->setCurrentIndex(ComboValuta1->findText(t2, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ComboValuta2->setCurrentIndex(ComboValuta2->findText(t1, Qt::MatchExactly | Qt::MatchCaseSensitive));
}
