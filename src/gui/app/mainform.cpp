#include "mainform.h"

#include "app/alertcommands.h"
#include "app/bannercommands.h"
#include "app/historycommands.h"
#include "app/desktopintegration.h"
#include "app/application.h"
#include "app/statuspanel.h"
#include "app/activationwatch.h"
#include "app/mainlayout.h"
#include "app/settingscommit.h"
#include "bestrates/marks.h"
#include "bestrates/ordering.h"
#include "widgets/rowlist.h"
#include "widgets/rowsite.h"
#include "widgets/calckeyfilter.h"
#include "widgets/valutacombo.h"
#include "dialogs/loadform.h"
#include "ratesdb/refresh.h"
#include "ratesdb/valutaids.h"
#include "util/deployment.h"
#include "util/textutil.h"
#include "util/helpfile.h"
#include "app/ui.h"
#include "dialogs/aboutform.h"
#include "dialogs/helpform.h"
#include "net/download.h"
#include "net/formpost.h"
#include "net/network.h"
#include "ratesdb/ratesservice.h"
#include "dialogs/listform.h"
#include "dialogs/setupform.h"
#include "dialogs/valutform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Distance from the top of the client area to the top of the area below the tool bar: the
// designed positions of the selector row count from the client area's top.
constexpr int RowShift = 44;
constexpr int TableTop = 86 - RowShift;

} // namespace

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent),
      m_network(new NetworkService(this)),
      m_rates(new RatesService(*m_network, this)),
      db(m_rates->database())
{
    m_network->setObjectName(QStringLiteral("network"));
    m_rates->setObjectName(QStringLiteral("ratesService"));
    connect(m_rates, &RatesService::transferStarting, this, guarded(this, &TMainForm::transferStarting));
    connect(m_rates, &RatesService::progress, this, guarded(this, &TMainForm::transferProgress));
    connect(m_rates, &RatesService::transferEnded, this, guarded(this, &TMainForm::transferEnded));
    connect(m_rates, &RatesService::finished, this, guarded(this, &TMainForm::reloadFinished));
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tarvex Monitor - лучшие курсы валют"));
    resize(791, 586);
    setFont(QFont(QStringLiteral("Verdana"), 9));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    createActions();
    createControls();
    m_history = new HistoryCommands(this, ComboValuta1, ComboValuta2, &settings);
    createMenusAndToolBar();
    createStatusBar();

    Timer5min = new QTimer(this);
    Timer5min->setObjectName(QStringLiteral("Timer5min"));
    Timer5min->setInterval(300000);
    connect(Timer5min, &QTimer::timeout, this, guarded(this, &TMainForm::Timer5minTimer));
    m_banner = new BannerCommands(
        image_banner, *m_network, &settings, [this] { return m_reloading; }, this);
    m_desktop = new DesktopIntegration(
        this, aMinimize, {{aReload, aSetup, aList, aCalc, aNotify}, {aHome, aAbout, aHelp}, {aMinimize, aExit}});

    m_alerts =
        new AlertCommands(this, &db, &settings, ComboValuta1, ComboValuta2, aNotify, *m_network, m_desktop->notifier());
    connect(m_alerts, &AlertCommands::selectionMoved, this, guarded(this, &TMainForm::aShowExecute));
    // A click on a notification brings up the results window it announced.
    connect(m_desktop, &DesktopIntegration::notificationActivated, m_alerts,
            guarded(m_alerts, &AlertCommands::ShowResults));
    setAccessibleNames();
    // The first activation and each return from another window of the program run FormActivate.
    connect(new ActivationWatch(this), &ActivationWatch::activated, this, guarded(this, &TMainForm::FormActivate));
    FormCreate();
    Timer5min->start();
    ValutForm = new TValutForm(this);
}

TMainForm::~TMainForm() { delete LoadForm; }

// The caption's "&" marks the menu item's mnemonic; tool buttons and tool tips show the caption
// without it. The picture is the desktop theme's icon of that freedesktop name; the style's own icon stands
// in where no theme has it. The hint is the tool tip only: a status tip would hide the status
// panels while the mouse is over a button or a menu item.
static QAction *makeAction(QObject *owner, const char *name, const QString &caption, const QString &hint,
                           const QKeySequence &shortcut, const char *themeIcon, QStyle::StandardPixmap fallback)
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        a->setToolTip(hint);
    a->setShortcut(shortcut);
    a->setIcon(QIcon::fromTheme(QLatin1String(themeIcon), qApp->style()->standardIcon(fallback)));
    return a;
}

