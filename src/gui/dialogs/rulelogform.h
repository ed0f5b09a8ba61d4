#pragma once
#include "history/raterules.h"

#include <QDialog>

class QLabel;
class QTreeWidget;

// "Журнал оповещений": every firing of the rules with its time, rule, pair and value, newest
// first. Not modal; the rules commands read the log off the window's thread and show it here.
class TRuleLogForm : public QDialog {
    Q_OBJECT
public:
    explicit TRuleLogForm(QWidget *parent = nullptr);

    void showLoading();
    // firings oldest first, as the store gives them; rules: those there are now, which name the
    // firings of rules still kept.
    void showLog(const QVector<RuleFiring> &firings, const QVector<RateRule> &rules);
    void showMessage(const QString &text);

private:
    QTreeWidget *lvLog;
    QLabel *labelState;
};
