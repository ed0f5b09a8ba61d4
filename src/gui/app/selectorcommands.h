#pragma once
#include "bestrates/besttable.h"
#include "ratesdb/ratesdb.h"
#include "settings/settings.h"

#include <QObject>
#include <QStringList>

#include <functional>

class ValutaCombo;

// The two currency selectors of the main window: their fill from the used currencies, the pair
// they restore, the availability marks of their drop-downs and the reversal of the pair.
class SelectorCommands : public QObject {
    Q_OBJECT
public:
    SelectorCommands(ValutaCombo *given, ValutaCombo *received, const RatesDb *db, Settings *settings,
                     std::function<TableFilter()> filter, QObject *parent);

    // Fills both selectors with the used currencies. keepSelection restores the pair shown
    // before (at the first fill since start-up, the stored one); otherwise the first two.
    void LoadValutasMenu(bool keepSelection);
    // The marks of each selector's items, against the currency the other one shows.
    void ComboValuta1DropDown();
    void ComboValuta2DropDown();
    void refreshMarks();
    // Swaps the two currencies.
    void reverse();

signals:
    // The user chose another currency: the table follows.
    void changed();

private:
    void ComboValuta1Change();
    void startOnAPairWithOffers();

    ValutaCombo *ComboValuta1;
    ValutaCombo *ComboValuta2;
    const RatesDb *m_db;
    Settings *m_settings;
    std::function<TableFilter()> m_filter;
    QStringList m_itemNames;
};
