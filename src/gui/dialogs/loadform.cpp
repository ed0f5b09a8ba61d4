/*
 * Builds a small fixed-size window with a caption, a progress bar and a Cancel button, centred on
 * the primary screen. The caller sets the bar's range with setProgressRange and then feeds values
 * through setProgress, which caps them at the maximum. Pressing Cancel only raises
 * cancelRequested, so stopping the work is left to whoever listens.
 */
#include "loadform.h"

#include "app/ui.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

TLoadForm::TLoadForm(QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("LoadForm"));
    // Only the main window keeps the program running: closing it ends the program even while
    // this window is still up.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Загрузка файла с курсами"));
    setFixedSize(336, 144);

    Label1 = new QLabel(QStringLiteral("Процесс загрузки файла курсов"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 16, 304, 20);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(16, 48, 304, 22);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    BitBtn1 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn1->setGeometry(118, 96, 100, 30);
    connect(BitBtn1, &QPushButton::clicked, this, guarded(this, &TLoadForm::BitBtn1Click));

    // The window's own centre is taken from the screen's available centre; with no primary screen
    // the window keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TLoadForm::BitBtn1Click() { emit cancelRequested(); }

void TLoadForm::setProgressRange(int maximum)
{
    ProgressBar->setRange(0, maximum);
    // Resetting to 0 keeps a previous run's progress from showing under the new range.
    ProgressBar->setValue(0);
}

void TLoadForm::setProgress(qint64 value)
{
    // The cap is applied in 64 bits before narrowing to int, so a count past the int range cannot
    // wrap. For example, maximum 100 and value 250 show 100.
    ProgressBar->setValue(int(std::min<qint64>(value, ProgressBar->maximum())));
}
