/*
 * Builds the settings dialog at fixed pixel positions, loads a Settings value into its controls
 * and hands the edited values back as SetupValues. Values reads the controls as they stand. On OK,
 * the dialog first checks that the reserve text converts, then calls the commit hook if one is
 * set, and either failure keeps it open. An event filter on the reserve field fills an empty text
 * with 0 when the field loses focus or gets Enter. Any edit of that field clears its error mark.
 */
#include "setupform.h"

#include "app/ui.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>

TSetupForm::TSetupForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Настройки"));
    // The window has minimize and close boxes but no maximize box, since the size is fixed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Verdana"), 9));
    // Two rows taller than the designed 263 pixels: desktop notifications and the history's retention.
    setFixedSize(411, 325);

    auto makeBox = [this](const char *name, const QString &text, int y) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(QLatin1String(name));
        // Each checkbox starts at x 16 and spans almost the whole 411-pixel width.
        box->setGeometry(16, y, 385, 22);
        return box;
    };
    auto makeLabel = [this](const char *name, const QString &text, int y) {
        auto *label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        // Labels are indented to x 34, under the checkbox above them.
        label->setGeometry(34, y, 250, 22);
        return label;
    };

    boxFiltr = makeBox("boxFiltr", QStringLiteral("Фильтровать по размеру резерва"), 14);
    Label1 = makeLabel("Label1", QStringLiteral("Величина резерва:"), 44);
    editReserve = new QLineEdit(this);
    editReserve->setObjectName(QStringLiteral("editReserve"));
    editReserve->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editReserve->setGeometry(290, 44, 105, 24);
    // The filter reacts to focus loss and to Enter (see eventFilter).
    editReserve->installEventFilter(this);
    Label1->setBuddy(editReserve);

    Label2 = makeLabel("Label2", QStringLiteral("Количество цифр после запятой:"), 76);
    editDigits = new QSpinBox(this);
    editDigits->setObjectName(QStringLiteral("editDigits"));
    editDigits->setRange(MinDigits, MaxDigits);
    editDigits->setGeometry(290, 76, 105, 24);
    Label2->setBuddy(editDigits);

    boxFiltrZero = makeBox("boxFiltrZero", QStringLiteral("Отфильтровывать обменники с нулевым BL"), 112);
    box_refresh5 = makeBox("box_refresh5", QStringLiteral("Обновлять курсы автоматически (каждые 5 минут)"), 142);
    box_show_banner = makeBox("box_show_banner", QStringLiteral("Отображать баннеры"), 172);
    box_notifications = makeBox("box_notifications", QStringLiteral("Уведомления рабочего стола"), 202);
    Label3 = makeLabel("Label3", QStringLiteral("Хранить историю, дней"), 234);
    // This label is moved back to x 16, in line with the checkboxes rather than indented.
    Label3->move(16, 234);
    editHistoryDays = new QSpinBox(this);
    editHistoryDays->setObjectName(QStringLiteral("editHistoryDays"));
    editHistoryDays->setRange(0, MaxHistoryDaysSetting);
    editHistoryDays->setSpecialValueText(QStringLiteral("всегда")); // 0 keeps every point
    editHistoryDays->setGeometry(290, 234, 105, 24);
    Label3->setBuddy(editHistoryDays);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(112, 282, 88, 28);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(212, 282, 88, 28);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Tab order starts at OK, which also gets the first focus, then runs down the form from the
    // top.
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, boxFiltr);
    setTabOrder(boxFiltr, editReserve);
    setTabOrder(editReserve, editDigits);
    setTabOrder(editDigits, boxFiltrZero);
    setTabOrder(boxFiltrZero, box_refresh5);
    setTabOrder(box_refresh5, box_show_banner);
    setTabOrder(box_show_banner, box_notifications);
    setTabOrder(box_notifications, editHistoryDays);
    btnOK->setFocus();

    // This is connected last, so building the controls triggers no change rule; Load's setText
    // does trigger it.
    connect(editReserve, &QLineEdit::textChanged, this, guarded(this, &TSetupForm::editReserveChange));
}

void TSetupForm::Load(const Settings &settings)
{
    // The filter box is set before the reserve text so that a threshold of 0 can uncheck it
    // afterwards. In the reverse order the checkbox setting would overwrite the rule's result.
    boxFiltr->setChecked(settings.reservechecked);
    boxFiltrZero->setChecked(settings.filtrblchecked);
    // Setting the text runs the change rule: a threshold of 0 unchecks the filter.
    editReserve->setText(reserveText(settings.reserve));
    editDigits->setValue(settings.digits);
    box_refresh5->setChecked(settings.refresh5);
    box_show_banner->setChecked(settings.show_banner);
    editHistoryDays->setValue(settings.history_days);
    box_notifications->setChecked(settings.desktop_notifications);
}

SetupValues TSetupForm::Values() const
{
    // The brace order must match SetupValues' members. The reserve goes out as raw text and is
    // checked only in accept.
    return {boxFiltr->isChecked(),     editReserve->text(),       editDigits->value(),
            boxFiltrZero->isChecked(), box_refresh5->isChecked(), box_show_banner->isChecked(),
            editHistoryDays->value(), box_notifications->isChecked()};
}

void TSetupForm::editReserveChange()
{
    // Any edit drops the error mark that accept may have set.
    markReserve(false);
    // Only the exact text 0 unchecks the filter; "0.0" or "00" leave it as it is.
    if (boxFiltr->isChecked() && editReserve->text() == u"0")
        boxFiltr->setChecked(false);
}

void TSetupForm::markReserve(bool invalid)
{
    // The property records the current mark, so a call with the same state skips the palette work.
    if (editReserve->property("invalid").toBool() == invalid)
        return;
    editReserve->setProperty("invalid", invalid);
    QPalette palette = editReserve->palette();
    if (invalid)
        palette.setColor(QPalette::Base, QColor(0xFF, 0xD8, 0xD8));
    else
        palette = QPalette(); // the inherited one again
    editReserve->setPalette(palette);
}

void TSetupForm::accept()
{
    const SetupValues values = Values();
    try {
        // The converted value is discarded; only a thrown ConversionError matters here.
        reserveFromText(values.reserveText);
    } catch (const ConversionError &e) {
        markReserve(true);
        editReserve->setFocus();
        editReserve->selectAll();
        showError(e.text());
        return;
    }
    // Without a hook, the dialog closes after the reserve check alone.
    if (m_commit) {
        if (const QString failure = m_commit(values); !failure.isEmpty()) {
            showError(failure);
            return;
        }
    }
    QDialog::accept();
}

void TSetupForm::editReserveExit()
{
    // An emptied field becomes 0, and through the change rule this also unchecks a checked filter.
    if (editReserve->text().isEmpty())
        editReserve->setText(QStringLiteral("0"));
}

bool TSetupForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editReserve) {
        if (event->type() == QEvent::FocusOut) {
            editReserveExit();
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The empty text is filled before accept so that it is validated as 0. Returning true
            // keeps Enter from going on to the dialog's default OK button, which would call accept
            // a second time.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                editReserveExit();
                accept();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
