#pragma once
#include "settings/settings.h"
#include "bestrates/besttable.h"
#include "dialogs/loadform.h"
#include "ratesdb/exchangerslist.h"
#include "ratesdb/ratesdb.h"
#include "ratesdb/refresh.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class ValutaCombo;
class TValutForm;
class BannerCommands;
class AlertCommands;
class HistoryCommands;
class WatchCommands;
class RoutesCommands;
class RulesCommands;
class ZayListCommands;
class TableCommands;
class WindowMemory;
class DesktopIntegration;
class SelectorCommands;
class SortCommands;
class CalcCommands;
class ReloadCommands;
class NetworkService;
class RatesService;
struct ReloadResult;

// The main window: the best-rates table of a pair of currencies, with its selectors, the
// calculator, the status bar, the actions and the reloads of the rates database.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // Whether a reload is running (tests and the benchmark wait for its end).
    bool reloading() const;
    // The progress window of the last download, if any (tests look at it).
    const TLoadForm *progressWindow() const;
    // The stages of the last reload that replaced the database.
    const ReloadTimes &lastReloadTimes() const;
    // What the window works with, to be read, never changed, from outside.
    const RatesDb &database() const { return db; }
    const Settings &currentSettings() const { return settings; }
    // Puts a database in as a reload does once its files parsed: the benchmark's way in,
    // without a server.
    void showDatabase(RatesDb database);
    // Shows the window in front, restored from the tray or the task bar (a second launch asks
    // for this).
    void bringToFront();
    // The direction of the next header-click ordering.
    int sortDirection() const;
    // The banner drawn last (1 to 3).
    int lastBanner() const;

private:
    // Controls, by their names.
    QToolBar *ToolBar1;
    QLabel *Label1;
    ValutaCombo *ComboValuta1;
    QLabel *Label2;
    ValutaCombo *ComboValuta2;
    QLineEdit *editCalc1;
    QLineEdit *editcalc2;
    QToolButton *btnObr;
    QLabel *image_banner;
    QTableWidget *lv;
    QLabel *StatusPanels[4];
    QMenu *menuFile;
    QMenu *menuHelp;
    QTimer *Timer5min;
    TValutForm *ValutForm; // created once, with the main window

    QAction *aReload, *aShow, *aExit, *aHelp, *aSetup, *aHome, *aList, *aCalc, *aAbout, *aMinimize, *aNotify,
        *aNoUsedValutas, *aObr;

    // The network and the rates service, and the database this window works with: the service's.
    NetworkService *m_network;
    RatesService *m_rates;
    const RatesDb &db;
    Settings settings;

    // Lifecycle.
    void FormCreate();
    void FormActivate();
    void FormClose();
    // False when the file could not be written, with the reason in *error when given.
    bool SaveSettings(QString *error = nullptr);

    // Commands and handlers.
    void aReloadExecute();
    void aExitExecute();
    void Timer5minTimer();
    void Timer_show_bannerTimer();
    void aShowExecute();
    void aObrExecute();
    void lvClick();
    void lvResize();
    void FormMouseDown();

    // The auxiliary windows and services.
    void aListExecute();
    void aNoUsedValutasExecute();
    void aSetupExecute();
    void aAboutExecute();
    void aHomeExecute();
    void aHelpExecute();

    TableFilter filter() const;
    // The table for the selectors, the filter and the calculator as they are now.
    BestTable currentBestTable() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool filterEvent(QObject *watched, QEvent *event);
    void createActions();
    void createControls();
    void createMenusAndToolBar();
    void createStatusBar();
    void layoutControls();
    void applySelectorRow(bool calculatorOn);
    void showReloaded(const ReloadResult &result);
    void setAccessibleNames();

    QWidget *m_central = nullptr;
    bool m_formActivated = false;       // FormActivate has run once: the first-run questions are asked
    bool m_secondClickOfDouble = false; // the release that ends a double-click is no new click
    bool m_calcRowApplied = false;
    BannerCommands *m_banner = nullptr;      // the banner's rotation, fetch, failures and click
    HistoryCommands *m_history = nullptr;    // the rate history's toggle, chart and recording
    WatchCommands *m_watch = nullptr;        // the watch list panel
    RulesCommands *m_rules = nullptr;        // the alert rules' window, log and notifications' actions
    RoutesCommands *m_routes = nullptr;      // the routes window and its searches
    ZayListCommands *m_zayList = nullptr;    // the window of the stored alert requests
    AlertCommands *m_alerts = nullptr;       // the alert requests, their check and results window
    DesktopIntegration *m_desktop = nullptr; // the tray icon, its menu and the desktop notifications
    SelectorCommands *m_selectors = nullptr; // the currency selectors' fill, marks and reversal
    SortCommands *m_sort = nullptr;          // the table header's ordering
    CalcCommands *m_calc = nullptr;          // the calculator's switch and amounts
    ReloadCommands *m_reload = nullptr;      // the reloads' start, progress and result
    TableCommands *m_table = nullptr;        // the table's copy and save
    WindowMemory *m_memory = nullptr;        // the window's place, columns and order across runs
    // Kept for the window's life, never saved: the exchangers list's order, chosen last by the
    // user.
    unsigned char ListSortMode = FirstListSortMode;
};
