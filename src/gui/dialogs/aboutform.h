#pragma once
#include <QDialog>
#include <QLabel>

class QPushButton;

// A link: underlined, in the highlight colour, with a hand; a click, or Enter or Space when it
// has the focus, hands its target to the shell and turns it to the visited colour when the
// shell opened it. It is as wide as its text (at most its maximum width), so that only the
// text reacts, and Tab reaches it.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget *parent = nullptr);
    void setLink(const QString &text, const QString &target);
    void setTarget(const QString &target) { m_target = target; }
    QString target() const { return m_target; }
    bool visited() const { return m_visited; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void open();
    void paintAs(const QColor &color);
    QString m_target;
    bool m_visited = false;
};

// "О программе Pultaro Monitor": the logo, the title, the links of the service. Built anew for
// every opening.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    // Shows the service's links: the home page (twice: the site and where updates are), the
    // contact address and the developer's site.
    void showLinks(const QString &homePage, const QString &email, const QString &developerSite);

private:
    QLabel *Image1;
    QLabel *lblname;
    LinkLabel *lblHome;
    LinkLabel *lblRefresh;
    LinkLabel *lblMail;
    LinkLabel *lblCreator;
    QPushButton *btnOK;
};

// The subject the e-mail link starts a message with.
inline const QString AboutMailSubject = QStringLiteral("Со страницы 'О программе Pultaro Monitor'");