void TMainForm::createActions()
{
    aReload = makeAction(this, "aReload", QStringLiteral("&Загрузить курсы"),
                         QStringLiteral("Загрузить/обновить курсы с сервера"), Qt::Key_F5, "view-refresh",
                         QStyle::SP_BrowserReload);
    aShow = makeAction(this, "aShow", QStringLiteral("Показать лучшие курсы"),
                       QStringLiteral("Показать лучшие курсы обмена"), Qt::Key_F9, "view-sort-ascending",
                       QStyle::SP_FileDialogListView);
    aExit = makeAction(this, "aExit", QStringLiteral("&Выход"), QStringLiteral("Выход"),
                       QKeySequence(Qt::ALT | Qt::Key_F4), "application-exit", QStyle::SP_DialogCloseButton);
    aHelp = makeAction(this, "aHelp", QStringLiteral("&Справка"), QStringLiteral("Справка"), Qt::Key_F1, "help-browser",
                       QStyle::SP_DialogHelpButton);
    aSetup = makeAction(this, "aSetup", QStringLiteral("&Настройки"), QStringLiteral("Настройки"),
                        QKeySequence(Qt::CTRL | Qt::Key_P), "preferences-system", QStyle::SP_FileDialogDetailedView);
    aHome = makeAction(this, "aHome", QStringLiteral("&Посетить наш сайт в Интернете"),
                       QStringLiteral("Посетить наш сайт в Интернете"), QKeySequence(), "web-browser",
                       QStyle::SP_DirHomeIcon);
    aList = makeAction(this, "aList", QStringLiteral("&Список обменников"), QStringLiteral("Список обменных пунктов"),
                       QKeySequence(Qt::CTRL | Qt::Key_L), "x-office-address-book", QStyle::SP_FileDialogContentsView);
    aCalc = makeAction(this, "aCalc", QStringLiteral("&Калькулятор обмена"), QStringLiteral("Калькулятор обмена"),
                       QKeySequence(Qt::CTRL | Qt::Key_K), "accessories-calculator", QStyle::SP_ComputerIcon);
    aCalc->setCheckable(true);
    aAbout = makeAction(this, "aAbout", QStringLiteral("&О программе"), QStringLiteral("О программе"), QKeySequence(),
                        "help-about", QStyle::SP_MessageBoxInformation);
    aMinimize = makeAction(this, "aMinimize", QStringLiteral("Све&рнуть"), QString(), Qt::Key_Escape, "go-bottom",
                           QStyle::SP_TitleBarMinButton);
    aNotify = makeAction(this, "aNotify", QStringLiteral("&Оповещения"), QStringLiteral("Оповещения"),
                         QKeySequence(Qt::CTRL | Qt::Key_N), "appointment-soon", QStyle::SP_MessageBoxWarning);
    aNoUsedValutas = makeAction(this, "aNoUsedValutas", QStringLiteral("&Иcпользуемые валюты"),
                                QStringLiteral("Используемые валюты"), QKeySequence(Qt::CTRL | Qt::Key_U),
                                "preferences-desktop-locale", QStyle::SP_FileDialogNewFolder);
    aObr = makeAction(this, "aObr", QStringLiteral("Обратный обмен"), QStringLiteral("Обратный обмен"), QKeySequence(),
                      "object-flip-horizontal", QStyle::SP_ArrowBack);

    connect(aReload, &QAction::triggered, this, guarded(this, &TMainForm::aReloadExecute));
    connect(aShow, &QAction::triggered, this, guarded(this, &TMainForm::aShowExecute));
    connect(aExit, &QAction::triggered, this, guarded(this, &TMainForm::aExitExecute));
    connect(aCalc, &QAction::triggered, this, guarded(this, &TMainForm::aCalcExecute));
    connect(aObr, &QAction::triggered, this, guarded(this, &TMainForm::aObrExecute));
    connect(aList, &QAction::triggered, this, guarded(this, &TMainForm::aListExecute));
    connect(aNoUsedValutas, &QAction::triggered, this, guarded(this, &TMainForm::aNoUsedValutasExecute));
    connect(aSetup, &QAction::triggered, this, guarded(this, &TMainForm::aSetupExecute));
    connect(aAbout, &QAction::triggered, this, guarded(this, &TMainForm::aAboutExecute));
    connect(aHome, &QAction::triggered, this, guarded(this, &TMainForm::aHomeExecute));
    connect(aHelp, &QAction::triggered, this, guarded(this, &TMainForm::aHelpExecute));
    // F9 has no menu item and no button: the window itself carries the action.
    addAction(aShow);
}

