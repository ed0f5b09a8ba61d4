/*
 * Lets the user split currencies into a used list, list1, and an unused list, list2, moving one
 * entry at a time with the arrow buttons or a double click. Fill loads both lists and records the
 * unused ids that changed compares against. unusedIds and listedIds read the ids stored on the
 * entries, not their names. Focus entering a list enables only the arrow that moves entries out of
 * it. OK runs the commit hook and closes only when the hook returns an empty text.
 */
#include "valutform.h"

#include "app/ui.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int IdRole = Qt::UserRole;

void moveSelected(QListWidget *from, QListWidget *to)
{
    const QList<QListWidgetItem *> selected = from->selectedItems();
    // With nothing selected, the move does nothing.
    if (selected.isEmpty())
        return;
    // The entry itself moves, its id with it.
    QListWidgetItem *item = from->takeItem(from->row(selected.first()));
    item->setSelected(false);
    to->addItem(item);
    // Clearing both selection and current row means the next arrow press does nothing until a new
    // entry is chosen.
    from->clearSelection();
    from->setCurrentRow(-1);
}

void addEntries(QListWidget *list, const QVector<TRecValutas> &valutas)
{
    for (const TRecValutas &v : valutas) {
        auto *item = new QListWidgetItem(v.name, list);
        // The id is stored on the entry, so entries with equal names stay apart.
        item->setData(IdRole, v.id);
    }
}

QVector<int> idsOf(const QListWidget *list)
{
    QVector<int> ids;
    // The ids come in row order, as the user sees the list.
    for (int i = 0; i < list->count(); ++i)
        ids << list->item(i)->data(IdRole).toInt();
    return ids;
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
        // Entries keep the order they were added in, so moved ones stay at the end.
        list->setSortingEnabled(false);
        // The filter watches for focus entering the list.
        list->installEventFilter(this);
        return list;
    };
    list1 = makeList("list1", 8);
    list2 = makeList("list2", 280);

    auto makeArrow = [this](const char *name, const char *themeName, QStyle::StandardPixmap fallback, int y) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        // The theme's arrow icon is used, or the style's standard arrow when the theme has none.
        button->setIcon(QIcon::fromTheme(QLatin1String(themeName), style()->standardIcon(fallback)));
        button->setIconSize(QSize(24, 24));
        button->setGeometry(232, y, 36, 32);
        return button;
    };
    // btnDel moves an entry from list2 to list1; btnAdd moves one from list1 to list2.
    btnDel = makeArrow("btnDel", "go-previous", QStyle::SP_ArrowLeft, 82);
    btnDel->setToolTip(QStringLiteral("Сделать используемой"));
    btnAdd = makeArrow("btnAdd", "go-next", QStyle::SP_ArrowRight, 126);
    btnAdd->setToolTip(QStringLiteral("Сделать неиспользуемой"));

    btnOK = new QPushButton(QStringLiteral("ОК"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(404, 222, 88, 26);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(310, 222, 88, 26);

    // Each list is followed by the arrow that moves out of it: leaving a list for the other one
    // disables that list's arrow, so an arrow placed after the other list could not be reached.
    setTabOrder(list1, btnAdd);
    setTabOrder(btnAdd, list2);
    setTabOrder(list2, btnDel);
    setTabOrder(btnDel, btnOK);
    setTabOrder(btnOK, btnCancel);

    connect(btnAdd, &QToolButton::clicked, this, guarded(this, &TValutForm::btnAddClick));
    connect(btnDel, &QToolButton::clicked, this, guarded(this, &TValutForm::btnDelClick));
    // A double click has already selected its entry, so the same move as the arrow applies to it.
    connect(list1, &QListWidget::itemDoubleClicked, this, guarded(this, &TValutForm::btnAddClick));
    connect(list2, &QListWidget::itemDoubleClicked, this, guarded(this, &TValutForm::btnDelClick));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TValutForm::Fill(const QVector<TRecValutas> &used, const QVector<TRecValutas> &unused)
{
    list1->clear();
    list2->clear();
    addEntries(list1, used);
    addEntries(list2, unused);
    // The snapshot keeps order, so moving an entry out and back, which puts it at the end of the
    // list, also counts as changed.
    m_filledUnused = unusedIds();
}

QVector<int> TValutForm::unusedIds() const { return idsOf(list2); }

// The used ids come first, then the unused ones.
QVector<int> TValutForm::listedIds() const { return idsOf(list1) + idsOf(list2); }

void TValutForm::accept()
{
    if (m_commit) {
        if (const QString failure = m_commit(); !failure.isEmpty()) {
            showError(failure);
            return;
        }
    }
    QDialog::accept();
}

void TValutForm::showEvent(QShowEvent *event)
{
    // Placed anew at every opening: left to the window system, a window that is shown again
    // comes back where its frame was, a title bar lower each time.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TValutForm::btnAddClick() { moveSelected(list1, list2); }

void TValutForm::btnDelClick() { moveSelected(list2, list1); }

void TValutForm::list1Enter()
{
    // Until a list first gets focus, both arrows stay enabled.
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
    // Only focus entering a list is handled, and every event still goes on to QDialog.
    if (event->type() == QEvent::FocusIn) {
        if (watched == list1)
            list1Enter();
        else if (watched == list2)
            list2Enter();
    }
    return QDialog::eventFilter(watched, event);
}
