#include "zaylistcommands.h"

#include "alerts/zayrequests.h"
#include "app/ui.h"
#include "dialogs/zaylistform.h"
#include "util/asynctask.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// How long a removal waits for the lock before the window says the file is busy; the removal
// itself goes on waiting as long as the check's lock allows.
constexpr int BusyAfterMs = 400;

} // namespace

ZayListCommands::ZayListCommands(QWidget *window, const RatesDb *db, QAction *notify, const QString &path)
    : QObject(window),
      m_window(window),
      m_db(db),
      aNotify(notify),
      m_path(path),
      m_mailPath(zayMailPath(path)),
      m_reread(new QTimer(this)),
      m_pool(AsyncTask::makeSerialPool(this)),
      m_busy(new QTimer(this))
{
    setObjectName(u"zayList"_s);
    aZayList = new QAction(u"Заявки на о&повещение…"_s, window);
    aZayList->setObjectName(u"aZayList"_s);
    aZayList->setToolTip(u"Заявки на оповещение, которые ждут своего курса: просмотр и удаление"_s);
    aZayList->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    aZayList->setIcon(QIcon::fromTheme(u"view-list-details"_s, aNotify->icon()));
    connect(aZayList, &QAction::triggered, this, guarded(this, &ZayListCommands::aZayListExecute));
    m_reread->setSingleShot(true);
    m_reread->setInterval(50);
    connect(m_reread, &QTimer::timeout, this, guarded(this, &ZayListCommands::refresh));
    m_busy->setSingleShot(true);
    m_busy->setInterval(BusyAfterMs);
    connect(m_busy, &QTimer::timeout, this, guarded([this] {
                if (m_pending > 0 && m_form)
                    m_form->showStatus(u"Файл заявок занят проверкой или другой программой; заявка будет удалена, "
                                       u"как только он освободится."_s);
            }));
}

void ZayListCommands::aZayListExecute()
{
    if (!m_form) {
        m_form = new TZayListForm(m_window);
        // The alert command stores the request before it returns (a request sent by e-mail never
        // enters the file); a request it met at once is gone again by then.
        connect(m_form, &TZayListForm::addRequested, this, guarded([this] {
                    aNotify->trigger();
                    refresh();
                }));
        connect(m_form, &TZayListForm::removeRequested, this, guarded(this, &ZayListCommands::remove));
        watchFile();
    }
    refresh();
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
}

void ZayListCommands::watchFile()
{
    m_watcher = new QFileSystemWatcher(this);
    const auto changed = [this] {
        if (m_form && m_form->isVisible())
            m_reread->start();
    };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
}

void ZayListCommands::keepWatching()
{
    // The writers replace the file by a rename, which ends a watch on the file itself: the folder
    // is watched for that, and the file again whenever it is there.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher->directories().contains(folder) && QFileInfo::exists(folder))
        m_watcher->addPath(folder);
    for (const QString &file : {m_path, m_mailPath})
        if (!m_watcher->files().contains(file) && QFileInfo::exists(file))
            m_watcher->addPath(file);
}

void ZayListCommands::refresh()
{
    if (!m_form)
        return;
    keepWatching();
    // The writers replace the files whole, so a read without the lock sees one version of each.
    const ZayFile file = readZayFile(m_path);
    const ZayFile mail = readZayFile(m_mailPath);
    const QDateTime now = QDateTime::currentDateTime();
    if (const QString error = !file.error.isEmpty() ? file.error : mail.error; !error.isEmpty()) {
        m_form->showEntries({}, *m_db, now);
        m_form->showStatus(error);
        return;
    }
    m_form->showEntries(zayEntries(file.lines) + zayMailEntries(mail.lines), *m_db, now);
}

void ZayListCommands::remove(const QByteArray &line, const QString &shown, bool mail)
{
    const QString question = mail ? u"Убрать из списка заявку, отправленную на e-mail?\n%1\n\nСервер хранит ее "
                                    u"сам и напишет, когда курс найдется; отсюда ее не отменить."_s
                                  : u"Удалить заявку на оповещение?\n%1"_s;
    if (!AskYesNo(question.arg(shown)))
        return;
    ++m_pending;
    m_form->showStatus(u"Заявка удаляется…"_s);
    m_busy->start();
    // The check holds the lock while it rewrites the file; the window does not wait for it.
    AsyncTask::runThenCallback(
        this, [path = mail ? m_mailPath : m_path, line] { return removeZayRequest(path, line); },
        [this](const ZayRemoveResult &result) {
            --m_pending;
            refresh();
            switch (result.outcome) {
            case ZayRemoval::Removed:
                m_form->showStatus(u"Заявка удалена."_s);
                break;
            case ZayRemoval::Missing:
                m_form->showStatus(u"Этой заявки в файле уже нет: ее сняла проверка курсов или другая программа."_s);
                break;
            case ZayRemoval::Failed:
                m_form->showStatus(result.error);
                break;
            }
            emit removalDone();
        },
        m_pool);
}
