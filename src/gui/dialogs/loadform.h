#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress window of a download: not modal; its close box only hides it. It shows the
// progress it is given and passes the user's Cancel on; the download is someone else's.
class TLoadForm : public QWidget {
    Q_OBJECT
public:
    explicit TLoadForm(QWidget *parent = nullptr);

    // The bar runs from 0 to maximum; a value past it shows a full bar.
    void setProgressRange(int maximum);
    void setProgress(qint64 value);

signals:
    void cancelRequested();

private:
    void BitBtn1Click();

    QLabel *Label1;
    QProgressBar *ProgressBar;
    QPushButton *BitBtn1;
};
