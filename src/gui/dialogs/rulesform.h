#pragma once
#include "history/raterules.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;

// "Правила оповещений": the rules with their state, and the buttons that add, edit, remove,
// switch off and snooze them. Not modal; it only asks, the rules commands do the work off the
// window's thread and show the rules again.
class TRulesForm : public QDialog {
    Q_OBJECT
public:
    explicit TRulesForm(QWidget *parent = nullptr);

    void showLoading();
    // The rules as the store holds them; the selected rule stays selected. now: for the state.
    void showRules(const QVector<RateRule> &rules, const QDateTime &now);
    // A failure of the store, in place of the state line.
    void showMessage(const QString &text);
    // The selected rule; nothing when none is selected.
    std::optional<RateRule> currentRule() const;
    void selectRule(qint64 id);

signals:
    void addRequested();
    void editRequested(const RateRule &rule);
    void removeRequested(const RateRule &rule);
    void enableRequested(qint64 id, bool enabled);
    void snoozeRequested(qint64 id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateButtons();
    void editCurrent();

    QTreeWidget *lvRules;
    QLabel *labelState;
    QPushButton *btnAdd;
    QPushButton *btnEdit;
    QPushButton *btnRemove;
    QPushButton *btnEnable;
    QPushButton *btnSnooze;
    QVector<RateRule> m_rules;
};
