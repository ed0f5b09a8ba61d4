#pragma once
#include <QString>
#include <functional>

// Seams for what a user or the desktop answers: tests replace these hooks.

// Opens an address or a file with the desktop's default program.
using ShellOpenHook = std::function<bool(const QString &)>;
ShellOpenHook &ShellOpenHandler();
bool ShellOpen(const QString &pathOrAddress);

// The application title, which message boxes bear. It is the program's own value, not Qt's
// application display name: the window system appends that one to every window's caption.
QString &ApplicationTitle();

enum class MessageKind { Question, Information, Error };
// Shows a modal message box captioned with the application title; returns true for Yes/OK.
using MessageBoxHook = std::function<bool(MessageKind, const QString &)>;
MessageBoxHook &MessageBoxHandler();

bool AskYesNo(const QString &text);
void ShowInfo(const QString &text);
void ShowError(const QString &text);
