#include "settings.h"

#include "regfile.h"
#include "util/datadir.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

Settings Settings::Defaults()
{
    Settings s;
    s.valuta1itemindex = 0;
    s.valuta2itemindex = 0;
    s.reserve = 1.0;
    s.reservechecked = true;
    s.digits = 3;
    s.filtrblchecked = true;
    s.run_count = 0;
    s.refresh5 = false;
    s.show_banner = true;
    s.no_used_valutas.clear();
    s.history_days = 365;
    s.desktop_notifications = true;
    return s;
}

QString settingsFilePath() { return userConfigDir() + QStringLiteral("/Pultaro-Monitor/Zirmon.reg"); }

namespace {

// A value stored with another type than its own is treated as missing.
void readInt(const RegKeyFile &key, const char *name, int &out)
{
    const RegValue *v = key.value(QLatin1String(name));
    if (v && v->type == RegValue::Dword)
        out = qint32(v->dword);
}

// Also a value outside the range the settings dialog allows counts as missing.
void readInt(const RegKeyFile &key, const char *name, int &out, int lo, int hi)
{
    int v = out;
    readInt(key, name, v);
    if (v >= lo && v <= hi)
        out = v;
}

void readBool(const RegKeyFile &key, const char *name, bool &out)
{
    const RegValue *v = key.value(QLatin1String(name));
    if (v && v->type == RegValue::Dword)
        out = v->dword != 0;
}

// A stored count is unsigned: one beyond the int range is the largest int, not a negative
// count that the next save would turn into 0, a first run.
void readCount(const RegKeyFile &key, const char *name, int &out)
{
    const RegValue *v = key.value(QLatin1String(name));
    if (v && v->type == RegValue::Dword)
        out = int(std::min<quint32>(v->dword, quint32(std::numeric_limits<int>::max())));
}

// NaN or an infinity is no threshold: treated as missing, like a value of another type.
void readDouble(const RegKeyFile &key, const char *name, double &out)
{
    const RegValue *v = key.value(QLatin1String(name));
    if (v && v->type == RegValue::Binary && v->binary.size() == 8) {
        const quint64 bits = qFromLittleEndian<quint64>(v->binary.constData());
        double value = 0;
        std::memcpy(&value, &bits, 8);
        if (std::isfinite(value))
            out = value;
    }
}

void readBinary(const RegKeyFile &key, const char *name, QByteArray &out)
{
    const RegValue *v = key.value(QLatin1String(name));
    if (v && v->type == RegValue::Binary)
        out = v->binary;
}

void readString(const RegKeyFile &key, const char *name, QString &out)
{
    const RegValue *v = key.value(QLatin1String(name));
    if (v && v->type == RegValue::String)
        out = v->string;
}

} // namespace

void LoadSettings(Settings &s, const QString &file, int combo1Position, int combo2Position)
{
    RegKeyFile key;
    if (!key.open(file, SettingsKeyName)) {
        s = Settings::Defaults();
        SaveSettings(s, file, combo1Position, combo2Position);
        return;
    }
    readInt(key, "valuta1itemindex", s.valuta1itemindex);
    readInt(key, "valuta2itemindex", s.valuta2itemindex);
    readDouble(key, "reserve", s.reserve);
    readBool(key, "reservechecked", s.reservechecked);
    readInt(key, "digits", s.digits, MinDigits, MaxDigits);
    readBool(key, "filtrblchecked", s.filtrblchecked);
    readBool(key, "refresh5", s.refresh5);
    readBool(key, "show_banner", s.show_banner);
    readCount(key, "run_count", s.run_count);
    readString(key, "no_used_valutas", s.no_used_valutas);
    // Added after the first ten values: a key written before it takes the default.
    s.history_days = Settings::Defaults().history_days;
    readInt(key, "history_days", s.history_days, 0, MaxHistoryDaysSetting);
    readBool(key, "desktop_notifications", s.desktop_notifications);
    readBinary(key, "main_window", s.main_window);
    readString(key, "lv_columns", s.lv_columns);
    readInt(key, "lv_sort_column", s.lv_sort_column, -1, 4);
    int direction = 0;
    readInt(key, "lv_sort_direction", direction);
    if (direction == 1 || direction == -1)
        s.lv_sort_direction = direction;
}

bool SaveSettings(const Settings &s, const QString &file, int combo1Position, int combo2Position, QString *error)
{
    RegKeyFile key;
    key.open(file, SettingsKeyName); // keeps values of other programs' versions, if any
    key.setDword(QStringLiteral("valuta1itemindex"), quint32(combo1Position));
    key.setDword(QStringLiteral("valuta2itemindex"), quint32(combo2Position));
    quint64 bits = 0;
    std::memcpy(&bits, &s.reserve, 8);
    QByteArray reserve(8, '\0');
    qToLittleEndian<quint64>(bits, reserve.data());
    key.setBinary(QStringLiteral("reserve"), reserve);
    key.setDword(QStringLiteral("reservechecked"), s.reservechecked ? 1 : 0);
    key.setDword(QStringLiteral("digits"), quint32(s.digits));
    key.setDword(QStringLiteral("filtrblchecked"), s.filtrblchecked ? 1 : 0);
    // Saturates: the largest count must not wrap round to a first run.
    const int nextRunCount = s.run_count < std::numeric_limits<int>::max() ? s.run_count + 1 : s.run_count;
    key.setDword(QStringLiteral("run_count"), quint32(nextRunCount));
    key.setDword(QStringLiteral("refresh5"), s.refresh5 ? 1 : 0);
    key.setDword(QStringLiteral("show_banner"), s.show_banner ? 1 : 0);
    key.setString(QStringLiteral("no_used_valutas"), s.no_used_valutas);
    key.setDword(QStringLiteral("history_days"), quint32(s.history_days));
    key.setDword(QStringLiteral("desktop_notifications"), s.desktop_notifications ? 1 : 0);
    // A window never closed yet has nothing to remember.
    if (!s.main_window.isEmpty()) {
        key.setBinary(QStringLiteral("main_window"), s.main_window);
        key.setString(QStringLiteral("lv_columns"), s.lv_columns);
        key.setDword(QStringLiteral("lv_sort_column"), quint32(s.lv_sort_column));
        key.setDword(QStringLiteral("lv_sort_direction"), quint32(s.lv_sort_direction));
    }
    return key.save(file, SettingsKeyName, error);
}
