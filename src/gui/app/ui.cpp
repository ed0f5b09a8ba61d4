#include "ui.h"

#include "util/errors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

static bool defaultShellOpen(const QString &target)
{
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target);
    return QDesktopServices::openUrl(url);
}

ShellOpenHook &shellOpenHandler()
{
    static ShellOpenHook hook = defaultShellOpen;
    return hook;
}

bool ShellOpen(const QString &pathOrAddress) { return shellOpenHandler()(pathOrAddress); }

static bool defaultPdfViewer()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/pdf")});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
        !query.readAllStandardOutput().trimmed().isEmpty();
}

PdfViewerHook &pdfViewerHandler()
{
    static PdfViewerHook hook = defaultPdfViewer;
    return hook;
}

QString &applicationTitle()
{
    static QString title;
    return title;
}

QWidget *messageBoxOwner()
{
    // The top of the modal windows is the one the user can answer (a results window, a dialog,
    // another box); a box under it could be neither seen nor reached.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog) &&
            w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return w;
    return QApplication::activeWindow();
}

static bool defaultMessageBox(MessageKind kind, const QString &text)
{
    // Line breaks inside the program's messages are single carriage returns.
    QString shown = text;
    shown.replace(u'\r', u'\n');
    const QMessageBox::Icon icon = kind == MessageKind::Question ? QMessageBox::Question
        : kind == MessageKind::Information                       ? QMessageBox::Information
                                                                 : QMessageBox::Critical;
    QWidget *owner = messageBoxOwner();
    QMessageBox box(icon, applicationTitle(), shown, QMessageBox::NoButton, owner);
    // Messages quote names and lines from the data, which are never markup.
    box.setTextFormat(Qt::PlainText);
    // Above an owner that stays on top, the box must too, or it opens hidden behind it.
    if (owner && owner->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The buttons speak the program's language whatever translations the system has.
    if (kind == MessageKind::Question) {
        QPushButton *yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.exec();
        return box.clickedButton() == yes;
    }
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return true;
}

MessageBoxHook &messageBoxHandler()
{
    static MessageBoxHook hook = defaultMessageBox;
    return hook;
}

bool AskYesNo(const QString &text) { return messageBoxHandler()(MessageKind::Question, text); }
void ShowInfo(const QString &text) { messageBoxHandler()(MessageKind::Information, text); }
void showError(const QString &text) { messageBoxHandler()(MessageKind::Error, text); }
