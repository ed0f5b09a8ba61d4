#pragma once
#include <QByteArray>
#include <QString>

// The user's settings, named after their stored values. Before LoadSettings, and for a value
// missing from an existing key, each holds its start value (0, 0.0, false, empty).
struct Settings {
    int valuta1itemindex = 0;
    int valuta2itemindex = 0;
    double reserve = 0.0;
    bool reservechecked = false;
    int digits = 0; // MinDigits..MaxDigits; a stored value outside counts as missing
    bool filtrblchecked = false;
    int run_count = 0; // 0 during the whole first run; never changed after loading; a stored
                       // count beyond the int range reads as the largest int, never as 0
    bool refresh5 = false;
    bool show_banner = false;
    QString no_used_valutas;
    int history_days = 0; // days the rate history keeps; 0: for ever
    // Met alerts are also announced on the desktop. On unless turned off: a key written before
    // the value existed means it on.
    bool desktop_notifications = true;
    // The main window as the user left it. Missing until the first close: the window then keeps
    // its designed place and size, the designed column shares and the cheapest-first order.
    QByteArray main_window;    // place, size and maximized state, as the toolkit saves them
    QString lv_columns;        // "table width, then the five column widths", in pixels
    int lv_sort_column = -1;   // the column the table was ordered by; -1: cheapest first
    int lv_sort_direction = 1; // the header click's direction, +1 or -1

    // What a first run starts with.
    static Settings Defaults();
};

// Decimals the settings dialog admits; a larger count would build absurdly long texts.
inline constexpr int MinDigits = 0;
inline constexpr int MaxDigits = 10;
// Days of rate history the settings dialog admits (a hundred years).
inline constexpr int MaxHistoryDaysSetting = 36500;

// Where the settings key lives on this platform: a file in the user's configuration directory
// that keeps the value types of a registry key.
QString settingsFilePath();
inline const QString SettingsKeyName = QStringLiteral("HKEY_CURRENT_USER\\Software\\Zirmon");

// Fills the settings from the key; when the key is missing, takes the defaults and saves them
// with the selector positions given (both selectors are still empty at start-up: -1).
void LoadSettings(Settings &s, const QString &file, int combo1Position = -1, int combo2Position = -1);
// Writes all the values, the window's once it has been closed once; "run_count" is written as
// one more than the value in memory (at most its largest value). A key that cannot be written is
// skipped: false, with the reason in *error when given, and the file keeps what it held.
bool SaveSettings(const Settings &s, const QString &file, int combo1Position, int combo2Position,
                  QString *error = nullptr);
