#include "historycommands.h"

#include "alerts/zay.h"
#include "app/ui.h"
#include "util/asynctask.h"
#include "dialogs/historyform.h"
#include "history/rulecommand.h"
#include "settings/regfile.h"
#include "widgets/valutacombo.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <atomic>

struct HistoryCommands::Reader {
    HistoryStore store;
    // Set by the window when the file may have been set aside: the next read opens it anew.
    std::atomic<bool> stale{false};
};

namespace {

struct ChartRead {
    HistoryChart chart;
    QVector<HistoryPair> pairs; // the pairs the file knows, for the window's selector
    QString failure;            // empty when the read succeeded
};

// The chart window's size, kept beside the settings as two values of their own.
const QString WidthValue = QStringLiteral("history_width");
const QString HeightValue = QStringLiteral("history_height");

QSize keptFormSize()
{
    RegKeyFile key;
    if (!key.open(settingsFilePath(), SettingsKeyName))
        return {};
    const RegValue *width = key.value(WidthValue);
    const RegValue *height = key.value(HeightValue);
    if (!width || !height || width->type != RegValue::Dword || height->type != RegValue::Dword)
        return {};
    return QSize(int(std::min<quint32>(width->dword, 1 << 16)), int(std::min<quint32>(height->dword, 1 << 16)));
}

void keepFormSize(const QSize &size)
{
    RegKeyFile key;
    key.open(settingsFilePath(), SettingsKeyName); // the other values stay as they are
    key.setDword(WidthValue, quint32(size.width()));
    key.setDword(HeightValue, quint32(size.height()));
    // The size is a convenience: a file that cannot be written loses it, and says nothing.
    key.save(settingsFilePath(), SettingsKeyName);
}

} // namespace

HistoryCommands::HistoryCommands(QWidget *window, ValutaCombo *given, ValutaCombo *received, const Settings *settings,
                                 const QString &path)
    : QObject(window),
      m_window(window),
      m_given(given),
      m_received(received),
      m_settings(settings),
      m_path(path),
      m_reader(std::make_shared<Reader>()),
      m_readPool(AsyncTask::makeSerialPool(this))
{
    setObjectName(QStringLiteral("history"));
    aWatch = new QAction(QStringLiteral("С&ледить за курсом"), window);
    aWatch->setObjectName(QStringLiteral("aWatch"));
    aWatch->setToolTip(QStringLiteral("Записывать курс этой пары при каждой загрузке"));
    aWatch->setCheckable(true);
    aWatch->setIcon(
        QIcon::fromTheme(QStringLiteral("bookmark-new"), qApp->style()->standardIcon(QStyle::SP_DialogApplyButton)));
    aHistory = new QAction(QStringLiteral("Ис&тория курса"), window);
    aHistory->setObjectName(QStringLiteral("aHistory"));
    aHistory->setToolTip(QStringLiteral("История курса"));
    aHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    aHistory->setIcon(QIcon::fromTheme(QStringLiteral("x-office-spreadsheet"),
                                       qApp->style()->standardIcon(QStyle::SP_FileDialogInfoView)));
    connect(aWatch, &QAction::triggered, this, guarded(this, &HistoryCommands::aWatchExecute));
    connect(aHistory, &QAction::triggered, this, guarded(this, &HistoryCommands::aHistoryExecute));

    m_recorder = new HistoryRecorder(path, this);
    connect(m_recorder, &HistoryRecorder::watchedChanged, this, guarded(this, &HistoryCommands::pairChanged));
    connect(m_recorder, &HistoryRecorder::recorded, this, guarded(this, &HistoryCommands::recordingDone));
    connect(m_recorder, &HistoryRecorder::failed, this,
            guarded([this](const QString &message) { historyFailed(message, recordingQuietly()); }));
    connect(m_recorder, &HistoryRecorder::setAside, this, guarded(this, &HistoryCommands::fileSetAside));
    for (ValutaCombo *combo : {given, received})
        connect(combo, &QComboBox::currentIndexChanged, this, guarded([this] {
                    pairChanged();
                    // A pair picked in the chart window stays, whatever the main window shows.
                    if (m_form)
                        m_form->setMainPair(shownPair());
                    if (!m_form || m_form->followsMain())
                        refreshChart();
                }));
    pairChanged();
}

// The read pool, a child, ends its tasks before the reader they share goes. A window still
// open at the end keeps its size as one closed does.
HistoryCommands::~HistoryCommands()
{
    if (m_form && m_form->isVisible())
        keepFormSize(m_form->size());
    m_readPool->waitForDone();
}

void HistoryCommands::windowReady()
{
    if (std::exchange(m_ready, true))
        return;
    m_recorder->refreshWatched();
    // Later, from the event loop: the caller (a reload's end) is not held by a message box.
    QMetaObject::invokeMethod(
        this,
        [this] {
            runHandler([this] {
                const QStringList pending = std::exchange(m_pendingMessages, {});
                for (const QString &message : pending)
                    showMessage(message);
            });
        },
        Qt::QueuedConnection);
}

QList<QAction *> HistoryCommands::actions() const { return {aWatch, aHistory}; }

HistoryPair HistoryCommands::shownPair() const { return {m_given->selectedText(), m_received->selectedText()}; }

