/*
 * Builds the about dialog and the link labels it uses. LinkLabel underlines its text, colours it
 * with the palette's Highlight colour and hands its target to ShellOpen on a left click released
 * inside it, or on Return, Enter or Space; only an open that succeeds marks it visited and turns
 * it purple. TAboutForm places the logo, the shadowed title, four caption-and-link rows and the OK
 * button at fixed coordinates in a window of fixed size. showLinks then fills the links, two of
 * them with the same home page.
 */
#include "aboutform.h"

#include "app/ui.h"
#include "app/programicon.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    // StrongFocus lets Tab and clicks give the label the focus, which keyPressEvent and the focus
    // frame drawn in paintEvent depend on.
    setFocusPolicy(Qt::StrongFocus);
    paintAs(palette().color(QPalette::Highlight));
}

void LinkLabel::setLink(const QString &text, const QString &target)
{
    setText(text);
    m_target = target;
    // The width shrinks to the text's size hint, capped by maximumWidth (275 in the dialog), so
    // only the text's area takes clicks.
    resize(std::min(sizeHint().width(), maximumWidth()), height());
}

void LinkLabel::paintAs(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A press that is dragged off the label before it is released does not open the link.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        open();
        // Returning without calling the base handler stops these keys here, so they do not reach
        // the dialog and its default OK button.
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The label draws no focus of its own: a keyboard user must see which link Enter opens.
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The focus frame is drawn against the label's own window colour.
    option.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void LinkLabel::open()
{
    // A failed open leaves the colour and the visited flag as they were.
    if (ShellOpen(m_target)) {
        m_visited = true;
        paintAs(QColor(128, 0, 128));
    }
}

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Verdana"), 9));
    // Every child below is placed with setGeometry inside this fixed 413 by 234 area; no layout is
    // used.
    setFixedSize(413, 234);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(14, 12, 50, 50);
    Image1->setPixmap(programPicture(50));

    lblname = new QLabel(this);
    lblname->setObjectName(QStringLiteral("lblname"));
    QFont titleFont(QStringLiteral("Verdana"));
    titleFont.setPixelSize(19);
    titleFont.setWeight(QFont::Light);
    lblname->setFont(titleFont);
    QPalette titlePalette = lblname->palette();
    titlePalette.setColor(QPalette::WindowText, QColor(0, 128, 128));
    lblname->setPalette(titlePalette);
    auto *shadow = new QGraphicsDropShadowEffect(lblname);
    shadow->setOffset(3, 3);
    // A blur of zero gives a hard grey copy of the title, offset by three pixels down and right.
    shadow->setBlurRadius(0);
    shadow->setColor(QColor(192, 192, 192));
    lblname->setGraphicsEffect(shadow);
    lblname->setGeometry(80, 20, 320, 32);

    const QString captions[] = {QStringLiteral("Наш сайт: "), QStringLiteral("Обновление:"), QStringLiteral("E-mail: "),
                                QStringLiteral("Разработчик:")};
    const char *linkNames[] = {"lblHome", "lblRefresh", "lblMail", "lblCreator"};
    LinkLabel *links[4];
    for (int i = 0; i < 4; ++i) {
        // The rows start at 78 and are 26 apart: 78, 104, 130 and 156.
        const int y = 78 + i * 26;
        auto *label = new QLabel(captions[i], this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 128));
        label->setPalette(p);
        label->setGeometry(24, y, 100, 20);
        links[i] = new LinkLabel(this);
        links[i]->setObjectName(QLatin1String(linkNames[i]));
        // 275 is only the starting width; setLink later narrows each link to the width of its
        // text.
        links[i]->setGeometry(128, y, 275, 20);
        links[i]->setMaximumWidth(275);
    }
    lblHome = links[0];
    lblRefresh = links[1];
    lblMail = links[2];
    lblCreator = links[3];

    btnOK = new QPushButton(QStringLiteral("ОК"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(162, 194, 88, 28);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnOK->setFocus(); // Enter closes at once; Tab then goes through the links
    setWindowTitle(QStringLiteral("О программе Pultaro Monitor"));
    lblname->setText(QStringLiteral("Pultaro Monitor 1.3"));
}

void TAboutForm::showLinks(const QString &homePage, const QString &email, const QString &developerSite)
{
    // The home row and the update row both show and open the same home page.
    for (LinkLabel *link : {lblHome, lblRefresh})
        link->setLink(homePage, homePage);
    // The mail link starts a new message to the given address, with AboutMailSubject in double
    // quotes as its subject.
    lblMail->setLink(email,
                     QStringLiteral("mailto:") + email + QStringLiteral("?subject=\"") + AboutMailSubject + u'"');
    lblCreator->setLink(developerSite, developerSite);
}
