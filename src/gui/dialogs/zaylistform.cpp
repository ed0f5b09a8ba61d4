#include "zaylistform.h"

#include "bestrates/formatnumber.h"
#include "ratesdb/ratesdb.h"
#include "util/codec.h"
#include "util/textutil.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int LineRole = Qt::UserRole;     // the row's line as it stands in its file
constexpr int MailRole = Qt::UserRole + 1; // the row is a note of a request sent by e-mail

enum Column { ColGiven, ColReceived, ColRate, ColReserve, ColSrok, ColWay, ColumnCount };

// A currency as the loaded database names it; an id it does not know (nothing loaded yet, or a
// currency gone from the rates) is shown as the number the file holds.
QString nameOf(const RatesDb &db, int id)
{
    const QString name = db.ValutaNameById(id);
    return name.isEmpty() ? u"валюта № %1"_s.arg(id) : name;
}

QString codeOf(const RatesDb &db, int id)
{
    const int at = db.IndexOfValuta(db.ValutaNameById(id));
    return at >= 0 && !db.Valutas[at].code.isEmpty() ? db.Valutas[at].code : u"№ %1"_s.arg(id);
}

// Up to six decimals, the zeros after the second dropped: a wish of 0.0125 reads 80 the other
// way round, one of 3 reads 3.00.
QString amountText(double x)
{
    QString text = FormatNumber(x, 15, 6);
    while (text.endsWith(u'0') && text.indexOf(u'.') >= 0 && text.size() - text.indexOf(u'.') > 3)
        text.chop(1);
    return text;
}

// How many of the received currency one unit of the given one is to buy, written the way round
// the request keeps it so that it reads as the user typed it.
QString rateText(const RatesDb &db, const TRecZay &z)
{
    const QString given = codeOf(db, z.first);
    const QString received = codeOf(db, z.change);
    if (z.px == 1)
        return u"1 "_s + given + u" → "_s + amountText(z.need) + u' ' + received;
    return amountText(z.need) + u' ' + given + u" → 1 "_s + received;
}

QTreeWidgetItem *entryRow(const ZayEntry &e, const RatesDb &db, const QDateTime &now)
{
    auto *item = new QTreeWidgetItem;
    item->setData(0, LineRole, e.line);
    item->setData(0, MailRole, !e.address.isEmpty());
    if (!e.readable) {
        const QString text = fromCp1251(e.line);
        item->setText(ColGiven, text.isEmpty() ? u"(пустая строка)"_s : text);
        item->setText(ColRate, u"строка не читается"_s);
        for (int c = 0; c < ColumnCount; ++c) {
            item->setToolTip(c, e.error);
            item->setForeground(c, QPalette().brush(QPalette::Disabled, QPalette::Text));
        }
        return item;
    }
    const TRecZay &z = e.request;
    item->setText(ColGiven, nameOf(db, z.first));
    item->setText(ColReceived, nameOf(db, z.change));
    item->setText(ColRate, rateText(db, z));
    item->setText(ColReserve, amountText(z.rezerv) + u' ' + codeOf(db, z.change));
    // The check drops a lapsed request without a word; until it runs, the row says so.
    item->setText(ColSrok, dateTimeToStr(z.srok) + (now > z.srok ? u" (истекла)"_s : QString()));
    // The server took it; its mail is the only word of it the user gets.
    item->setText(ColWay, e.address.isEmpty() ? u"в программе"_s : u"e-mail %1, отправлена"_s.arg(e.address));
    for (int c : {ColRate, ColReserve})
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

TZayListForm::TZayListForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"ZayListForm"_s);
    setWindowTitle(u"Заявки на оповещение"_s);
    resize(760, 340);

    lvZay = new QTreeWidget(this);
    lvZay->setObjectName(u"lvZay"_s);
    lvZay->setHeaderLabels(
        {u"Отдаю"_s, u"Получаю"_s, u"Курс не хуже"_s, u"Резерв не меньше"_s, u"Действует до"_s, u"Оповещение"_s});
    lvZay->setRootIsDecorated(false);
    lvZay->setUniformRowHeights(true);
    lvZay->setAllColumnsShowFocus(true);
    lvZay->setSelectionMode(QAbstractItemView::SingleSelection);
    lvZay->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lvZay->header()->setStretchLastSection(true);
    for (int c : {ColRate, ColReserve})
        lvZay->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    auto *labelList = new QLabel(u"&Заявки, которые программа сверяет с курсами после каждой загрузки:"_s, this);
    labelList->setBuddy(lvZay);

    labelStatus = new QLabel(this);
    labelStatus->setObjectName(u"labelStatus"_s);
    labelStatus->setTextFormat(Qt::PlainText);
    labelStatus->setWordWrap(true);

    btnAdd = new QPushButton(u"&Добавить…"_s, this);
    btnAdd->setObjectName(u"btnAdd"_s);
    btnAdd->setToolTip(u"Новая заявка на оповещение (Insert, Enter)"_s);
    btnAdd->setDefault(true);
    btnRemove = new QPushButton(u"&Удалить"_s, this);
    btnRemove->setObjectName(u"btnRemove"_s);
    btnRemove->setToolTip(u"Удалить выбранную заявку (Delete)"_s);
    btnRemove->setAutoDefault(false);
    auto *btnClose = new QPushButton(u"Закрыть"_s, this);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnRemove);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labelList);
    layout->addWidget(lvZay, 1);
    layout->addWidget(labelStatus);
    layout->addLayout(buttons);

    aRemove = new QAction(u"Удалить заявку"_s, this);
    aRemove->setObjectName(u"aRemoveZay"_s);
    aRemove->setShortcut(QKeySequence::Delete);
    aRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(aRemove);
    auto *aInsert = new QAction(u"Добавить заявку"_s, this);
    aInsert->setObjectName(u"aAddZay"_s);
    aInsert->setShortcut(Qt::Key_Insert);
    aInsert->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(aInsert);

    connect(btnAdd, &QPushButton::clicked, this, &TZayListForm::addRequested);
    connect(aInsert, &QAction::triggered, this, &TZayListForm::addRequested);
    connect(btnRemove, &QPushButton::clicked, this, &TZayListForm::askRemove);
    connect(aRemove, &QAction::triggered, this, &TZayListForm::askRemove);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvZay, &QTreeWidget::currentItemChanged, this, &TZayListForm::updateButtons);
    updateButtons();
    lvZay->setFocus();
}