void TMainForm::createControls()
{
    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("ClientArea"));
    m_central->installEventFilter(this);
    setCentralWidget(m_central);

    Label1 = new QLabel(QStringLiteral("Обмен"), m_central);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("на"), m_central);
    Label2->setObjectName(QStringLiteral("Label2"));

    auto makeCombo = [this](const char *name) {
        auto *combo = new ValutaCombo(m_central);
        combo->setObjectName(QLatin1String(name));
        combo->resize(177, 22);
        return combo;
    };
    ComboValuta1 = makeCombo("ComboValuta1");
    ComboValuta2 = makeCombo("ComboValuta2");
    connect(ComboValuta1, &ValutaCombo::dropDown, this, guarded(this, &TMainForm::ComboValuta1DropDown));
    connect(ComboValuta2, &ValutaCombo::dropDown, this, guarded(this, &TMainForm::ComboValuta2DropDown));
    // Only the user's choices raise the change: the program's selections never do.
    connect(ComboValuta1, &QComboBox::activated, this, guarded(this, &TMainForm::ComboValuta1Change));
    connect(ComboValuta2, &QComboBox::activated, this, guarded(this, &TMainForm::ComboValuta1Change));

    auto makeEdit = [this](const char *name) {
        auto *edit = new QLineEdit(m_central);
        edit->setObjectName(QLatin1String(name));
        edit->resize(77, 22);
        edit->hide();
        InstallCalcKeyFilter(edit);
        return edit;
    };
    editCalc1 = makeEdit("editCalc1");
    editcalc2 = makeEdit("editcalc2");
    connect(editCalc1, &QLineEdit::textChanged, this, guarded(this, &TMainForm::editCalc1Change));
    connect(editcalc2, &QLineEdit::textChanged, this, guarded(this, &TMainForm::editcalc2Change));

    btnObr = new QToolButton(m_central);
    btnObr->setObjectName(QStringLiteral("btnObr"));
    btnObr->setDefaultAction(aObr);
    btnObr->setAutoRaise(true);
    btnObr->resize(33, 33);
    btnObr->setIconSize(QSize(22, 22));

    image_banner = new QLabel(m_central);
    image_banner->setObjectName(QStringLiteral("image_banner"));
    image_banner->resize(88, 31);
    image_banner->setAlignment(Qt::AlignCenter);
    image_banner->setScaledContents(true);

    lv = new QTableWidget(0, 5, m_central);
    lv->setObjectName(QStringLiteral("lv"));
    lv->setHorizontalHeaderLabels({QStringLiteral("Обменный пункт"), QStringLiteral("Отдаете"),
                                   QStringLiteral("Получаете"), QStringLiteral("Резерв"), QStringLiteral("BL")});
    lv->horizontalHeaderItem(3)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lv->horizontalHeaderItem(4)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setUpRowList(lv, {170, 170, 175, 175, 54}, 6, true);
    connect(lv->horizontalHeader(), &QHeaderView::sectionClicked, this, guarded(this, &TMainForm::lvColumnClick));
    connect(lv, &QAbstractItemView::clicked, this, guarded([this] {
                // One activation opens the site once: the second click of a double-click is not one.
                if (std::exchange(m_secondClickOfDouble, false))
                    return;
                lvClick();
            }));
    lv->installEventFilter(this);
    lv->viewport()->installEventFilter(this);

    setTabOrder(ComboValuta1, ComboValuta2);
    setTabOrder(ComboValuta2, editCalc1);
    setTabOrder(editCalc1, editcalc2);
    layoutControls();
}

