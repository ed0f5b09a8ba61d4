#include "zayform.h"

#include "alerts/zayreports.h"
#include "app/ui.h"
#include "widgets/rowlist.h"
#include "widgets/rowsite.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

#include <algorithm>

namespace {

constexpr int DesignedListWidth = 488;

// A word wider than the label (an amount of 300 digits) would be cut at its edge: a zero-width
// space after each of its characters lets the label wrap it like any other text.
QString breakableWords(const QString &text, const QFontMetrics &metrics, int width)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = from;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QStringView word = QStringView(text).sliced(from, end - from);
        if (metrics.horizontalAdvance(word.toString()) > width) {
            for (QChar c : word) {
                out += c;
                out += QChar(0x200B);
            }
        } else {
            out += word;
        }
        while (end < text.size() && text[end].isSpace())
            out += text[end++];
        from = end;
    }
    return out;
}

} // namespace

TZayForm::TZayForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZayForm"));
    setWindowTitle(QStringLiteral("Результаты "));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setModal(true);
    setFixedSize(504, 218);
    setFont(QFont(QStringLiteral("Verdana"), 8));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText); // the report names currencies from the data
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(8, 6, 488, 58);
    Label1->setText(QStringLiteral("Вы подавали заявку на оповещение.\n"
                                   "Ниже приведен список обменников, которые удовлетворяют Вашим условиям."));

    zlv = new QTableWidget(0, 3, this);
    zlv->setObjectName(QStringLiteral("zlv"));
    zlv->setGeometry(8, 66, 488, 114);
    zlv->setFont(QFont(QStringLiteral("Verdana"), 8));
    zlv->setHorizontalHeaderLabels(
        {QStringLiteral("Обменный пункт"), QStringLiteral("Курс"), QStringLiteral("Резерв")});
    zlv->horizontalHeaderItem(2)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setUpRowList(zlv, {130, 210, 100}, 4, false);
    // The selection keeps its colour when the list loses the focus.
    QPalette pal = zlv->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    zlv->setPalette(pal);
    connect(zlv, &QTableWidget::cellClicked, this, guarded(this, &TZayForm::zlvClick));

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(214, 187, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // The report closed, by OK or by the close box, is done with; the next waiting one follows,
    // also when the reports file could not be written.
    connect(this, &QDialog::finished, this, guarded([this] {
                if (m_ending)
                    return;
                QString error;
                const bool forgotten = forgetZayReport(m_zayPath, std::exchange(m_shownId, QString()), &error);
                if (!m_queue.isEmpty())
                    showNext();
                if (!forgotten)
                    showError(error);
            }));
}

bool TZayForm::firstMeeting(const QByteArray &badLine)
{
    if (shownBadLines.contains(badLine))
        return false;
    shownBadLines.insert(badLine);
    return true;
}

void TZayForm::present(const QVector<ZayReport> &reports)
{
    m_queue += reports;
    if (!isVisible() && !m_queue.isEmpty())
        showNext();
}

void TZayForm::showNext()
{
    const ZayReport report = m_queue.takeFirst();
    m_shownId = report.id;
    // The report text's line break is a lone CR, which a label does not break at.
    Label1->setText(
        breakableWords(QString(report.description).replace(u'\r', u'\n'), Label1->fontMetrics(), DesignedListWidth));
    zlv->setUpdatesEnabled(false);
    zlv->clearContents();
    zlv->setRowCount(int(report.rows.size()));
    for (int r = 0; r < report.rows.size(); ++r) {
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(report.rows[r][size_t(c)]);
            item->setTextAlignment(c == 2 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
            zlv->setItem(r, c, item);
        }
    }
    zlv->setUpdatesEnabled(true);
    fitContents();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void TZayForm::fitContents()
{
    // The designed widths, widened where a text needs more (long currency names, a wider
    // substitute font), and the window with them, so that no text is cut.
    const int designed[3] = {130, 210, 100};
    int columns = 0;
    for (int c = 0; c < 3; ++c) {
        int width = std::max(designed[c], zlv->horizontalHeader()->sectionSizeHint(c));
        for (int r = 0; r < zlv->rowCount(); ++r)
            width = std::max(width, zlv->fontMetrics().horizontalAdvance(zlv->item(r, c)->text()) + 12);
        zlv->setColumnWidth(c, width);
        columns += width;
    }
    int listWidth = std::max(DesignedListWidth, columns + 2 * zlv->frameWidth() + 4);
    // Never wider than the screen: the list scrolls instead.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        listWidth = std::max(DesignedListWidth, std::min(listWidth, screen->availableGeometry().width() - 40));
    const int labelHeight = std::max(58, Label1->heightForWidth(listWidth));
    const int listHeight =
        std::max(114,
                 zlv->horizontalHeader()->height() + MaxZayRows * zlv->verticalHeader()->defaultSectionSize() +
                     2 * zlv->frameWidth() + 4);
    Label1->setGeometry(8, 6, listWidth, labelHeight);
    zlv->setGeometry(8, 6 + labelHeight + 2, listWidth, listHeight);
    const int buttonTop = zlv->geometry().bottom() + 7;
    Button1->move((listWidth + 16 - Button1->width()) / 2, buttonTop);
    setFixedSize(listWidth + 16, buttonTop + Button1->height() + 6);
}

void TZayForm::zlvClick()
{
    // The database may have been replaced by a reload since: the exchanger is looked up by name.
    openSelectedRowSite(zlv, 0, database);
}
