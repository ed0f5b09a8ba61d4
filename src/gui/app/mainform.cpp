#include "mainform.h"

#include "app/alertcommands.h"
#include "app/bannercommands.h"
#include "app/historycommands.h"
#include "app/watchcommands.h"
#include "app/rulescommands.h"
#include "app/routescommands.h"
#include "app/zaylistcommands.h"
#include "app/desktopintegration.h"
#include "app/desktopnotify.h"
#include "app/application.h"
#include "app/statuspanel.h"
#include "app/activationwatch.h"
#include "app/mainlayout.h"
#include "app/mnemonictwins.h"
#include "app/settingscommit.h"
#include "app/selectorcommands.h"
#include "app/sortcommands.h"
#include "app/calccommands.h"
#include "app/reloadcommands.h"
#include "app/tablecommands.h"
#include "app/windowmemory.h"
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
#include "util/helpfile.h"
#include "app/ui.h"
#include "dialogs/aboutform.h"
#include "dialogs/helpform.h"
#include "net/formpost.h"
#include "net/network.h"
#include "ratesdb/ratesservice.h"
#include "dialogs/listform.h"
#include "dialogs/setupform.h"
#include "dialogs/valutform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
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
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tarvex Monitor - лучшие курсы валют"));
    resize(791, 586);
    setFont(QFont(QStringLiteral("Verdana"), 9));

    createActions();
    createControls();
    m_history = new HistoryCommands(this, ComboValuta1, ComboValuta2, &settings);
    m_watch =
        new WatchCommands(this, &db, m_history->recorder(), ComboValuta1, ComboValuta2, [this] { return filter(); });
    connect(m_watch, &WatchCommands::pairShown, this, guarded(this, &TMainForm::aShowExecute));
    m_rules = new RulesCommands(this, m_history->recorder(), m_watch, ComboValuta1, ComboValuta2);
    m_routes = new RoutesCommands(this, &db, ComboValuta1, ComboValuta2, aCalc, editCalc1, editcalc2,
                                  [this] { return filter(); });
    m_table = new TableCommands(this, lv, db, [this] { return currentBestTable(); });
    m_zayList = new ZayListCommands(this, &db, aNotify);
    createMenusAndToolBar();
    createStatusBar();
    // Wider than designed where this platform's font needs it for the status bar's texts.
    resize(std::max(width(), statusBar()->sizeHint().width()), height());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centred, but on a screen narrower than the window its title bar stays in reach.
        const QRect area = screen->availableGeometry();
        const QPoint centred = area.center() - rect().center();
        move(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
    }

    Timer5min = new QTimer(this);
    Timer5min->setObjectName(QStringLiteral("Timer5min"));
    Timer5min->setInterval(300000);
    connect(Timer5min, &QTimer::timeout, this, guarded(this, &TMainForm::Timer5minTimer));
    m_banner = new BannerCommands(
        image_banner, *m_network, &settings, [this] { return m_reload->reloading(); }, this);
    m_reload = new ReloadCommands(m_rates, m_banner, &settings, this);
    connect(m_reload, &ReloadCommands::loaded, this, guarded(this, &TMainForm::showReloaded));
    connect(m_reload, &ReloadCommands::databasePut, this, guarded([this] {
                m_selectors->LoadValutasMenu(false);
                aShowExecute();
            }));
    m_desktop = new DesktopIntegration(
        this, aMinimize, {{aReload, aSetup, aList, aCalc, aNotify}, {aHome, aAbout, aHelp}, {aMinimize, aExit}});
    // The timer's reloads and their recordings tell what went wrong here, not in a box; the
    // tray's tool tip holds both.
    const auto quietFailure = [this](const QString &text) {
        if (!text.isEmpty())
            StatusPanels[0]->setText(text);
        QStringList problems{m_reload->quietFailure(), m_history->quietFailure()};
        problems.removeAll(QString());
        m_desktop->setTrayProblem(problems.join(u'\n'));
    };
    connect(m_reload, &ReloadCommands::quietFailureChanged, this, guarded(quietFailure));
    connect(m_history, &HistoryCommands::quietFailureChanged, this, guarded(quietFailure));

    m_alerts =
        new AlertCommands(this, &db, &settings, ComboValuta1, ComboValuta2, aNotify, *m_network, m_desktop->notifier());
    connect(m_alerts, &AlertCommands::selectionMoved, this, guarded(this, &TMainForm::aShowExecute));
    // A click on a notification brings up the results window it announced, over the main window
    // even when that was in the tray.
    connect(m_history, &HistoryCommands::rulesFired, this,
            guarded([this](const QVector<RuleFiring> &firings, const QVector<RateRule> &rules) {
                if (settings.desktop_notifications)
                    notifyRuleFirings(*m_desktop->notifier(), firings, rules);
            }));
    m_rules->setNotifier(m_desktop->notifier());
    connect(m_desktop, &DesktopIntegration::notificationActivated, this, guarded([this] {
                m_desktop->bringToFront();
                m_alerts->ShowResults();
            }));
    setAccessibleNames();
    // The first activation and each return from another window of the program run FormActivate.
    connect(new ActivationWatch(this), &ActivationWatch::activated, this, guarded(this, &TMainForm::FormActivate));
    FormCreate();
    m_memory = new WindowMemory(this, lv, m_sort);
    m_memory->restore(settings);
    new MnemonicTwins(this);
    Timer5min->start();
    ValutForm = new TValutForm(this);
}