void TMainForm::createMenusAndToolBar()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu"));
    menuFile = menuBar()->addMenu(QStringLiteral("&Файл"));
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuFile->addActions({aReload, aSetup, aList, aCalc, aNotify, aNoUsedValutas});
    menuFile->addActions(m_history->actions());
    menuFile->addSeparator();
    menuFile->addActions({aMinimize, aExit});
    menuHelp = menuBar()->addMenu(QStringLiteral("&Помощь"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuHelp->addActions({aHome, aAbout, aHelp});
    // Hints show as tool tips, in the menus too.
    menuFile->setToolTipsVisible(true);
    menuHelp->setToolTipsVisible(true);

    // The title is what the tool bar's context menu and a screen reader say.
    ToolBar1 = addToolBar(QStringLiteral("Панель инструментов"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(28, 28));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->addActions({aReload, aSetup, aList, aCalc, aNotify, aNoUsedValutas});
    ToolBar1->addActions(m_history->actions());
    ToolBar1->addSeparator();
    ToolBar1->addActions({aHome, aAbout, aHelp, aMinimize, aExit});
    for (QAction *a : ToolBar1->actions())
        if (QWidget *button = ToolBar1->widgetForAction(a); button && !a->isSeparator())
            button->setFixedSize(39, 38);
    // The command has no hint, so its button shows none.
    ToolBar1->widgetForAction(aMinimize)->installEventFilter(this);
}

void TMainForm::setAccessibleNames()
{
    Label1->setBuddy(ComboValuta1);
    Label2->setBuddy(ComboValuta2);
    ComboValuta1->setAccessibleName(QStringLiteral("Обмен"));
    ComboValuta1->setAccessibleDescription(QStringLiteral("Валюта, которую вы отдаете"));
    ComboValuta2->setAccessibleName(QStringLiteral("на"));
    ComboValuta2->setAccessibleDescription(QStringLiteral("Валюта, которую вы получаете"));
    editCalc1->setAccessibleName(QStringLiteral("Сумма, которую вы отдаете"));
    editcalc2->setAccessibleName(QStringLiteral("Сумма, которую вы получаете"));
    lv->setAccessibleName(QStringLiteral("Лучшие курсы обмена"));
    image_banner->setAccessibleName(QStringLiteral("Баннер"));
    image_banner->setAccessibleDescription(QStringLiteral("Щелчок открывает наш сайт в Интернете"));
    btnObr->setAccessibleName(QStringLiteral("Обратный обмен"));
}

void TMainForm::createStatusBar()
{
    const QString texts[] = {QStringLiteral("База курсов не загружена"), QStringLiteral("Курсов обмена: 0"),
                             QStringLiteral("Средний курс: 0"), QStringLiteral("Сумма резервов: 0")};
    const int widths[] = {270, 120, 150, 50};
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("Status"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 4; ++i) {
        // The designed widths, grown when a text needs more (a large database's count, a long
        // reserve sum) and shrunk, with the text cut, when the window is too narrow for all
        // four.
        auto *panel = new StatusPanel(texts[i], widths[i], bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The row count and the average are short: the date and the reserve sum give way.
        panel->setKeepsWholeText(i == 1 || i == 2);
        // No stretch factors: a factor would make the layout shrink the other panels first.
        // The last panel takes a share of any room to spare instead.
        if (i == 3)
            panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(panel);
        StatusPanels[i] = panel;
    }
}

void TMainForm::applySelectorRow(bool calculatorOn)
{
    const SelectorRowLayout row = selectorRowFor(calculatorOn);
    editCalc1->move(row.editCalc1, 52 - RowShift);
    ComboValuta1->move(row.ComboValuta1, 52 - RowShift);
    Label2->move(row.Label2, 56 - RowShift);
    editcalc2->move(row.editcalc2, 52 - RowShift);
    ComboValuta2->move(row.ComboValuta2, 52 - RowShift);
    btnObr->move(row.btnObr, 48 - RowShift);
    editCalc1->setVisible(row.editsVisible);
    editcalc2->setVisible(row.editsVisible);
    m_calcRowApplied = true;
    layoutControls();
}

void TMainForm::layoutControls()
{
    if (!m_calcRowApplied) {
        // The designed row, until the calculator is first switched.
        Label1->move(12, 56 - RowShift);
        ComboValuta1->move(64, 52 - RowShift);
        Label2->move(247, 56 - RowShift);
        ComboValuta2->move(268, 52 - RowShift);
        btnObr->move(448, 48 - RowShift);
        editCalc1->move(64, 52 - RowShift);
        editcalc2->move(352, 52 - RowShift);
    }
    const int w = m_central->width();
    const int h = m_central->height();
    // At the right edge, but never over the selector row: a narrow window cuts the banner instead.
    image_banner->move(std::max(w - 88 - 8, btnObr->geometry().right() + 1 + 8), 48 - RowShift);
    lv->setGeometry(4, TableTop, std::max(0, w - 8), std::max(0, h - TableTop - 4));
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layoutControls();
}

// ---- Lifecycle ---------------------------------------------------------------------------

void TMainForm::FormCreate()
{
    LoadSettings(settings, settingsFilePath(), -1, -1);
    Timer_show_bannerTimer();
    KeepSelection = false;
    LoadOnActivate = true;
}

void TMainForm::FormActivate()
{
    applicationTitle() = MainTitle;
    setWindowTitle(MainTitle);
    // The first-run questions come once, at the first activation: asked at every activation,
    // they would come back after every download, whose progress window hands the activation
    // back.
    const bool first = !std::exchange(m_formActivated, true);
    if (first && settings.run_count == 0) {
        settings.refresh5 = AskYesNo(QStringLiteral("Включить загрузку курсов каждые 5 минут?"));
        SaveSettings();
    }
    // Reports that an earlier session left unclosed come first, whether or not the rates load.
    if (first)
        m_alerts->showKeptZayReports();
    KeepSelection = false;
    Reload(LoadOnActivate, first ? ReloadFrom::FirstActivation : ReloadFrom::Activation);
    if (first)
        m_history->windowReady();
    if (!db.Valutas.isEmpty()) {
        ComboValuta1DropDown();
        ComboValuta2DropDown();
    }
    image_banner->setVisible(settings.show_banner);
}

bool TMainForm::SaveSettings(QString *error)
{
    return ::SaveSettings(settings, settingsFilePath(), ComboValuta1->currentIndex(), ComboValuta2->currentIndex(),
                          error);
}

void TMainForm::FormClose()
{
    m_closed = true;
    // Whatever runs stops now: the transfer, the unpack, the parse, the banner; and no archive
    // of this run stays for the next one.
    m_rates->close();
    m_reloading = false;
    m_banner->Abandon();
    SaveSettings();
    if (LoadForm) {
        LoadForm->hide();
        LoadForm->deleteLater();
    }
    m_alerts->AbandonPost();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    const bool inTray = m_desktop->inTray();
    runHandler([this] { FormClose(); });
    event->accept();
    m_desktop->RzTrayIcon1RestoreApp();
    // Closed from the tray menu: the window was hidden, so closing it ends no last window.
    if (inTray)
        QCoreApplication::quit();
}

void TMainForm::aReloadExecute() { Reload(true); }

void TMainForm::aExitExecute() { close(); }

void TMainForm::Timer5minTimer()
{
    if (!settings.refresh5)
        return;
    KeepSelection = true;
    Reload(true, ReloadFrom::Timer);
    KeepSelection = false;
}

// ---- Banner ----------------------------------------------------------------------------

void TMainForm::Timer_show_bannerTimer() { m_banner->Timer_show_bannerTimer(); }

int TMainForm::lastBanner() const { return m_banner->lastBanner(); }

void TMainForm::Reload(bool download, ReloadFrom from)
{
    // The reload runs on while the window answers, so a timer tick, F5 or an activation can ask
    // for another one meanwhile: that request does nothing.
    if (m_reloading)
        return;
    m_reloading = true;
    auto notStarted = qScopeGuard([this] { m_reloading = false; });

    if (from == ReloadFrom::FirstActivation && settings.run_count == 0 &&
        AskYesNo(QStringLiteral("Загрузить курсы из Интернет?")))
        download = true;
    if (m_closed)
        return;
    const Deployment &deployment = deploymentValues();
    ReloadOrder order;
    order.download = download;
    order.serverBaseUrl = deployment.ServerBaseUrl;
    order.password = deployment.ArchivePassword;
    order.priority = ParsePriority::GiveWay;
    if (download) {
        if (LoadForm)
            LoadForm->deleteLater();
        // A top-level window with no parent: once hidden, a child window can keep the keyboard
        // focus from the main window (the offscreen platform does).
        LoadForm = new TLoadForm;
        LoadOnActivate = false;
        connect(LoadForm, &TLoadForm::cancelRequested, m_rates, &RatesService::cancelTransfer);
        LoadForm->show();
    }
    // As the program always did before a download the user asked for; a download of its own
    // accord must not destroy what the user copied meanwhile.
    m_clearClipboard = from != ReloadFrom::Timer;
    m_rates->start(order);
    notStarted.dismiss();
}

void TMainForm::transferStarting(qint64 size)
{
    if (QClipboard *board = QGuiApplication::clipboard(); board && m_clearClipboard)
        board->clear();
    m_progressShift = size > std::numeric_limits<int>::max() ? 10 : 0;
    if (LoadForm)
        LoadForm->setProgressRange(int(size >> m_progressShift));
}

void TMainForm::transferProgress(qint64 received, qint64)
{
    if (LoadForm)
        LoadForm->setProgress(received >> m_progressShift);
}

void TMainForm::transferEnded()
{
    if (LoadForm)
        LoadForm->hide();
}

void TMainForm::reloadFinished(const ReloadResult &result)
{
    m_banner->ReloadFinished(result.download.kind);
    const auto done = qScopeGuard([this] {
        m_reloading = false;
        m_banner->ReloadEnded(!m_closed);
    });
    if (m_closed)
        return;
    if (const QString message = downloadMessage(result.download); !message.isEmpty())
        ShowInfo(message);
    if (m_closed)
        return;
    if (result.outcome == ReloadResult::DataError) {
        showError(result.error);
        return;
    }
    if (result.outcome != ReloadResult::Loaded)
        return;
    QElapsedTimer clock;
    clock.start();
    // The service has put the new database in; the split follows the setting as it is now, which
    // the settings or the used-currencies window may have changed while the files were parsed.
    m_rates->setUnusedValutas(settings.no_used_valutas);
    // From the first database on, numbers are written and read with "."; set here, on the
    // window's thread, because the parse itself touches nothing process-wide.
    setDecimalSeparator(u'.');
    KeepSelection = true;
    LoadValutasMenu();
    KeepSelection = false;
    StatusPanels[0]->setText(result.status0);
    // The requests against the new offers: this may move the selectors to a met pair.
    m_alerts->Zay_exec();
    aShowExecute();
    m_history->Reloaded(db, result.date);
    m_lastReloadTimes = result.times;
    m_lastReloadTimes.apply = clock.nsecsElapsed();
}

void TMainForm::showDatabase(RatesDb database)
{
    m_rates->putDatabase(std::move(database));
    LoadValutasMenu();
    aShowExecute();
}

// ---- Best-rates table --------------------------------------------------------------------

TableFilter TMainForm::filter() const
{
    return {settings.reservechecked, settings.reserve, settings.filtrblchecked, settings.digits};
}

void TMainForm::fillTable(const QVector<BestRow> &rows)
{
    lv->setUpdatesEnabled(false);
    lv->clearContents();
    lv->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(rows[r].texts[c]);
            if (c >= 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            lv->setItem(r, c, item);
        }
    }
    lv->setUpdatesEnabled(true);
}

void TMainForm::aShowExecute()
{
    const CalcState calc{aCalc->isChecked(), editCalc1->text(), editcalc2->text()};
    const BestTable table =
        buildBestTable(db, ComboValuta1->selectedText(), ComboValuta2->selectedText(), filter(), calc);
    btnObr->setEnabled(table.btnObrEnabled);
    fillTable(table.rows);
    StatusPanels[1]->setText(table.status1);
    StatusPanels[2]->setText(table.status2);
    StatusPanels[3]->setText(table.status3);
    if (!table.pairFound)
        return;
    if (lv->isVisibleTo(this) && lv->isEnabled()) {
        const bool typing = editCalc1->hasFocus() || editcalc2->hasFocus();
        if (!aCalc->isChecked() || !typing)
            lv->setFocus();
    }
    ComboValuta1DropDown();
    ComboValuta2DropDown();
}

// ---- Selectors ---------------------------------------------------------------------------

void TMainForm::LoadValutasMenu()
{
    const bool firstFill = ComboValuta1->count() == 0 && ComboValuta2->count() == 0;
    if (settings.valuta1itemindex == 0 && settings.valuta2itemindex == 0) {
        if (ComboValuta1->currentIndex() < 0)
            ComboValuta1->setCurrentIndex(0);
        settings.valuta1itemindex = std::max(0, ComboValuta1->currentIndex());
        if (ComboValuta2->currentIndex() < 0)
            ComboValuta2->setCurrentIndex(0);
        settings.valuta2itemindex = std::max(0, ComboValuta2->currentIndex());
    } else if (ComboValuta1->count() > 0 || ComboValuta2->count() > 0) {
        settings.valuta1itemindex = ComboValuta1->currentIndex();
        settings.valuta2itemindex = ComboValuta2->currentIndex();
    }
    // Otherwise this is the first fill since start-up: the stored pair is what to restore.

    m_itemNames.clear();
    for (const TRecValutas &v : db.UsedValutas)
        m_itemNames << v.name;
    for (ValutaCombo *combo : {ComboValuta1, ComboValuta2}) {
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(m_itemNames);
    }

    if (KeepSelection) {
        ComboValuta1->setCurrentIndex(settings.valuta1itemindex < ComboValuta1->count() ? settings.valuta1itemindex
                                                                                        : -1);
        ComboValuta2->setCurrentIndex(settings.valuta2itemindex < ComboValuta2->count() ? settings.valuta2itemindex
                                                                                        : -1);
    } else {
        ComboValuta1->setCurrentIndex(0 < ComboValuta1->count() ? 0 : -1);
        ComboValuta2->setCurrentIndex(1 < ComboValuta2->count() ? 1 : -1);
    }
    if (ComboValuta1->currentIndex() < 0 && ComboValuta1->count() > 0)
        ComboValuta1->setCurrentIndex(0);
    if (ComboValuta2->currentIndex() < 0 && ComboValuta2->count() > 1)
        ComboValuta2->setCurrentIndex(1);
    if (firstFill && KeepSelection && settings.run_count == 0)
        startOnAPairWithOffers();
}

// A first run has no stored pair, and the first currency against itself shows nothing: the
// first pair in the lists' order that has offers is shown instead.
void TMainForm::startOnAPairWithOffers()
{
    const int given = ComboValuta1->currentIndex();
    const int received = ComboValuta2->currentIndex();
    if (given >= 0 && received >= 0 && given != received &&
        marksForReceived(db, m_itemNames[given], m_itemNames, filter()).value(received))
        return;
    for (int i = 0; i < m_itemNames.size(); ++i) {
        const QVector<bool> marks = marksForReceived(db, m_itemNames[i], m_itemNames, filter());
        for (int j = 0; j < marks.size(); ++j) {
            if (j != i && marks[j]) {
                ComboValuta1->setCurrentIndex(i);
                ComboValuta2->setCurrentIndex(j);
                return;
            }
        }
    }
}

void TMainForm::ComboValuta1DropDown()
{
    if (db.Valutas.isEmpty())
        return;
    ComboValuta2->setMarks(marksForReceived(db, ComboValuta1->selectedText(), m_itemNames, filter()));
}

void TMainForm::ComboValuta2DropDown()
{
    if (db.Valutas.isEmpty())
        return;
    ComboValuta1->setMarks(marksForGiven(db, ComboValuta2->selectedText(), m_itemNames, filter()));
}

void TMainForm::ComboValuta1Change() { aShowExecute(); }

void TMainForm::aObrExecute()
{
    const QString t1 = ComboValuta1->selectedText();
    const QString t2 = ComboValuta2->selectedText();
    ComboValuta1->setCurrentIndex(ComboValuta1->findText(t2, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ComboValuta2->setCurrentIndex(ComboValuta2->findText(t1, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // An amount follows its currency.
    const QString a1 = editCalc1->text();
    const QString a2 = editcalc2->text();
    editCalc1->setText(a2);
    editcalc2->setText(a1);
    aShowExecute();
}

void TMainForm::FormMouseDown()
{
    if (ComboValuta1->hasFocus() || ComboValuta2->hasFocus())
        lv->setFocus();
}

// ---- Ordering and row actions ------------------------------------------------------------

void TMainForm::lvColumnClick(int column)
{
    SortDirection = -SortDirection;
    std::vector<std::array<QString, 5>> rows(size_t(lv->rowCount()));
    for (int r = 0; r < lv->rowCount(); ++r)
        for (int c = 0; c < 5; ++c)
            rows[size_t(r)][size_t(c)] = lv->item(r, c) ? lv->item(r, c)->text() : QString();
    const int direction = SortDirection;
    std::stable_sort(rows.begin(), rows.end(), [column, direction](const auto &a, const auto &b) {
        return compareRowTexts(column, a[size_t(column)], b[size_t(column)], direction) < 0;
    });
    QVector<BestRow> sorted;
    for (const auto &texts : rows)
        sorted.push_back(BestRow{texts});
    fillTable(sorted);
}

void TMainForm::lvClick()
{
    if (openSelectedRowSite(lv, 0, &db))
        aShowExecute();
}

void TMainForm::lvResize()
{
    const std::array<int, 5> widths = ColumnWidths(lv->width());
    for (int c = 0; c < 5; ++c)
        lv->setColumnWidth(c, widths[size_t(c)]);
}

// ---- Calculator --------------------------------------------------------------------------

void TMainForm::aCalcExecute()
{
    // The action has already turned its checked state over.
    applySelectorRow(aCalc->isChecked());
    aShowExecute();
}

void TMainForm::editCalc1Change()
{
    if (!editCalc1->text().isEmpty())
        editcalc2->clear();
    aShowExecute();
}

void TMainForm::editcalc2Change()
{
    if (!editcalc2->text().isEmpty())
        editCalc1->clear();
    aShowExecute();
}

// ---- Events ------------------------------------------------------------------------------

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // A key or a click runs a command: each is a handler of its own.
    bool eaten = false;
    runHandler([&] { eaten = filterEvent(watched, event); });
    return eaten || QMainWindow::eventFilter(watched, event);
}

bool TMainForm::filterEvent(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == lv) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                lvClick();
                return true;
            }
        }
        break;
    case QEvent::Resize:
        if (watched == lv)
            lvResize();
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_central)
            FormMouseDown();
        else if (watched == lv->viewport())
            m_secondClickOfDouble = false;
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == lv->viewport())
            m_secondClickOfDouble = true;
        break;
    case QEvent::ToolTip:
        if (watched == ToolBar1->widgetForAction(aMinimize))
            return true;
        break;
    default:
        break;
    }
    return false;
}

