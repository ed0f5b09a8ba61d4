#pragma once
#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

// "Используемые валюты": the used currencies on the left, the unused ones on the right, moved
// between them with the arrows or a double click. Created once and refilled for every opening.
class TValutForm : public QDialog {
    Q_OBJECT
public:
    explicit TValutForm(QWidget *parent = nullptr);

    void Fill(const QStringList &used, const QStringList &unused);
    QStringList unusedNames() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *Label1;
    QLabel *Label2;
    QListWidget *list1;
    QListWidget *list2;
    QToolButton *btnDel;
    QToolButton *btnAdd;
    QPushButton *btnOK;

    void btnAddClick();
    void btnDelClick();
    void list1Enter();
    void list2Enter();
};