TMainForm::~TMainForm() = default;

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
    aNoUsedValutas = makeAction(this, "aNoUsedValutas", QStringLiteral("&Используемые валюты"),
                                QStringLiteral("Используемые валюты"), QKeySequence(Qt::CTRL | Qt::Key_U),
                                "preferences-desktop-locale", QStyle::SP_FileDialogNewFolder);
    aObr = makeAction(this, "aObr", QStringLiteral("Обратный обмен"), QStringLiteral("Обратный обмен"),
                      QKeySequence(Qt::CTRL | Qt::Key_B), "object-flip-horizontal", QStyle::SP_ArrowBack);
    // The button is the command's only place: its tool tip is where the key can be learnt.
    aObr->setToolTip(aObr->toolTip() +
                     QStringLiteral(" (%1)").arg(aObr->shortcut().toString(QKeySequence::NativeText)));

    connect(aReload, &QAction::triggered, this, guarded(this, &TMainForm::aReloadExecute));
    connect(aShow, &QAction::triggered, this, guarded(this, &TMainForm::aShowExecute));
    connect(aExit, &QAction::triggered, this, guarded(this, &TMainForm::aExitExecute));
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

    // The mnemonics reach the selectors, the labels' buddies.
    Label1 = new QLabel(QStringLiteral("&Обмен"), m_central);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("&на"), m_central);
    Label2->setObjectName(QStringLiteral("Label2"));

    auto makeCombo = [this](const char *name) {
        auto *combo = new ValutaCombo(m_central);
        combo->setObjectName(QLatin1String(name));
        combo->resize(177, 22);
        return combo;
    };
    ComboValuta1 = makeCombo("ComboValuta1");
    ComboValuta2 = makeCombo("ComboValuta2");
    m_selectors = new SelectorCommands(
        ComboValuta1, ComboValuta2, &db, &settings, [this] { return filter(); }, this);
    connect(m_selectors, &SelectorCommands::changed, this, guarded(this, &TMainForm::aShowExecute));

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
    m_calc = new CalcCommands(aCalc, editCalc1, editcalc2, this);
    connect(m_calc, &CalcCommands::switched, this, guarded([this](bool on) {
                applySelectorRow(on);
                aShowExecute();
            }));
    connect(m_calc, &CalcCommands::changed, this, guarded(this, &TMainForm::aShowExecute));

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
    m_sort = new SortCommands(lv, this);
    connect(lv, &QAbstractItemView::clicked, this, guarded([this] {
                // One activation opens the site once: the second click of a double-click is not one.
                if (std::exchange(m_secondClickOfDouble, false))
                    return;
                lvClick();
            }));
    lv->installEventFilter(this);
    lv->viewport()->installEventFilter(this);

    // Left to right as the row shows them (a hidden field is passed over), then the table.
    setTabOrder(editCalc1, ComboValuta1);
    setTabOrder(ComboValuta1, editcalc2);
    setTabOrder(editcalc2, ComboValuta2);
    setTabOrder(ComboValuta2, btnObr);
    setTabOrder(btnObr, lv);
    layoutControls();
}

