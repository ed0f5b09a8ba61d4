/*
 * Routes opening files or addresses and showing message boxes through replaceable, process-wide
 * hooks. The defaults use the desktop services and modal Qt message boxes over the active window.
 */
#include "ui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

static bool defaultShellOpen(const QString &target)
{
    // An existing path opens as a local file; anything else is parsed as an address.
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target);
    return QDesktopServices::openUrl(url);
}

ShellOpenHook &ShellOpenHandler()
{
    // Assigning through the returned reference replaces the default for every later call.
    static ShellOpenHook hook = defaultShellOpen;
    return hook;
}

bool ShellOpen(const QString &pathOrAddress)
{
    return ShellOpenHandler()(pathOrAddress);
}

static bool defaultMessageBox(MessageKind kind, const QString &text)
{
    // Line breaks inside the program's messages are single carriage returns.
    QString shown = text;
    shown.replace(u'\r', u'\n');
    QWidget *parent = QApplication::activeWindow();
    const QString caption = QApplication::applicationDisplayName();
    switch (kind) {
    case MessageKind::Question:
        // Only Yes answers true, while Information and Error always answer true.
        return QMessageBox::question(parent, caption, shown, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    case MessageKind::Information:
        QMessageBox::information(parent, caption, shown);
        return true;
    case MessageKind::Error:
        QMessageBox::critical(parent, caption, shown);
        return true;
    }
    // Reached only for a value outside the three kinds.
    return false;
}

MessageBoxHook &MessageBoxHandler()
{
    static MessageBoxHook hook = defaultMessageBox;
    return hook;
}

bool AskYesNo(const QString &text) { return MessageBoxHandler()(MessageKind::Question, text); }
void ShowInfo(const QString &text) { MessageBoxHandler()(MessageKind::Information, text); }
void ShowError(const QString &text) { MessageBoxHandler()(MessageKind::Error, text); }