void HistoryCommands::Reloaded(const RatesDb &db, const QDateTime &dbDate, bool quiet)
{
    // A reload that ended has started.
    windowReady();
    HistoryRecordRequest request;
    request.db = db; // shares the arrays: nothing is copied on this thread
    request.dbDate = dbDate;
    request.recorded = QDateTime::currentDateTime();
    request.shown = shownPair();
    request.zayFile = zayFilePath();
    request.retentionDays = m_settings->history_days;
    m_recordings.append(quiet);
    m_recorder->record(std::move(request));
}

void HistoryCommands::recordingDone(const HistoryRecordReport &report)
{
    const bool quiet = !m_recordings.isEmpty() && m_recordings.takeFirst();
    if (!std::exchange(m_recordingFailed, false) && !m_quietFailure.isEmpty()) {
        m_quietFailure.clear();
        emit quietFailureChanged(m_quietFailure);
    }
    pairChanged();
    refreshChart(quiet);
    // Each command on its own, bounded in time; the window goes on meanwhile.
    for (qsizetype i = 0; i < report.firings.size() && i < report.firedRules.size(); ++i)
        startRuleCommand(report.firedRules[i], report.firings[i], this);
    if (!report.firings.isEmpty())
        emit rulesFired(report.firings, report.firedRules);
}

void HistoryCommands::pairChanged()
{
    const HistoryPair pair = shownPair();
    aWatch->setChecked(m_recorder->watchedPairs().contains(pair));
}

void HistoryCommands::aWatchExecute(bool checked)
{
    const HistoryPair pair = shownPair();
    // Without a pair of two currencies there is nothing to watch; the action stays enabled, as
    // every command of the window does.
    if (pair.from.isEmpty() || pair.to.isEmpty() || pair.from == pair.to) {
        aWatch->setChecked(false);
        return;
    }
    m_recorder->setWatched(pair, checked);
}

void HistoryCommands::aHistoryExecute()
{
    if (!m_form) {
        m_form = new THistoryForm(m_window);
        connect(m_form, &THistoryForm::pairChosen, this, guarded([this] { refreshChart(); }));
        connect(m_form, &QDialog::finished, this, guarded([this] { keepFormSize(m_form->size()); }));
        if (QSize kept = keptFormSize(); kept.isValid()) {
            // A size kept on a larger screen is fitted to this one.
            if (const QScreen *screen = m_form->screen())
                kept = kept.boundedTo(screen->availableSize());
            m_form->resize(kept.expandedTo(m_form->minimumSizeHint()));
        }
    }
    m_form->setMainPair(shownPair());
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
    refreshChart();
}

void HistoryCommands::refreshChart(bool quiet)
{
    if (!m_form || !m_form->isVisible())
        return;
    const HistoryPair pair = m_form->chosenPair();
    const quint64 request = ++m_lastRead;
    m_form->showLoading(pair);
    AsyncTask::runThenCallback(
        this,
        [reader = m_reader, path = m_path, pair] {
            ChartRead read;
            // Nothing recorded yet: the recorder makes the file, a reader never does.
            if (!QFileInfo::exists(path))
                return read;
            try {
                if (reader->stale.exchange(false))
                    reader->store.close();
                if (!reader->store.isOpen())
                    reader->store.openForReading(path);
                read.chart = reader->store.chart(pair);
                read.pairs = reader->store.pairs();
            } catch (const HistoryError &e) {
                // The recorder sets a damaged file aside; the chart reads the new one next time.
                reader->store.close();
                read.failure = e.text();
            }
            return read;
        },
        [this, request, pair, quiet](ChartRead read) {
            runHandler([&] {
                if (request != m_lastRead || !m_form)
                    return;
                m_form->setPairs(read.pairs);
                m_form->showChart(pair, std::move(read.chart), m_settings->digits);
                if (!read.failure.isEmpty())
                    historyFailed(read.failure, quiet);
            });
        },
        m_readPool);
}

void HistoryCommands::historyFailed(const QString &message, bool quiet)
{
    // The file may have been set aside: the chart opens the current one next time.
    m_reader->stale = true;
    tell(message, quiet, true);
}

void HistoryCommands::fileSetAside(const QString &message)
{
    m_reader->stale = true;
    tell(message, recordingQuietly(), false);
}

void HistoryCommands::tell(const QString &message, bool quiet, bool oncePerSession)
{
    // A quiet failure's text stays until a recording succeeds; this one did not.
    if (!m_recordings.isEmpty())
        m_recordingFailed = true;
    if (quiet) {
        m_quietFailure = QString(message).replace(u'\r', u' ').simplified();
        emit quietFailureChanged(m_quietFailure);
        return;
    }
    if (oncePerSession && std::exchange(m_failureShown, true))
        return;
    showMessage(message);
}

void HistoryCommands::showMessage(const QString &message)
{
    // Before the window is ready the message waits; while one is shown (a modal box runs the
    // events) the next waits its turn rather than piling a second box on the first.
    if (!m_ready || m_showingMessage) {
        m_pendingMessages << message;
        return;
    }
    m_showingMessage = true;
    auto done = qScopeGuard([this] { m_showingMessage = false; });
    ShowInfo(message);
    while (!m_pendingMessages.isEmpty())
        ShowInfo(m_pendingMessages.takeFirst());
}
