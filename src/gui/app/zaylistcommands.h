#pragma once
#include "alerts/zay.h"

#include <QObject>

class QAction;
class QFileSystemWatcher;
class QThreadPool;
class QTimer;
class QWidget;
class TZayListForm;

// "Заявки на оповещение" as the main window offers it: the command (Ctrl+Shift+N) that opens the
// window of the stored requests and of the notes of those sent by e-mail, the adding of one
// through the alert command, and the removal of one off the window's thread under the lock the
// check takes. The window follows the files: they are read again after an add and whenever they
// change (a check, the companion).
class ZayListCommands : public QObject {
    Q_OBJECT
public:
    // aNotify is the alert command, which adds a request; the database names the currencies.
    ZayListCommands(QWidget *window, const RatesDb *db, QAction *aNotify, const QString &path = zayFilePath());

    QAction *action() const { return aZayList; }
    TZayListForm *form() const { return m_form; }
    // The removals asked for and not yet done; they run one after the other.
    int pendingRemovals() const { return m_pending; }

signals:
    // A removal ended and the window shows the file as it is now (for tests).
    void removalDone();

private:
    void aZayListExecute();
    void refresh();
    void remove(const QByteArray &line, const QString &shown, bool mail);
    void watchFile();
    void keepWatching();

    QWidget *m_window;
    const RatesDb *m_db;
    QAction *aNotify;
    QString m_path;
    QString m_mailPath;
    QAction *aZayList;
    TZayListForm *m_form = nullptr; // created at the first opening
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_reread; // changes come in bursts (a write, a rename, the lock): one read for each
    QThreadPool *m_pool;
    QTimer *m_busy; // a removal still waiting for the lock after a moment says why
    int m_pending = 0;
};
