#include "loadform.h"

#include "net/download.h"
#include "app/ui.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <limits>

bool LoadOnActivate = true;
bool CancelDownload = false;
TLoadForm *LoadForm = nullptr;
int DownloadTimeoutMs = DefaultTransferTimeoutMs;
qint64 MaxDownloadSize = MaxArchiveSize;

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
    connect(BitBtn1, &QPushButton::clicked, this, Guarded(this, &TLoadForm::BitBtn1Click));

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

void TLoadForm::FormCreate()
{
    LoadOnActivate = false;
    CancelDownload = false;
}

void TLoadForm::BitBtn1Click() { CancelDownload = true; }

void TLoadForm::SetProgressRange(int maximum)
{
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(0);
}

void TLoadForm::SetProgress(qint64 value) { ProgressBar->setValue(int(std::min<qint64>(value, ProgressBar->maximum()))); }

bool DownloadArchive(const QString &url, const QString &path, Clipboard clipboard)
{
    if (LoadForm)
        LoadForm->deleteLater();
    LoadForm = new TLoadForm;
    // The program may close, and free the window, while the transfer runs its event loop.
    const QPointer<TLoadForm> form = LoadForm;
    form->show();
    QCoreApplication::processEvents();

    const UrlSize answer = QueryUrlSize(url, DownloadTimeoutMs, &CancelDownload);
    const qint64 size = answer.size;
    if (answer.stopped || size < MinArchiveSize) {
        if (form)
            form->hide();
        if (!answer.stopped)
            ShowInfo(MsgNoServer);
        return false;
    }
    if (size > MaxDownloadSize) {
        if (form)
            form->hide();
        ShowInfo(MsgTransferBroken.arg(MsgArchiveTooLarge));
        return false;
    }

    // As the program always did before a download the user asked for; a download of its own
    // accord must not destroy what the user copied meanwhile.
    if (QClipboard *board = QGuiApplication::clipboard(); board && clipboard == Clipboard::Clear)
        board->clear();
    // The bar counts kilobytes when the length does not fit its range.
    const int shift = size > std::numeric_limits<int>::max() ? 10 : 0;
    if (form)
        form->SetProgressRange(int(size >> shift));
    qint64 received = 0;
    const DownloadOutcome outcome = DownloadFile(
        url, path,
        [&form, &received, shift](qint64 block) {
            received += block;
            if (form)
                form->SetProgress(received >> shift);
        },
        &CancelDownload, DownloadTimeoutMs, MaxDownloadSize);
    if (form)
        form->hide();

    switch (outcome.kind) {
    case DownloadOutcome::Done:
        return true;
    case DownloadOutcome::Cancelled:
        return false;
    case DownloadOutcome::NotStarted:
        ShowInfo(MsgNoInternet);
        return false;
    case DownloadOutcome::Failed:
        ShowInfo(MsgTransferBroken.arg(outcome.error));
        return false;
    case DownloadOutcome::TooLarge:
        ShowInfo(MsgTransferBroken.arg(MsgArchiveTooLarge));
        return false;
    }
    return false;
}