void TMainForm::createMenusAndToolBar()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu"));
    menuFile = menuBar()->addMenu(QStringLiteral("&Файл"));
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuFile->addActions({aReload, aSetup, aList, aCalc, aNotify, aNoUsedValutas});
    menuFile->insertAction(aNoUsedValutas, m_zayList->action());
    menuFile->addActions(m_history->actions());
    menuFile->addAction(m_watch->action());
    menuFile->addActions(m_rules->actions());
    menuFile->addActions(m_routes->actions());
    menuFile->addAction(m_table->saveAction());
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
    ToolBar1->addActions(m_routes->actions());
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
    const QStringList widest = widestStatusTexts();
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("Status"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 4; ++i) {
        // The designed widths, grown when a text needs more (a large database's count, a long
        // reserve sum) and shrunk, with the text cut, when the window is too narrow for all
        // four.
        auto *panel = new StatusPanel(texts[i], widths[i], bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setWidestText(widest[i]);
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
    m_reload->Reload(m_reload->loadOnActivate(),
                     first ? ReloadCommands::ReloadFrom::FirstActivation : ReloadCommands::ReloadFrom::Activation);
    if (first)
        m_history->windowReady();
    if (!db.Valutas.isEmpty())
        m_selectors->refreshMarks();
    image_banner->setVisible(settings.show_banner);
}

bool TMainForm::SaveSettings(QString *error)
{
    m_memory->keep(settings);
    return ::SaveSettings(settings, settingsFilePath(), ComboValuta1->currentIndex(), ComboValuta2->currentIndex(),
                          error);
}

void TMainForm::FormClose()
{
    // Whatever runs stops now: the reload and the banner.
    m_reload->close();
    m_banner->Abandon();
    SaveSettings();
    m_alerts->AbandonPost();
    m_alerts->keepReportsForNextStart();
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

void TMainForm::aReloadExecute() { m_reload->Reload(true); }

void TMainForm::aExitExecute() { close(); }

void TMainForm::Timer5minTimer()
{
    if (!settings.refresh5)
        return;
    m_reload->Reload(true, ReloadCommands::ReloadFrom::Timer);
}

// ---- Banner ----------------------------------------------------------------------------

void TMainForm::Timer_show_bannerTimer() { m_banner->Timer_show_bannerTimer(); }

int TMainForm::lastBanner() const { return m_banner->lastBanner(); }

// The reload's new database, shown in the selectors, the status, the alerts, the table and the
// history, in that order.
void TMainForm::showReloaded(const ReloadResult &result)
{
    m_selectors->LoadValutasMenu(true);
    // Rates from an older archive after a failed download: the failure stays in view.
    StatusPanels[0]->setText(m_reload->quietFailure().isEmpty() ? result.status0 : m_reload->quietFailure());
    // The requests against the new offers: this may move the selectors to a met pair. Rates kept
    // from an earlier run were checked then; old rates must not meet a request made since.
    if (!result.stale)
        m_alerts->Zay_exec();
    aShowExecute();
    // The first rates of a run come up in the order the last run left them in.
    m_sort->restoreOrder();
    m_history->Reloaded(db, result.date, m_reload->reloadFrom() == ReloadCommands::ReloadFrom::Timer);
}

void TMainForm::showDatabase(RatesDb database) { m_reload->showDatabase(std::move(database)); }

bool TMainForm::reloading() const { return m_reload->reloading(); }

const TLoadForm *TMainForm::progressWindow() const { return m_reload->progressWindow(); }

const ReloadTimes &TMainForm::lastReloadTimes() const { return m_reload->lastReloadTimes(); }

int TMainForm::sortDirection() const { return m_sort->sortDirection(); }

// ---- Best-rates table --------------------------------------------------------------------

TableFilter TMainForm::filter() const
{
    return {settings.reservechecked, settings.reserve, settings.filtrblchecked, settings.digits};
}

BestTable TMainForm::currentBestTable() const
{
    return buildBestTable(db, ComboValuta1->selectedText(), ComboValuta2->selectedText(), filter(), m_calc->state());
}

void TMainForm::aShowExecute()
{
    const BestTable table = currentBestTable();
    btnObr->setEnabled(table.btnObrEnabled);
    m_sort->showRows(table.rows);
    StatusPanels[1]->setText(table.status1);
    StatusPanels[2]->setText(table.status2);
    StatusPanels[3]->setText(table.status3);
    m_routes->tableShown();
    if (!table.pairFound)
        return;
    m_desktop->setTrayToolTip(trayToolTipText(ComboValuta1->selectedText(), ComboValuta2->selectedText(), table));
    if (lv->isVisibleTo(this) && lv->isEnabled()) {
        if (!aCalc->isChecked() || !m_calc->typing())
            lv->setFocus();
    }
    m_selectors->refreshMarks();
}

// ---- Selectors ---------------------------------------------------------------------------

void TMainForm::aObrExecute()
{
    m_selectors->reverse();
    m_calc->swapAmounts();
    aShowExecute();
}

void TMainForm::FormMouseDown()
{
    if (ComboValuta1->hasFocus() || ComboValuta2->hasFocus())
        lv->setFocus();
}

// ---- Ordering and row actions ------------------------------------------------------------

void TMainForm::lvClick()
{
    if (openSelectedRowSite(lv, 0, &db))
        aShowExecute();
}

void TMainForm::lvResize()
{
    if (m_memory)
        m_memory->lvResize();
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
                if (openCurrentRowSite(lv, 0, &db))
                    aShowExecute();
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
    // Nothing moved: the pair shown stays.
    if (ValutForm->exec() != QDialog::Accepted || !ValutForm->changed())
        return;
    m_rates->setUnusedValutas(settings.no_used_valutas);
    m_selectors->LoadValutasMenu(false);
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

void TMainForm::aHomeExecute() { openWebSite(deploymentValues().HomePageUrl); }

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
