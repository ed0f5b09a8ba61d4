#pragma once
#include "ratesdb/ratesdb.h"

#include <QDialog>
#include <QVector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ValutaCombo;

// The dialog "Создание оповещения": the pair, the wanted amount and reserve, the way of being
// told and the period of one alert request. Created at the first opening and kept, so that the
// way, the address and the period stay as the user left them.
class TNotifyForm : public QDialog {
    Q_OBJECT
public:
    explicit TNotifyForm(QWidget *parent = nullptr);

    // Opens on the pair of the main window: its database and its two selectors, whose items
    // and choices are copied.
    void showPair(const RatesDb *offers, const QComboBox *given, const QComboBox *received);

    // What the user filled in, as the texts and positions the controls hold.
    struct Request {
        QString given;
        QString received;
        int metod = 1; // 0 e-mail, 1 inside the program
        int srok = 0;  // position in the list of periods
        QString need;
        QString rezerv;
        QString adres;
    };
    Request request() const;

protected:
    bool event(QEvent *e) override;

private:
    QLabel *Label1, *Label7, *label_need, *label_val1, *Label4, *label_rezerv, *Label2, *Label3;
    ValutaCombo *box1, *box2;
    QLineEdit *edit_need, *edit_rezerv, *edit_adres;
    QComboBox *box_metod, *box_srok;
    QPushButton *btnOK, *btnCancel;

    // Availability marks of the items of box1 and box2; empty until first computed.
    // The offers the dialog reads: the main window's database.
    const RatesDb *database = nullptr;

    void FormActivate();
    void box1Change();
    void box_metodChange();
    void drop_box1();
    void drop_box2();

    QStringList items(const ValutaCombo *box) const;
};
