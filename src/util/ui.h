#pragma once
#include <QString>
#include <functional>

// Seams for what a user or the desktop answers: tests replace these hooks.

// Opens an address or a file with the desktop's default program.
using ShellOpenHook = std::function<bool(const QString &)>;
ShellOpenHook &ShellOpenHandler();
bool ShellOpen(const QString &pathOrAddress);

enum class MessageKind { Question, Information, Error };
// Shows a modal message box captioned with the application title; returns true for Yes/OK.
using MessageBoxHook = std::function<bool(MessageKind, const QString &)>;
MessageBoxHook &MessageBoxHandler();

bool AskYesNo(const QString &text);
void ShowInfo(const QString &text);
void ShowError(const QString &text);
