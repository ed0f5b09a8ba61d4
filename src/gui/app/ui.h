#pragma once
#include "util/errors.h"

#include <QString>

#include <concepts>
#include <functional>
#include <utility>

class QWidget;

// Seams for what a user or the desktop answers: tests replace these hooks.

// Opens an address or a file with the desktop's default program.
using ShellOpenHook = std::function<bool(const QString &)>;
ShellOpenHook &shellOpenHandler();
bool ShellOpen(const QString &pathOrAddress);

// Whether the desktop has a program for PDF files (the help). Opening one without it fails
// where nobody sees it.
using PdfViewerHook = std::function<bool()>;
PdfViewerHook &pdfViewerHandler();

// The application title, which message boxes bear. It is the program's own value, not Qt's
// application display name: the window system appends that one to every window's caption.
QString &applicationTitle();

enum class MessageKind { Question, Information, Error };
// Shows a modal message box captioned with the application title; returns true for Yes/OK.
using MessageBoxHook = std::function<bool(MessageKind, const QString &)>;
MessageBoxHook &messageBoxHandler();

// The window a message box is shown over: the topmost modal window of the program, else one that
// stays on top, else the active window.
QWidget *messageBoxOwner();

bool AskYesNo(const QString &text);
void ShowInfo(const QString &text);
void showError(const QString &text);

// Runs a handler that the event loop called (a slot, an action, a timer, an event). An error it
// raises (PultaroError or any std::exception) abandons it there and is shown with showError:
// nothing is thrown through Qt's dispatch. Returns whether the handler ran to its end.
// A template rather than a std::function: the application object runs every event through it.
template <typename Handler>
bool runHandler(Handler &&handler)
{
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (const PultaroError &e) {
        showError(e.text());
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// The handler wrapped for connect: each call runs it through runHandler. It takes the signal's
// arguments that the handler takes, as a plain slot would.
template <typename Handler>
auto guarded(Handler handler)
{
    return [handler = std::move(handler)]<typename... Args>(Args &&
                                                            ...args) -> void requires std::invocable<Handler &, Args...>
    {
        runHandler([&] { std::invoke(handler, std::forward<Args>(args)...); });
    };
}

// A member function of receiver, wrapped as above.
template <typename Receiver, typename Method>
auto guarded(Receiver *receiver, Method method)
{
    return guarded([ receiver, method ]<typename... Args>(
                       Args && ...args) -> void requires std::invocable<Method, Receiver *, Args...> {
        std::invoke(method, receiver, std::forward<Args>(args)...);
    });
}
