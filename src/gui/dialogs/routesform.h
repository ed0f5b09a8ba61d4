#pragma once
#include "routes/routes.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// "Маршруты обмена": the best routes from the main window's given currency to its received one
// through other currencies, each opening into its hops, and on a second tab the circular
// exchanges. Not modal; the routes commands fill it with what a search found.
class TRoutesForm : public QDialog {
    Q_OBJECT
public:
    explicit TRoutesForm(QWidget *parent = nullptr);

    void setPair(const QString &given, const QString &received);
    // The amount field and the mode switch; raises no queryChanged.
    void setAmount(RouteMode mode, double amount);

    // The fields as a query (the pair, filter and hidden currencies are the caller's); false
    // when the amount does not read as a number above zero.
    bool readQuery(RouteQuery &query) const;

    void showSearching();
    // Replaces both lists; db named the ids and positions the search ran on.
    void showResults(const RatesDb &db, const RouteQuery &query, const RouteResult &routes,
                     const QVector<Cycle> &cycles, int digits);
    // The amount is not a number above zero, or the pair is not one of two currencies.
    void showNothing(const QString &reason);

signals:
    // A field the search reads was changed by the user.
    void queryChanged();
    // A hop's row was double-clicked: the exchanger's name as the data gave it.
    void exchangerActivated(const QString &name);

private:
    void itemActivated(QTreeWidgetItem *item);

    QLabel *labelPair;
    QRadioButton *rbGive;
    QRadioButton *rbReceive;
    QLineEdit *editAmount;
    QSpinBox *spinHops;
    QTabWidget *tabs;
    QTreeWidget *tvRoutes;
    QTreeWidget *tvCycles;
    QLabel *labelStatus;
    bool m_filling = false; // the program's own writes to the fields are no change of the query
};
