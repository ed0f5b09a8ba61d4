#pragma once
#include "settings/setupvalues.h"

#include <QDialog>

#include <functional>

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

    // Takes checked values over and saves them; returns why that failed, or an empty text.
    // The dialog closes only when it succeeded, so a failure loses no edit.
    using CommitHook = std::function<QString(const SetupValues &)>;
    void setCommit(CommitHook commit) { m_commit = std::move(commit); }

    // OK: a reserve that is not a number keeps the dialog open with the field marked and a
    // message naming it; then the commit; the dialog closes once both passed.
    void accept() override;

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

    CommitHook m_commit;

    void editReserveChange();
    void editReserveExit();
    void markReserve(bool invalid);
};
