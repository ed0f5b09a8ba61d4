/*
 * Lays out the alert-request dialog at fixed positions and keeps its dependent fields in step with
 * the chosen currency pair. showPair points the form at an offers database and copies the main
 * window's two selectors into box1 and box2, then runs box1Change. box1Change fills the amount and
 * reserve texts from prefillFor and refreshes the marks of both boxes through drop_box1 and
 * drop_box2. The marks are refreshed again whenever the window is activated. box_metodChange shows
 * the address field only for e-mail and enables submitting only for a valid address or the
 * in-program method, and request reads everything back as raw texts and positions.
 */
#include "notifyform.h"

#include "alerts/requestprefill.h"
#include "bestrates/marks.h"
#include "widgets/valutacombo.h"
#include "util/tolvik.h"
#include "app/ui.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <utility>

TNotifyForm::TNotifyForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NotifyForm"));
    setWindowTitle(QStringLiteral("Создание оповещения"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(638, 237);
    setFont(QFont(QStringLiteral("Verdana"), 9));

    // Each label is sized to its text when it is created; the labels whose text changes later are
    // sized again in box1Change.
    auto label = [this](const char *name, const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        // Some show currency names, which are the data's and never markup.
        l->setTextFormat(Qt::PlainText);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    Label1 = label("Label1",
                   QStringLiteral("Пожалуйста, заполните внимательно следующую форму. \n"
                                  "Все поля являются обязательными к заполнению."),
                   98, 8);
    QFont bold(QStringLiteral("Verdana"), 10);
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    // The explicit geometry after the helper's adjustSize gives the heading a fixed centred,
    // word-wrapped block of 441 by 36 for its two lines.
    Label1->setGeometry(98, 8, 441, 36);

    Label7 = label("Label7", QStringLiteral("Выберите направление обмена:"), 12, 56);
    auto valutaBox = [this](const char *name, int x) {
        auto *box = new ValutaCombo(this);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(x, 52, 169, 22);
        // Only the user's choices raise the change; the program's selections do not.
        connect(box, &QComboBox::activated, this, guarded(this, &TNotifyForm::box1Change));
        return box;
    };
    // Both boxes share one handler, so a choice in either one reruns the whole prefill and the
    // marks of both boxes.
    box1 = valutaBox("box1", 272);
    box2 = valutaBox("box2", 456);

    auto edit = [this](const char *name, int x, int y, int w) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(x, y, w, 22);
        return e;
    };
    // Empty until a pair is chosen: the form's sample texts are no currency.
    label_need = label("label_need", QString(), 12, 84);
    edit_need = edit("edit_need", 368, 80, 137);
    label_val1 = label("label_val1", QString(), 516, 84);
    Label4 = label("Label4", QStringLiteral("Необходимый резерв:"), 12, 112);
    edit_rezerv = edit("edit_rezerv", 368, 108, 137);
    label_rezerv = label("label_rezerv", QString(), 516, 112);

    Label2 = label("Label2", QStringLiteral("Метод оповещения:"), 12, 140);
    box_metod = new QComboBox(this);
    box_metod->setObjectName(QStringLiteral("box_metod"));
    box_metod->setGeometry(196, 136, 149, 22);
    box_metod->addItems({QStringLiteral("E-mail"), QStringLiteral("Внутри программы")});
    // Index 1 is the in-program method, so the address field starts hidden and submitting needs no
    // address.
    box_metod->setCurrentIndex(1);
    edit_adres = edit("edit_adres", 368, 136, 261);
    edit_adres->hide();
    connect(box_metod, &QComboBox::activated, this, guarded(this, &TNotifyForm::box_metodChange));
    // Typing in the address field reruns the same check, so the submit button follows the
    // address's validity as it is typed.
    connect(edit_adres, &QLineEdit::textChanged, this, guarded(this, &TNotifyForm::box_metodChange));

    Label3 = label("Label3", QStringLiteral("Срок оповещения:"), 12, 168);
    box_srok = new QComboBox(this);
    box_srok->setObjectName(QStringLiteral("box_srok"));
    box_srok->setGeometry(368, 164, 137, 22);
    box_srok->addItems({QStringLiteral("6ч."), QStringLiteral("12ч."), QStringLiteral("24ч."), QStringLiteral("неделю"),
                        QStringLiteral("месяц")});
    box_srok->setCurrentIndex(0);

    auto button = [this](const char *name, const QString &text, QStyle::StandardPixmap glyph, int x, int w) {
        auto *b = new QPushButton(style()->standardIcon(glyph), text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 200, w, 28);
        // No button becomes the default on focus; only btnOK is made the default below, so Enter
        // always submits.
        b->setAutoDefault(false);
        // The flat face and dark frame of the design; the frame lights up under the mouse.
        b->setStyleSheet(QStringLiteral(
            "QPushButton { background: rgb(244, 244, 240); border: 1px solid rgb(0, 60, 116); padding: 2px 6px; }"
            "QPushButton:hover { background: rgb(226, 234, 244); border-color: rgb(0, 90, 170); }"
            "QPushButton:pressed { background: rgb(210, 222, 238); }"
            "QPushButton:disabled { color: rgb(150, 150, 150); border-color: rgb(160, 170, 185); }"));
        return b;
    };
    btnOK = button("btnOK", QStringLiteral("Подать заявку"), QStyle::SP_DialogApplyButton, 204, 134);
    btnCancel = button("btnCancel", QStringLiteral("Отмена"), QStyle::SP_DialogCancelButton, 353, 81);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Esc and the close box reject the dialog as well.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QStringList TNotifyForm::items(const ValutaCombo *box) const
{
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << box->itemText(i);
    return names;
}

// Gives an empty name when nothing is selected (index -1), never a leftover text.
static QString selectedText(const QComboBox *box) { return box->currentIndex() < 0 ? QString() : box->currentText(); }

void TNotifyForm::showPair(const RatesDb *offers, const QComboBox *given, const QComboBox *received)
{
    database = offers;
    // The selectors' texts and positions are copied rather than shared, so later changes in the
    // main window reach the dialog only through another showPair.
    for (auto [from, to] : {std::pair{given, box1}, std::pair{received, box2}}) {
        to->clear();
        for (int i = 0; i < from->count(); ++i)
            to->addItem(from->itemText(i));
        // Setting the index from code does not raise activated, which is why box1Change is called
        // explicitly after the loop.
        to->setCurrentIndex(from->currentIndex());
    }
    box1Change();
}

TNotifyForm::Request TNotifyForm::request() const
{
    return {selectedText(box1), selectedText(box2),  box_metod->currentIndex(), box_srok->currentIndex(),
            edit_need->text(),  edit_rezerv->text(), edit_adres->text()};
}

void TNotifyForm::box1Change()
{
    // With no database, or with a database that has no currencies, nothing is prefilled and the
    // three pair labels are cleared below.
    const bool loaded = database && !database->Valutas.isEmpty();
    if (loaded) {
        const NotifyPrefill p = prefillFor(*database, selectedText(box1), selectedText(box2));
        edit_need->setText(p.editNeed);
        edit_rezerv->setText(p.editRezerv);
        label_rezerv->setText(p.labelRezerv);
        label_need->setText(p.labelNeed);
        label_val1->setText(p.labelVal1);
    }
    // Without a pair there is no currency to name: no half-filled sentence.
    if (!loaded || box1->currentIndex() < 0 || box2->currentIndex() < 0)
        for (QLabel *l : {label_need, label_val1, label_rezerv})
            l->clear();
    // Sizing is repeated after every change, because a longer currency name would otherwise be
    // clipped to the label's earlier width.
    for (QLabel *l : {label_need, label_val1, label_rezerv})
        l->adjustSize();
    // Each call marks one box by the choice in the other: drop_box1 marks box2's items for box1's
    // choice, and drop_box2 marks box1's items for box2's choice.
    drop_box1();
    drop_box2();
}

void TNotifyForm::box_metodChange()
{
    const bool email = box_metod->currentIndex() == 0;
    // For example, method 0 with an address that fails IsValidEmail disables submitting, while
    // method 1 enables it whatever the address field holds.
    const bool allowed = (email && IsValidEmail(edit_adres->text())) || box_metod->currentIndex() == 1;
    btnOK->setEnabled(allowed);
    // Hiding the field keeps its text, so switching back to e-mail shows the address again, and
    // request still reports it.
    edit_adres->setVisible(email);
}

void TNotifyForm::drop_box1()
{
    if (!database || database->Valutas.isEmpty())
        return;
    box2->setMarks(notifyMarksForReceived(*database, selectedText(box1), items(box2)));
}

void TNotifyForm::drop_box2()
{
    if (!database || database->Valutas.isEmpty())
        return;
    box1->setMarks(notifyMarksForGiven(*database, selectedText(box2), items(box1)));
}

void TNotifyForm::FormActivate()
{
    drop_box1();
    drop_box2();
}

bool TNotifyForm::event(QEvent *e)
{
    // Activation reruns only the marks, so they reflect the database as it is when the dialog
    // comes to the front. The event still passes on to QDialog.
    if (e->type() == QEvent::WindowActivate)
        runHandler([this] { FormActivate(); });
    return QDialog::event(e);
}
