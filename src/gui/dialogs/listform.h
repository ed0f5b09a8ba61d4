#pragma once
#include "ratesdb/exchangerslist.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QStatusBar;
class QTableWidget;
class RatesDb;

// "Список всех обменных пунктов": every exchanger of the database with its BL, ordered by
// name or BL; a click on a row, or Enter, opens the exchanger's site. Built anew for every opening.
class TListForm : public QDialog {
    Q_OBJECT
public:
    // Has db's exchangers reordered by reorder(mode) for each order the list shows (the window's
    // database is the rates service's to change); filtrblchecked hides the exchangers with BL 0.
    using Reorder = std::function<void(unsigned char mode)>;
    TListForm(const RatesDb &db, Reorder reorder, bool filtrblchecked, unsigned char sortMode = FirstListSortMode,
              QWidget *parent = nullptr);
    // The order the user chose last, for the next opening.
    unsigned char sortMode() const { return ListSortMode; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableWidget *olv;
    QPushButton *btnClose;
    QStatusBar *status2;
    QLabel *status2Panels[2];

    void FormCreate();
    void olvColumnClick(int column);
    void olvClick();

    // Sorts the table by ListSortMode and fills the list; returns how many the filter hid.
    int sortAndFill();
    // The header shows the order the list is in: name or BL, up or down.
    void showSortIndicator();

    const RatesDb &m_db;
    Reorder m_reorder;
    bool m_filtrblchecked;
    unsigned char ListSortMode;
};
