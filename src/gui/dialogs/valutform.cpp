#include "valutform.h"

#include "app/ui.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

void moveSelected(QListWidget *from, QListWidget *to)
{
    const QList<QListWidgetItem *> selected = from->selectedItems();
    if (selected.isEmpty())
        return;
    to->addItem(selected.first()->text());
    delete from->takeItem(from->row(selected.first()));
    from->clearSelection();
    from->setCurrentRow(-1);
}

} // namespace

TValutForm::TValutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ValutForm"));
    setWindowTitle(QStringLiteral("Используемые валюты"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Verdana"), 9));
    setFixedSize(500, 256);

    Label1 = new QLabel(QStringLiteral("Используемые валюты:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 6, 212, 18);
    Label2 = new QLabel(QStringLiteral("Неиспользуемые валюты:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(280, 6, 212, 18);

    auto makeList = [this](const char *name, int x) {
        auto *list = new QListWidget(this);
        list->setObjectName(QLatin1String(name));
        list->setGeometry(x, 26, 212, 188);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSortingEnabled(false);
        list->installEventFilter(this);
        return list;
    };
    list1 = makeList("list1", 8);
    list2 = makeList("list2", 280);

    auto makeArrow = [this](const char *name, const char *themeName, QStyle::StandardPixmap fallback, int y) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(QIcon::fromTheme(QLatin1String(themeName), style()->standardIcon(fallback)));
        button->setIconSize(QSize(24, 24));
        button->setGeometry(232, y, 36, 32);
        return button;
    };
    btnDel = makeArrow("btnDel", "go-previous", QStyle::SP_ArrowLeft, 82);
    btnDel->setToolTip(QStringLiteral("Сделать используемой"));
    btnAdd = makeArrow("btnAdd", "go-next", QStyle::SP_ArrowRight, 126);
    btnAdd->setToolTip(QStringLiteral("Сделать неиспользуемой"));

    btnOK = new QPushButton(QStringLiteral("ОК"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(404, 222, 88, 26);
    btnOK->setDefault(true);

    connect(btnAdd, &QToolButton::clicked, this, Guarded(this, &TValutForm::btnAddClick));
    connect(btnDel, &QToolButton::clicked, this, Guarded(this, &TValutForm::btnDelClick));
    connect(list1, &QListWidget::itemDoubleClicked, this, Guarded(this, &TValutForm::btnAddClick));
    connect(list2, &QListWidget::itemDoubleClicked, this, Guarded(this, &TValutForm::btnDelClick));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TValutForm::Fill(const QStringList &used, const QStringList &unused)
{
    list1->clear();
    list2->clear();
    list1->addItems(used);
    list2->addItems(unused);
}

QStringList TValutForm::unusedNames() const
{
    QStringList names;
    for (int i = 0; i < list2->count(); ++i)
        names << list2->item(i)->text();
    return names;
}

void TValutForm::btnAddClick() { moveSelected(list1, list2); }

void TValutForm::btnDelClick() { moveSelected(list2, list1); }

void TValutForm::list1Enter()
{
    btnAdd->setEnabled(true);
    btnDel->setEnabled(false);
}

void TValutForm::list2Enter()
{
    btnAdd->setEnabled(false);
    btnDel->setEnabled(true);
}

bool TValutForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == list1)
            list1Enter();
        else if (watched == list2)
            list2Enter();
    }
    return QDialog::eventFilter(watched, event);
}
