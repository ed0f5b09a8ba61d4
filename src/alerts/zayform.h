#pragma once
#include "alerts/zay.h"

#include <QDialog>
#include <QSet>

class QLabel;
class QPushButton;
class QTableWidget;

// The alert results window: one met request at a time, with up to five offers that meet it.
// Created once at start and reused. It is application-modal but does not hold up whoever
// reported: reports that arrive while one is on screen wait in a queue and follow it, so a
// check that runs while the window is open (a timer reload) loses nothing and the file is
// already written when the window shows.
class TZayForm : public QDialog {
    Q_OBJECT
public:
    explicit TZayForm(QWidget *parent = nullptr);

    QLabel *Label1;
    QTableWidget *zlv;
    QPushButton *Button1;

    // The database whose exchangers a row click opens; the main window's.
    const RatesDb *database = nullptr;
    // Lines of zay.dat whose error has been shown this session: not shown again.
    QSet<QByteArray> shownBadLines;

    // Shows the first report now unless one is on screen; the others follow as each is closed.
    void present(const QVector<ZayReport> &reports);
    qsizetype waiting() const { return m_queue.size(); }

    void zlvClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNext();
    void fitContents();
    void setHoveredRow(int row);

    QVector<ZayReport> m_queue;
    int m_hoveredRow = -1;
};
