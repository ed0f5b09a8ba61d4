#pragma once
#include "history/ruleform.h"

#include <QDialog>
#include <QMap>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QWidget;

// A rule's form: its pair, its kind with that kind's fields, its quiet period and its command.
// Saving reads the fields with readRuleFields; a refused field keeps the form open and shows
// its reason beside it.
class TRuleEditForm : public QDialog {
    Q_OBJECT
public:
    // names: the currencies the selectors offer; a rule's own names are added when missing.
    explicit TRuleEditForm(const QStringList &names, QWidget *parent = nullptr);

    void setFields(const RuleFields &fields);
    RuleFields fields() const;
    // The rule read when the form was accepted.
    const RateRule &rule() const { return m_rule; }

    void accept() override;

private:
    QLabel *reasonLabel(RuleField field) const { return m_reasons.value(field); }
    QWidget *fieldWidget(RuleField field) const { return m_fields.value(field); }
    void showReasons(const QMap<RuleField, QString> &reasons);

    QComboBox *cbFrom;
    QComboBox *cbTo;
    QComboBox *cbKind;
    QStackedWidget *pages;
    QComboBox *cbCrossWay;
    QLineEdit *editLevel;
    QLineEdit *editMargin;
    QComboBox *cbMoveWay;
    QLineEdit *editMove;
    QLineEdit *editHours;
    QLineEdit *editGive;
    QComboBox *cbGainKind;
    QLineEdit *editGain;
    QComboBox *cbHops;
    QLineEdit *editQuiet;
    QLineEdit *editCommand;
    QMap<RuleField, QLabel *> m_reasons;
    QMap<RuleField, QWidget *> m_fields;
    bool m_enabled = true;
    RateRule m_rule;
};
