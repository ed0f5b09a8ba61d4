#pragma once
#include <QDialog>

class QTextBrowser;
class QPushButton;

// "Справка" in a window of the program's own: the help text (Markdown) when no program for PDF
// files is installed. Built anew for every opening.
class THelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpForm(const QString &markdown, QWidget *parent = nullptr);

private:
    QTextBrowser *text;
    QPushButton *btnClose;
};
