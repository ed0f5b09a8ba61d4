#pragma once
#include "alerts/zayrequests.h"

#include <QDialog>

class QAction;
class QLabel;
class QPushButton;
class QTreeWidget;
class RatesDb;

// "Заявки на оповещение": the requests kept in zay.dat and those sent by e-mail, one row a line,
// with the commands to add one (the alert dialog) and to remove the chosen one. Not modal; the requests commands fill
// it and carry out what it asks for. Keys: Delete removes, Insert and Enter add, Esc closes.
class TZayListForm : public QDialog {
    Q_OBJECT
public:
    explicit TZayListForm(QWidget *parent = nullptr);

    // Replaces the rows with the files' lines: pairs named through db, deadlines before now
    // marked as lapsed. The chosen line stays chosen while it is there.
    void showEntries(const QVector<ZayEntry> &entries, const RatesDb &db, const QDateTime &now);
    // The line under the list: what a removal is doing or how it ended.
    void showStatus(const QString &text);

signals:
    void addRequested();
    // line: the chosen row's line as it stands in its file; shown: the row as the user reads it;
    // mail: a note of a request sent by e-mail rather than a line of zay.dat.
    void removeRequested(const QByteArray &line, const QString &shown, bool mail);

private:
    void askRemove();
    void updateButtons();

    QTreeWidget *lvZay;
    QLabel *labelStatus;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QAction *aRemove;
};
