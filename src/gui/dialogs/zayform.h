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

    // The database whose exchangers a row click opens; the main window's.
    void setDatabase(const RatesDb *offers) { database = offers; }
    // Whether a line of zay.dat that does not read is met for the first time this session:
    // its error is shown then, and never again.
    bool firstMeeting(const QByteArray &badLine);

    // Shows the first report now unless one is on screen; the others follow as each is closed.
    // A report closed by the user leaves the reports file beside zay.dat.
    void present(const QVector<ZayReport> &reports);
    qsizetype waiting() const { return m_queue.size(); }
    // The program ends: the window is closed with it, not by the user, so the report on screen
    // and those waiting stay in the reports file and are shown again at the next start.
    void keepReportsForNextStart() { m_ending = true; }

private:
    QLabel *Label1;
    QTableWidget *zlv;
    QPushButton *Button1;
    const RatesDb *database = nullptr;
    QSet<QByteArray> shownBadLines;

    void zlvClick();
    void showNext();
    void fitContents();

    QVector<ZayReport> m_queue;
    QString m_zayPath = zayFilePath();
    QString m_shownId; // the report on screen
    bool m_ending = false;
};
