/*
 * Builds the exchanger list dialog and fills its three-column table from the rows
 * buildExchangerRows makes of the database's exchangers. The constructor lays out the table, the
 * close button and a two-panel status bar, then calls FormCreate, which sorts and fills once and
 * writes the shown and hidden counts into the panels. A click on the name or BL header changes
 * ListSortMode, has the caller reorder the database through m_reorder and refills the table; later
 * refills leave the counts as they are. A click on a row, or Enter, opens the site named in that
 * row's column 1.
 */
#include "listform.h"

#include "ratesdb/ratesdb.h"
#include "app/ui.h"
#include "ratesdb/exchangerslist.h"
#include "widgets/rowlist.h"
#include "widgets/rowsite.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

// m_db is held by reference, so the database must outlive the dialog.
TListForm::TListForm(const RatesDb &db, Reorder reorder, bool filtrblchecked, unsigned char sortMode, QWidget *parent)
    : QDialog(parent), m_db(db), m_reorder(std::move(reorder)), m_filtrblchecked(filtrblchecked), ListSortMode(sortMode)
{
    setObjectName(QStringLiteral("ListForm"));
    setWindowTitle(QStringLiteral("Список всех обменных пунктов"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Verdana"), 9));
    setFixedSize(342, 571);

    olv = new QTableWidget(0, 3, this);
    olv->setObjectName(QStringLiteral("olv"));
    olv->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Обменный пункт"), QStringLiteral("BL")});
    setUpRowList(olv, {30, 200, 57}, 6, true);
    connect(olv->horizontalHeader(), &QHeaderView::sectionClicked, this, guarded(this, &TListForm::olvColumnClick));
    connect(olv, &QAbstractItemView::clicked, this, guarded(this, &TListForm::olvClick));
    olv->installEventFilter(this);

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    status2 = new QStatusBar(this);
    status2->setObjectName(QStringLiteral("status2"));
    status2->setSizeGripEnabled(false);
    const QString texts[] = {QStringLiteral("Показано обменников: "), QStringLiteral("Скрыто фильтром: ")};
    for (int i = 0; i < 2; ++i) {
        status2Panels[i] = new QLabel(texts[i], status2);
        status2Panels[i]->setObjectName(QStringLiteral("status2Panel%1").arg(i));
        status2Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The second panel reaches the right edge, so that its count is never cut.
        status2Panels[i]->setMinimumWidth(i == 0 ? 175 : 50);
        status2->addWidget(status2Panels[i], i);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(olv, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(status2);

    FormCreate();
}

int TListForm::sortAndFill()
{
    // The database is reordered before the rows are built, so the rows come out in the new order.
    m_reorder(ListSortMode);
    const ExchangerRows rows = buildExchangerRows(m_db.Obmenniks, m_filtrblchecked);
    // Updates are off while the items are set, so the table repaints once for the whole fill
    // rather than once per item.
    olv->setUpdatesEnabled(false);
    // clearContents keeps the header labels, and setRowCount then sizes the table to exactly the
    // rows built.
    olv->clearContents();
    olv->setRowCount(int(rows.rows.size()));
    for (int r = 0; r < rows.rows.size(); ++r) {
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(rows.rows[r][size_t(c)]);
            // Only the name column stays left-aligned; the number and BL columns are
            // right-aligned.
            if (c != 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            olv->setItem(r, c, item);
        }
    }
    olv->setUpdatesEnabled(true);
    showSortIndicator();
    return rows.hidden;
}

void TListForm::showSortIndicator()
{
    olv->horizontalHeader()->setSortIndicatorShown(true);
    // Modes below 2 put the indicator on the name column and the others on BL; even modes are
    // ascending and odd ones descending, so mode 3 shows column 2 descending.
    olv->horizontalHeader()->setSortIndicator(ListSortMode < 2 ? 1 : 2,
                                              ListSortMode % 2 == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TListForm::FormCreate()
{
    const int hidden = sortAndFill();
    status2Panels[0]->setText(QStringLiteral("Показано обменников: ") + QString::number(olv->rowCount()));
    status2Panels[1]->setText(QStringLiteral("Скрыто фильтром: ") + QString::number(hidden));
}

void TListForm::olvColumnClick(int column)
{
    // The "№" column is not a sort key: the indicator is put back and nothing is refilled.
    if (column != 1 && column != 2) {
        showSortIndicator(); // the header moved its indicator to the clicked column
        return;
    }
    ListSortMode = listSortModeAfterClick(ListSortMode, column);
    sortAndFill();
}

void TListForm::olvClick()
{
    // A reload may have replaced the table since the list was filled: a name that is gone opens nothing.
    openSelectedRowSite(olv, 1, &m_db);
}

bool TListForm::eventFilter(QObject *watched, QEvent *event)
{
    // Enter opens the site as a click does; the dialog would otherwise take it for its own.
    if (watched == olv && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runHandler([this] { openCurrentRowSite(olv, 1, &m_db); });
            // Returning true consumes the key, so the dialog's default-button handling never sees
            // it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
