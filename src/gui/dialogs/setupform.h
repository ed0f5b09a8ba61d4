#pragma once
#include "settings/setupvalues.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Настройки": filters, digits, automatic reload and banners. Built anew for every opening;
// the settings change only after OK, in the main window.
class TSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TSetupForm(QWidget *parent = nullptr);

    // Puts the settings into the controls, in the order the change rule expects.
    void Load(const Settings &settings);
    SetupValues Values() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCheckBox *boxFiltr;
    QLabel *Label1;
    QLineEdit *editReserve;
    QLabel *Label2;
    QSpinBox *editDigits;
    QCheckBox *boxFiltrZero;
    QCheckBox *box_refresh5;
    QCheckBox *box_show_banner;
    QLabel *Label3;
    QSpinBox *editHistoryDays;
    QCheckBox *box_notifications;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    void editReserveChange();
    void editReserveExit();
};