void TZayListForm::showEntries(const QVector<ZayEntry> &entries, const RatesDb &db, const QDateTime &now)
{
    QTreeWidgetItem *current = lvZay->currentItem();
    const QByteArray chosen = current ? current->data(0, LineRole).toByteArray() : QByteArray();
    const bool chosenMail = current && current->data(0, MailRole).toBool();
    const int chosenRow = current ? lvZay->indexOfTopLevelItem(current) : 0;
    lvZay->clear();
    QTreeWidgetItem *keep = nullptr;
    for (const ZayEntry &e : entries) {
        QTreeWidgetItem *item = entryRow(e, db, now);
        lvZay->addTopLevelItem(item);
        if (!keep && current && e.line == chosen && !e.address.isEmpty() == chosenMail)
            keep = item;
    }
    // The chosen line gone (removed), the row that took its place, so that Delete goes on down.
    if (!keep && lvZay->topLevelItemCount() > 0)
        keep = lvZay->topLevelItem(std::min(chosenRow, lvZay->topLevelItemCount() - 1));
    if (keep)
        lvZay->setCurrentItem(keep);
    const QString none = u"Заявок нет. «Добавить…» (Insert) подает новую."_s;
    if (entries.isEmpty())
        showStatus(none);
    else if (labelStatus->text() == none)
        showStatus(QString());
    updateButtons();
}

void TZayListForm::showStatus(const QString &text) { labelStatus->setText(text); }

void TZayListForm::askRemove()
{
    const QTreeWidgetItem *item = lvZay->currentItem();
    if (!item)
        return;
    QStringList shown;
    for (int c = 0; c < ColumnCount; ++c)
        if (!item->text(c).isEmpty())
            shown << item->text(c);
    emit removeRequested(item->data(0, LineRole).toByteArray(), shown.join(u", "_s), item->data(0, MailRole).toBool());
}

void TZayListForm::updateButtons()
{
    const bool chosen = lvZay->currentItem() != nullptr;
    btnRemove->setEnabled(chosen);
    aRemove->setEnabled(chosen);
}