// ---- Auxiliary windows -------------------------------------------------------------------

void TMainForm::aListExecute()
{
    TListForm form(
        db, [this](unsigned char mode) { m_rates->reorderObmenniks(mode); }, settings.filtrblchecked, ListSortMode,
        this);
    form.exec();
    ListSortMode = form.sortMode();
}

void TMainForm::aNoUsedValutasExecute()
{
    ValutForm->Fill(db.UsedValutas, db.NoUsedValutas);
    // Saved while the window is open: a failed save keeps the setting and the window as they were.
    ValutForm->setCommit([this] {
        return CommitSettings(
            settings,
            [this](Settings &s) {
                s.no_used_valutas =
                    noUsedValutasAfterChoice(s.no_used_valutas, ValutForm->listedIds(), ValutForm->unusedIds());
            },
            [this](QString *error) { return SaveSettings(error); });
    });
    if (ValutForm->exec() != QDialog::Accepted)
        return;
    m_rates->setUnusedValutas(settings.no_used_valutas);
    KeepSelection = false;
    LoadValutasMenu();
    // The selectors moved to the first two used currencies: the table follows them.
    aShowExecute();
}

void TMainForm::aSetupExecute()
{
    TSetupForm form(this);
    form.Load(settings);
    // Saved while the dialog is still open: a save that fails leaves the settings as they were
    // and the dialog open with every edit, instead of a change that is gone at the next start.
    form.setCommit([this](const SetupValues &values) {
        return CommitSettings(
            settings, [&values](Settings &s) { applySetupValues(values, s); },
            [this](QString *error) { return SaveSettings(error); });
    });
    if (form.exec() != QDialog::Accepted)
        return;
    Timer_show_bannerTimer();
    aShowExecute();
}

void TMainForm::aAboutExecute()
{
    const Deployment &deployment = deploymentValues();
    TAboutForm form(this);
    form.showLinks(deployment.HomePageUrl, deployment.ContactEmail, deployment.DeveloperSiteUrl);
    form.exec();
}

void TMainForm::aHomeExecute() { ShellOpen(deploymentValues().HomePageUrl); }

void TMainForm::aHelpExecute()
{
    const QString path = findHelpFile();
    // Handed to the desktop, the PDF would go nowhere without a viewer: the same text is shown
    // in a window of the program's own then.
    if (!path.isEmpty() && pdfViewerHandler()()) {
        ShellOpen(path);
        return;
    }
    if (const QString text = findHelpText(); !text.isEmpty()) {
        THelpForm form(text, this);
        form.exec();
        return;
    }
    if (!path.isEmpty()) {
        ShellOpen(path);
        return;
    }
    ShowInfo(QStringLiteral("Файл справки help.pdf не найден:\r") +
             QDir(helpFileDirs().value(0)).filePath(QStringLiteral("help.pdf")));
}

// ---- Tray --------------------------------------------------------------------------------

void TMainForm::bringToFront() { m_desktop->bringToFront(); }
