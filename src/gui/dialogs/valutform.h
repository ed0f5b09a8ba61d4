#pragma once
#include "ratesdb/datafiles.h"

#include <QDialog>
#include <QVector>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

// "Используемые валюты": the used currencies on the left, the unused ones on the right, moved
// between them with the arrows or a double click. Created once and refilled for every opening.
// Each entry shows a currency's name and carries its id: names need not be unique. "Отмена"
// (and Esc) leaves the choice as it was.
class TValutForm : public QDialog {
    Q_OBJECT
public:
    explicit TValutForm(QWidget *parent = nullptr);

    void Fill(const QVector<TRecValutas> &used, const QVector<TRecValutas> &unused);
    // The ids of the unused list, in its order.
    QVector<int> unusedIds() const;
    // The ids of every entry the window lists, in either list.
    QVector<int> listedIds() const;
    // Whether the unused list differs from the one Fill put in.
    bool changed() const { return unusedIds() != m_filledUnused; }

    // Takes the choice over and saves it; returns why that failed, or an empty text. OK closes
    // the window only when it succeeded, so a failed save loses no move.
    using CommitHook = std::function<QString()>;
    void setCommit(CommitHook commit) { m_commit = std::move(commit); }
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *Label1;
    QLabel *Label2;
    QListWidget *list1;
    QListWidget *list2;
    QToolButton *btnDel;
    QToolButton *btnAdd;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    CommitHook m_commit;
    QVector<int> m_filledUnused;

    void btnAddClick();
    void btnDelClick();
    void list1Enter();
    void list2Enter();
};
